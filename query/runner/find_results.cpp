/*
 * Supports the handling of found entries: names without their trailing NUL, merging of sorted
 * lists, expansion of tags into their members, and affix counts under the handle's bound.
 * expand_recursive_tags works through a set of pending tags, fetching members with the caller's
 * function, merging them into the results and noting new tags until none is left. The visited set
 * belongs to the caller and keeps a tag from being fetched twice.
 */
#include "query/runner/find_results.h"

#include <algorithm>

#include "client/api/handle.h"

namespace mvl::query {

namespace {

std::string_view without_nul(std::string_view name) noexcept {
    if (!name.empty() && name.back() == '\0') name.remove_suffix(1);
    return name;
}

// The tags among the records that are not yet visited, to the pending set.
void note_tags(const find_results& records, const std::set<std::string, std::less<>>& visited,
               std::set<std::string, std::less<>>& pending) {
    for (const find_result& r : records) {
        if (r.type != tag_entry_type) continue;
        // Both sets hold names without the NUL; otherwise one tag could pass for two and be listed
        // again.
        const std::string_view name = without_nul(r.name);
        if (!visited.contains(name)) pending.emplace(name);
    }
}

}  // namespace

api::entry_key entry_key_from_span(const std::uint8_t* begin, const std::uint8_t* end) {
    const std::string_view bytes(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin));
    return api::entry_key(std::string(without_nul(bytes)));
}

// Both lists must already be sorted, and they must be different objects. [a, c] with [b] becomes
// [a, c, b], then [a, b, c]; equal entries all stay.
void merge_find_results(find_results& list, const find_results& further) {
    const std::size_t n = list.size();
    list.resize(n + further.size());
    std::copy(further.begin(), further.end(), list.begin() + static_cast<std::ptrdiff_t>(n));
    std::inplace_merge(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n), list.end());
}

mvl_error_t expand_recursive_tags(std::set<std::string, std::less<>>& visited, const fetch_tag_members& fetch,
                                  std::string_view tag, find_results& results) {
    if (!visited.emplace(without_nul(tag)).second) return MVL_SUCCESS;
    std::set<std::string, std::less<>> pending;
    note_tags(results, visited, pending);
    // Without nested tags the results keep the order they came in. The sort below is needed only
    // for the merges.
    if (pending.empty()) return MVL_SUCCESS;
    std::sort(results.begin(), results.end());
    find_results members;
    while (!pending.empty()) {
        const std::string name = std::move(pending.extract(pending.begin()).value());
        if (!visited.insert(name).second) continue;
        members.clear();
        // A failure here leaves `results` partly expanded, so the caller has to discard it.
        if (const mvl_error_t s = fetch(name, members); MVL_FAILED(s)) return s;
        if (members.empty()) continue;
        std::sort(members.begin(), members.end());
        merge_find_results(results, members);
        // Visited tags are not noted again, which ends cycles: if a holds b and b holds a, the
        // start marks a, b is fetched once, and its member a joins the results but not the pending
        // set.
        note_tags(members, visited, pending);
    }
    return MVL_SUCCESS;
}

std::uint64_t find_count_bound(const api::handle* h) noexcept {
    return api::is_valid_handle(h) ? h->find_max_cardinality() : 0;
}

// count_tags pairs counts with tags by index, so the counts must come back in the order of
// `prefixes`.
client::affix_counts count_prefixes(api::handle* h, std::span<const std::string_view> prefixes, bool first,
                                    bool second) {
    return client::multi_node_request(h, client::affix_mode::prefix, prefixes, find_count_bound(h), first,
                                      second);
}

client::affix_counts count_suffixes(api::handle* h, std::span<const std::string_view> suffixes, bool first,
                                    bool second) {
    return client::multi_node_request(h, client::affix_mode::suffix, suffixes, find_count_bound(h), first,
                                      second);
}

}  // namespace mvl::query
