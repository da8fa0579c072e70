// The records a FIND(...) yields and the steps between the FIND matcher and the cluster.
//
// - find_result: the entry's name as received (it may end with one NUL) and its entry type (5 a
//   tag). Lists are ordered by name (unsigned bytes, a proper prefix first), then entry type;
//   equal records may repeat.
// - entry_key_from_span(): the key of a received name: one trailing NUL dropped, the id over the
//   rest and its NUL (an empty span: the empty name, id over one NUL byte).
// - merge_find_results(): appends copies of `further` and merges the two sorted runs in place,
//   stably (of equal records the list's comes first).
// - expand_recursive_tags(): the RECURSIVE closure of the tags among `results`, each tag fetched
//   once per FIND whatever the cycles (`visited` is the FIND's set of tag names without NUL).
//   `fetch(tag, members)` gives one tag's members without expanding them; this walk expands
//   them itself, one tag after another, so a long chain of tags never deepens the stack. The
//   first failing fetch ends the walk with its status; what was merged before stays.
// - count_prefixes()/count_suffixes(): the ring-wide affix counts (modes 1 and 2) bounded by the
//   handle's maximum FIND cardinality (0 for an invalid handle, which the request then refuses).
// Calling thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/api.h"
#include "client/requests/affix_counts.h"
#include "runtime/names/entry_key.h"

namespace mvl::api {
class handle;
}

namespace mvl::query {

inline constexpr std::uint8_t tag_entry_type = 5;

struct find_result {
    std::string name;  // bytes as received
    std::uint8_t type = 0;

    friend bool operator==(const find_result&, const find_result&) = default;
    friend bool operator<(const find_result& a, const find_result& b) noexcept {
        const int c = a.name.compare(b.name);  // char_traits<char>: unsigned byte order
        return c != 0 ? c < 0 : a.type < b.type;
    }
};

using find_results = std::vector<find_result>;
using fetch_tag_members = std::function<mvl_error_t(std::string_view tag, find_results& members)>;

api::entry_key entry_key_from_span(const std::uint8_t* begin, const std::uint8_t* end);
void merge_find_results(find_results& list, const find_results& further);
mvl_error_t expand_recursive_tags(std::set<std::string, std::less<>>& visited, const fetch_tag_members& fetch,
                                  std::string_view tag, find_results& results);

std::uint64_t find_count_bound(const api::handle* h) noexcept;
client::affix_counts count_prefixes(api::handle* h, std::span<const std::string_view> prefixes, bool first,
                                    bool second);
client::affix_counts count_suffixes(api::handle* h, std::span<const std::string_view> suffixes, bool first,
                                    bool second);

}  // namespace mvl::query
