/*
 * Compares the matcher with a plain loop that tests every table against every condition, then
 * bounds the number of tests it needs among ten thousand tables. Both sides speak of positions in
 * the table set's order, and joined() turns either form of a match into a plain list so that they
 * can be compared.
 */
#include "query/runner/table_tag_matcher.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mvl::query {
namespace {

tag_part lit(const std::string& text) {
    return tag_part(std::in_place_index<literal_tag_part>, text);
}
const tag_part table = tag_part(std::in_place_index<table_tag_part>);

// Positions follow the order of the set and not that of `names`, so expectations cannot be read
// off the list passed in.
std::set<named_table> tables_named(const std::vector<std::string>& names) {
    std::set<named_table> out;
    for (const std::string& n : names) insert_table_name(out, api::entry_key(n));
    return out;
}

// The positions an entry joins, every table tested against every condition.
std::vector<std::size_t> every_table_tested(const std::set<named_table>& tables,
                                            const std::vector<table_tag>& conditions,
                                            const std::vector<std::string>& tags) {
    std::vector<std::size_t> out;
    std::size_t position = 0;
    for (const named_table& t : tables) {
        bool all = true;
        for (const table_tag& c : conditions) all = all && tag_condition_holds(t.key.alias, c, tags);
        if (all) out.push_back(position);
        ++position;
    }
    return out;
}

std::vector<std::size_t> joined(const table_match& m, std::size_t table_count) {
    // An all-but match is turned round: with four tables and position 1 listed, the result is 0,
    // 2, 3.
    if (!m.all_but) return m.tables;
    std::vector<std::size_t> out;
    for (std::size_t t = 0; t < table_count; ++t)
        if (std::find(m.tables.begin(), m.tables.end(), t) == m.tables.end()) out.push_back(t);
    return out;
}

// The empty table name exercises the lookup of length 0: the tag "sym_" leaves nothing after its
// literal and can name only that table.
TEST(TableTagMatcher, JoinsTheTablesThatTestingEveryTableFinds) {
    // Names that begin one another, so that a tag names several of them.
    const std::set<named_table> tables = tables_named({"t", "t1", "t12", "u", "u.x", "sym_t1", ""});
    // In the row with `$table` twice, the index sees just the first occurrence, so "u-t" proposes
    // u; whether the second occurrence agrees is left to the full test.
    const struct {
        const char* name;
        std::vector<table_tag> conditions;
        std::vector<std::string> tags;
    } rows[] = {
        {"bare $table", {{{table}, true}}, {"t12", "other"}},
        {"$table then a literal", {{{table, lit(".x")}, true}}, {"t1.x", "u.x", "u.xyz", "t12"}},
        {"a literal then $table", {{{lit("sym_"), table}, true}}, {"sym_t12", "sym_", "t1"}},
        {"$table twice", {{{table, lit("-"), table}, true}}, {"t1-t1", "u-t", "t-t"}},
        {"no tags, positive", {{{table}, true}}, {}},
        {"no tags, negative", {{{table}, false}}, {}},
        {"negative only", {{{table, lit(".x")}, false}}, {"u.x", "t1.x"}},
        {"two negatives", {{{table}, false}, {{lit("sym_"), table}, false}}, {"t12", "sym_u"}},
        {"positive and negative", {{{table}, true}, {{table, lit(".x")}, false}}, {"t1", "t1.x", "u", "t"}},
        {"a literal no tag begins with", {{{lit("zz"), table}, true}}, {"t1", "u"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a new matcher, since one is bound to its conditions for life.
        table_tag_matcher matcher(tables, row.conditions);
        EXPECT_EQ(joined(matcher.match(row.tags), tables.size()),
                  every_table_tested(tables, row.conditions, row.tags));
    }
}

TEST(TableTagMatcher, TestsOnlyTheTablesAnEntrysTagsName) {
    std::vector<std::string> names;
    // The names run from h0 to h9999, so a tag that begins with a long number also names the
    // tables with its shorter beginnings.
    for (int i = 0; i < 10'000; ++i) names.push_back(fmt::format("h{}", i));
    const std::set<named_table> tables = tables_named(names);
    // In the third row both h1 and h17 are candidates, the negative condition leaves out h17, and
    // h1 is the one that joins; two candidates under two conditions make at most 4 tests.
    const struct {
        const char* name;
        std::vector<table_tag> conditions;
        std::size_t joined;  // tables the entry joins
        std::size_t tested;  // (table, condition) tests at most
    } rows[] = {
        // "h17.px" names h1 and h17; h17 alone passes.
        {"positive", {{{table, lit(".px")}, true}}, 1, 2},
        // Both are named, h17 is left out.
        {"negative", {{{table, lit(".px")}, false}}, 9'999, 2},
        {"positive and negative", {{{table}, true}, {{table, lit(".px")}, false}}, 1, 4},
    };
    // "m" names no table, so it adds lookups but no tests.
    const std::vector<std::string> tags = {"h17.px", "m"};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        table_tag_matcher matcher(tables, row.conditions);
        const table_match m = matcher.match(tags);
        // For the negative row the match lists one table, and count() gives 10,000 - 1 = 9,999
        // without building the long list.
        EXPECT_EQ(m.count(tables.size()), row.joined);
        // An upper bound, because testing a candidate stops at the first condition that fails.
        EXPECT_LE(matcher.tested(), row.tested);
    }
}

}  // namespace
}  // namespace mvl::query
