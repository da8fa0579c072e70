/*
 * Picks the table references a PIVOT works on from the join kind: the FROM names, a copy of one
 * side, or a union. For the union, from_table_references() gives a sorted list without repeats,
 * and merge_side() folds in the left and then the right side; it relies on that order and restores
 * it before it returns. All working state is local to the call.
 */
#include "query/shaping/pivot_tables.h"

#include <algorithm>

namespace mvl::query {

namespace {

// The side's references not yet in `set` (as it was before), appended and merged back into order.
void merge_side(std::vector<identifier>& set, const identifier_set& side) {
    // Held as an offset, since push_back() may reallocate and void iterators.
    const auto old_end = static_cast<std::ptrdiff_t>(set.size());
    for (const identifier& id : side)
        if (!std::binary_search(set.begin(), set.begin() + old_end, id, identifier::less)) set.push_back(id);
    const auto appended = set.begin() + old_end;
    // A side's set is sorted already; sorting the appended run keeps the merge right regardless.
    std::sort(appended, set.end(), identifier::less);
    // Only repeats within the side are left to drop here; the search above kept out those already
    // in the old part.
    set.erase(std::unique(appended, set.end(), identifier::equals), set.end());
    std::inplace_merge(set.begin(), set.begin() + old_end, set.end(), identifier::less);
}

std::vector<identifier> side_copy(const identifier_set& side) {
    return {side.begin(), side.end()};
}

}  // namespace

std::vector<identifier> from_table_references(std::span<const std::string> from_names) {
    std::vector<identifier> refs;
    refs.reserve(from_names.size());
    for (const std::string& name : from_names) refs.emplace_back(name);
    std::sort(refs.begin(), refs.end(), identifier::less);
    refs.erase(std::unique(refs.begin(), refs.end(), identifier::equals), refs.end());
    return refs;
}

std::optional<std::vector<identifier>> pivot_tables(std::span<const std::string> from_names,
                                                    const join_plan& join) {
    // Switching on the raw byte sends values without a case of their own to the union too.
    switch (static_cast<std::uint8_t>(join.kind)) {
        case 0:
            return from_table_references(from_names);
        case 1:
        case 4:
            return side_copy(join.right.tables);
        case 2:
        case 5:
        case 7:
            return side_copy(join.left.tables);
        default:
            break;
    }
    std::vector<identifier> set = from_table_references(from_names);
    merge_side(set, join.left.tables);
    merge_side(set, join.right.tables);
    // Only an empty union gives nothing; an empty list from the cases above is still a value.
    if (set.empty()) return std::nullopt;
    return set;
}

const char* join_type_name(std::uint8_t kind) noexcept {
    static constexpr const char* names[] = {"none",      "left",       "right",     "outer",
                                            "asof left", "asof right", "asof full", "asof right time"};
    return kind < std::size(names) ? names[kind] : "<invalid>";
}

}  // namespace mvl::query
