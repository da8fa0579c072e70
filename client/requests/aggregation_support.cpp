#include "client/requests/aggregation_support.h"

#include <string>
#include <vector>

#include "client/requests/grouped_symbols.h"
#include "client/wire/aggregation_kinds.h"
#include "runtime/names/entry_names.h"

namespace mvl::client {

bool aggregations_accept_type(std::uint8_t column_type,
                              std::span<const range_aggregation> aggregations) noexcept {
    for (const range_aggregation& a : aggregations)
        if (!query::aggregation_supported(static_cast<std::uint8_t>(a.type), column_type)) return false;
    return true;
}

mvl_error_t resolve_aggregation_symbols(api::handle& h, table_cache& tables,
                                        std::span<const table_grouped_results> tables_results) {
    for (const table_grouped_results& t : tables_results) {
        const mvl_error_t s = resolve_grouped_symbols(h, tables, *t.table, *t.results);
        if (MVL_FAILED(s)) return s;
    }
    return MVL_SUCCESS;
}

affix_counts count_entries_with_tags(api::handle& h, std::span<const std::string_view> tags,
                                     std::uint64_t bound, bool flag) {
    // A tag that cannot name a link has no entries; its empty prefix would count every entry of
    // the cluster, so it is answered 0 without asking. The empty tag keeps its empty prefix.
    std::vector<std::string> prefixes;
    std::vector<std::size_t> asked;  // the index in `tags` of each prefix sent
    prefixes.reserve(tags.size());
    asked.reserve(tags.size());
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (!tags[i].empty() && !kernel::is_tag_name_part(tags[i])) continue;
        prefixes.push_back(tags[i].empty() ? std::string() : kernel::tag_entry_prefix(tags[i]));
        asked.push_back(i);
    }
    affix_counts out;
    out.counts.assign(tags.size(), 0);
    if (asked.empty()) {
        if (!api::is_valid_handle(&h)) out.status = MVL_E_INVALID_HANDLE;
        return out;
    }
    const std::vector<std::string_view> views(prefixes.begin(), prefixes.end());
    affix_counts sent = multi_node_request(&h, affix_mode::prefix, views, bound, false, flag);
    out.status = sent.status;
    if (sent.status != MVL_SUCCESS) {
        out.counts.clear();
        return out;
    }
    for (std::size_t k = 0; k < asked.size() && k < sent.counts.size(); ++k)
        out.counts[asked[k]] = sent.counts[k];
    return out;
}

}  // namespace mvl::client
