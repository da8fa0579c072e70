/*
 * Evaluates FIND's tag, suffix and name tests on plain texts, and brings the tag texts of a
 * request into one form. Tag tests read the parts one after the other against each tag of an
 * entry, then weigh the outcome against the condition's sign. Merging changes the request in
 * place, while the tests leave their inputs alone.
 */
#include "query/planning/find_conditions.h"

#include <algorithm>

namespace mvl::query {

namespace {

// Whether the tag begins with the parts, `$table` standing for the table's name.
bool tag_matches(std::string_view tag, std::string_view table, const std::vector<tag_part>& parts) {
    // `at` stays within tag.size(), so the subtraction below cannot wrap. With table "t1", parts
    // `$table` and ".x" and tag "t1.xyz", it goes 0, 2, 4 and the tag matches. An empty part list
    // matches any tag.
    std::size_t at = 0;
    for (const tag_part& part : parts) {
        const std::string_view piece =
            part.index() == literal_tag_part ? std::string_view(std::get<literal_tag_part>(part)) : table;
        if (tag.size() - at < piece.size() || tag.compare(at, piece.size(), piece) != 0) return false;
        at += piece.size();
    }
    return true;
}

}  // namespace

bool tag_condition_holds(std::string_view table, const table_tag& condition,
                         std::span<const std::string> tags) {
    const bool found = std::any_of(tags.begin(), tags.end(), [&](const std::string& t) {
        return tag_matches(t, table, condition.parts);
    });
    return found == condition.positive;
}

// The length test comes first because the offset would wrap for a text shorter than the suffix. No
// text lacks an empty suffix.
bool lacks_suffix(std::string_view suffix, std::string_view text) noexcept {
    return text.size() < suffix.size() ||
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0;
}

bool refers_to_table(const std::vector<tag_part>& parts) noexcept {
    return std::any_of(parts.begin(), parts.end(),
                       [](const tag_part& p) { return p.index() == table_tag_part; });
}

// Parts "a", "b", `$table`, "c" become "ab", `$table`, "c". They are moved into a new list, so the
// old one is not read again before it is replaced.
void merge_adjacent_literals(std::vector<tag_part>& parts) {
    if (parts.size() < 2) return;
    std::vector<tag_part> merged;
    merged.reserve(parts.size());
    for (tag_part& part : parts) {
        if (part.index() == literal_tag_part && !merged.empty() && merged.back().index() == literal_tag_part)
            std::get<literal_tag_part>(merged.back()).append(std::get<literal_tag_part>(part));
        else
            merged.push_back(std::move(part));
    }
    parts = std::move(merged);
}

// tag_terms_hash() counts the parts, so "a", "b" and "ab" start from different counts until they
// are merged. Other kinds of condition are left as they are.
void merge_tag_literals(find_request& request) {
    for (find_request::condition& c : request.conditions) {
        if (auto* tag = std::get_if<find_request::tag>(&c))
            merge_adjacent_literals(tag->parts);
        else if (auto* negation = std::get_if<find_request::negation>(&c))
            merge_adjacent_literals(negation->negated.parts);
    }
}

// The view points into the entry and must not outlive it. One NUL at most is dropped: a name
// ending in two keeps the first.
std::string_view entry_name(const find_result& entry) noexcept {
    std::string_view name = entry.name;
    if (!name.empty() && name.back() == '\0') name.remove_suffix(1);
    return name;
}

// compare() promises just a sign, so its result is reduced to exactly -1, 0 or 1.
int compare_entries(const find_result& a, const find_result& b) noexcept {
    const int c = entry_name(a).compare(entry_name(b));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace mvl::query
