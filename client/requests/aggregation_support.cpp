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
    std::vector<std::string> prefixes;
    prefixes.reserve(tags.size());
    for (std::string_view tag : tags)
        prefixes.push_back(tag.empty() ? std::string() : kernel::tag_entry_prefix(tag));
    const std::vector<std::string_view> views(prefixes.begin(), prefixes.end());
    return multi_node_request(&h, affix_mode::prefix, views, bound, false, flag);
}

}  // namespace mvl::client
