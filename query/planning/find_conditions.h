// The tests FIND applies to one found entry, and the normal form of a FIND's tag texts.
//
// - table_tag: a TAG (positive) or NOT TAG (negative) whose text refers to `$table`.
// - tag_condition_holds(): a tag text matches when it begins with the parts one after the other
//   (a literal as written, `$table` as the table's name), each read where the previous one
//   ended; what follows the last part is not looked at. True when "some tag matches" equals the
//   condition's sign: with no tags a positive condition fails and a negative one holds.
// - lacks_suffix(): the text is shorter than the suffix or does not end with it.
// - merge_adjacent_literals(): each run of adjacent literal parts joined into its first part;
//   `$table` parts stay where they are, splitting the literals around them.
//   merge_tag_literals() does it for every TAG and NOT TAG of a request.
// - compare_entries(): -1, 0 or 1 by the entries' names as unsigned bytes (a proper prefix
//   first), one trailing NUL ignored.
// Comparisons are byte-wise; a NUL ending a found entry's name takes no part in them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/wire/find_request.h"
#include "query/runner/find_results.h"

namespace mvl::query {

struct table_tag {
    std::vector<tag_part> parts;
    bool positive = true;
    friend bool operator==(const table_tag&, const table_tag&) = default;
};

bool tag_condition_holds(std::string_view table, const table_tag& condition,
                         std::span<const std::string> tags);
bool lacks_suffix(std::string_view suffix, std::string_view text) noexcept;

// Whether any part of the tag is a `$table` reference.
bool refers_to_table(const std::vector<tag_part>& parts) noexcept;
void merge_adjacent_literals(std::vector<tag_part>& parts);
void merge_tag_literals(find_request& request);

// A found entry's name without the NUL that may end it.
std::string_view entry_name(const find_result& entry) noexcept;
int compare_entries(const find_result& a, const find_result& b) noexcept;

}  // namespace mvl::query
