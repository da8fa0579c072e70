/*
 * Finds the tables an entry joins by going from the text of its tags to table names, through a
 * hash index, and then confirming each candidate with the full condition test. The constructor
 * fills the index, named_by() proposes candidates, holds() decides on one, and match() combines
 * them. The names are views and the conditions a reference, so the table set and the condition
 * vector must outlive the matcher.
 */
#include "query/runner/table_tag_matcher.h"

#include <algorithm>

namespace mvl::query {

namespace {

void sort_unique(std::vector<std::size_t>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

table_tag_matcher::table_tag_matcher(const std::set<named_table>& tables,
                                     const std::vector<table_tag>& conditions)
    : conditions_(conditions) {
    names_.reserve(tables.size());
    for (const named_table& t : tables) {
        const std::string_view name = t.key.alias;
        // Names a, b, b give b the entry (1, 2), meaning positions 1 and 2. One first position and
        // a count suffice only because equal names stand next to each other in the set.
        const auto [at, inserted] = index_.try_emplace(name, names_.size(), 0);
        ++at->second.second;
        longest_ = std::max(longest_, name.size());
        names_.push_back(name);
    }
}

void table_tag_matcher::named_by(const table_tag& condition, std::span<const std::string> tags,
                                 std::vector<std::size_t>& out) {
    for (const std::string& tag : tags) {
        std::size_t at = 0;
        bool fits = true;
        for (const tag_part& part : condition.parts) {
            if (part.index() != literal_tag_part) break;
            const std::string& literal = std::get<literal_tag_part>(part);
            // `at` never passes the end of the tag, so the subtraction cannot wrap, and the length
            // is checked before the bytes are compared.
            if (tag.size() - at < literal.size() || tag.compare(at, literal.size(), literal) != 0) {
                fits = false;
                break;
            }
            at += literal.size();
        }
        if (!fits) continue;
        const std::string_view rest = std::string_view(tag).substr(at);
        // For the literal "sym_" and the tag "sym_t12" the rest is "t12", and "", "t", "t1" and
        // "t12" are looked up. Length 0 is included for a table with an empty name; beyond the
        // longest name no lookup could succeed.
        for (std::size_t length = 0; length <= std::min(rest.size(), longest_); ++length) {
            const auto found = index_.find(rest.substr(0, length));
            if (found == index_.end()) continue;
            for (std::size_t i = 0; i < found->second.second; ++i) out.push_back(found->second.first + i);
        }
    }
}

bool table_tag_matcher::holds(std::size_t table, const table_tag& condition,
                              std::span<const std::string> tags) {
    ++tested_;
    return tag_condition_holds(names_[table], condition, tags);
}

table_match table_tag_matcher::match(std::span<const std::string> tags) {
    table_match out;
    const auto positive =
        std::find_if(conditions_.begin(), conditions_.end(), [](const table_tag& c) { return c.positive; });
    // A table that passes must satisfy this condition too, so its candidates are enough and
    // further positive conditions only narrow them. An entry without tags gives no candidates and
    // joins no table.
    if (positive != conditions_.end()) {
        named_by(*positive, tags, out.tables);
        sort_unique(out.tables);
        std::erase_if(out.tables, [&](std::size_t table) {
            return !std::all_of(conditions_.begin(), conditions_.end(),
                                [&](const table_tag& c) { return holds(table, c, tags); });
        });
        return out;
    }
    // Only negative conditions: a table is left out when one of them fails for it, which
    // needs a tag naming it.
    out.all_but = true;
    // With no conditions at all the list stays empty, and the entry joins every table.
    std::vector<std::size_t> named;
    for (const table_tag& c : conditions_) named_by(c, tags, named);
    sort_unique(named);
    for (const std::size_t table : named)
        if (!std::all_of(conditions_.begin(), conditions_.end(),
                         [&](const table_tag& c) { return holds(table, c, tags); }))
            out.tables.push_back(table);
    return out;
}

}  // namespace mvl::query
