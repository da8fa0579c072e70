// Sorting the conditions of a FIND(...) into what the tag, prefix and suffix requests send.
//
// A tag (or negated tag) with a `$table` part goes whole into the structured list of its side,
// with a flag (true for a tag, false for a negated tag); otherwise its first part, when it is a
// literal, becomes a literal text of its side. Entry types go into a set, prefixes and suffixes
// into their vectors. Texts are views of the conditions' strings in the form the requests send
// (name_bytes.h: with the terminating NUL, an empty text as the empty view): the conditions must
// outlive the targets.
#pragma once

#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

#include "client/wire/find_request.h"

namespace mvl::query {

struct structured_tag_condition {
    find_request::tag tag;
    bool required = true;  // true: TAG, false: NOT TAG
};

struct find_targets {
    std::vector<std::string_view> tags;
    std::vector<structured_tag_condition> structured_tags;
    std::vector<std::string_view> negated_tags;
    std::vector<structured_tag_condition> structured_negated_tags;
    std::set<std::uint8_t> entry_types;
    std::vector<std::string_view> prefixes;
    std::vector<std::string_view> suffixes;
};

void classify_find_conditions(const find_request::condition* first, const find_request::condition* last,
                              find_targets& targets);

}  // namespace mvl::query
