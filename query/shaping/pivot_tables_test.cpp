/*
 * Checks pivot_tables(), from_table_references() and join_type_name() against fixed lists.
 * join_of_kind() builds a plan in which just the kind and the two sides are set, and
 * reference_names() turns a result into texts to compare. Kind bytes are plain numbers, so values
 * beyond the named joins are tested as well.
 */
#include "query/shaping/pivot_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mvl::query {
namespace {

// An unqualified reference gives its bare column name. The identity is left out of the text, so
// tests that depend on it compare it themselves.
std::vector<std::string> reference_names(const std::vector<identifier>& refs) {
    std::vector<std::string> out;
    for (const identifier& r : refs) out.push_back(r.table.empty() ? r.column : r.table + "." + r.column);
    return out;
}

join_plan join_of_kind(std::uint8_t kind, std::initializer_list<identifier> left,
                       std::initializer_list<identifier> right) {
    join_plan plan;
    plan.kind = static_cast<join_type>(kind);
    plan.left.tables = identifier_set(left);
    plan.right.tables = identifier_set(right);
    return plan;
}

TEST(PivotTables, FromTablesSortedOnceUnqualifiedWithZeroIdentity) {
    const std::vector<std::string> from{"b", "a", "b"};
    const std::vector<identifier> refs = from_table_references(from);
    EXPECT_EQ(reference_names(refs), (std::vector<std::string>{"a", "b"}));
    for (const identifier& r : refs) {
        EXPECT_TRUE(r.table.empty());
        EXPECT_EQ(r.table_identity, chord::entry_id{});
    }
    EXPECT_TRUE(from_table_references({}).empty());
}

TEST(PivotTables, OneRowPerJoinKind) {
    const std::vector<std::string> from{"b", "a", "b"};
    // The sides differ from the FROM list so that each row shows which list it took.
    const std::initializer_list<identifier> left{identifier("l"), identifier("a")};
    const std::initializer_list<identifier> right{identifier("r"), identifier("b"), identifier("c")};
    struct row {
        std::uint8_t kind;
        std::vector<std::string> tables;
    };
    // For kind 3 the FROM names give a, b; the left side adds l, since a is there, and the right
    // side adds c and r, since b is there. One-sided kinds take nothing from FROM: kind 1 has no
    // a.
    const row rows[] = {
        {0, {"a", "b"}},
        {1, {"b", "c", "r"}},
        {2, {"a", "l"}},
        {3, {"a", "b", "c", "l", "r"}},
        {4, {"b", "c", "r"}},
        {5, {"a", "l"}},
        {6, {"a", "b", "c", "l", "r"}},
        {7, {"a", "l"}},
        {9, {"a", "b", "c", "l", "r"}},  // an unknown kind byte is taken as outer
    };
    for (const row& r : rows) {
        const auto got = pivot_tables(from, join_of_kind(r.kind, left, right));
        ASSERT_TRUE(got.has_value()) << int(r.kind);
        EXPECT_EQ(reference_names(*got), r.tables) << int(r.kind);
    }
}

TEST(PivotTables, EmptySidesAndTheAbsentUnion) {
    const std::vector<std::string> from{"a"};
    // An empty side is a valid result: the list is present and empty, and the FROM table a does
    // not stand in for it.
    for (std::uint8_t kind : {1, 2, 4, 5, 7}) {
        const auto got = pivot_tables(from, join_of_kind(kind, {}, {}));
        ASSERT_TRUE(got.has_value()) << int(kind);
        EXPECT_TRUE(got->empty()) << int(kind);
    }
    for (std::uint8_t kind : {3, 6, 9})
        EXPECT_FALSE(pivot_tables({}, join_of_kind(kind, {}, {})).has_value());
    // No join pivots the FROM tables, even none.
    EXPECT_TRUE(pivot_tables({}, join_of_kind(0, {}, {})).has_value());
}

TEST(PivotTables, UnionKeepsOneOfEquivalentReferences) {
    const std::vector<std::string> from{"a"};
    identifier bound_a("a");
    bound_a.table_identity[0] = 7;  // the identity takes no part in equivalence
    // Both sides bring an a equivalent to the FROM one, so neither is added and just c joins the
    // list.
    const auto got = pivot_tables(from, join_of_kind(3, {bound_a}, {identifier("c"), identifier("a")}));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(reference_names(*got), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ((*got)[0].table_identity, chord::entry_id{}) << "the FROM reference is kept";
    // Qualified references order by their table text first.
    const auto qualified = pivot_tables(from, join_of_kind(6, {identifier("q", "z")}, {identifier("b")}));
    ASSERT_TRUE(qualified.has_value());
    // An empty table text sorts before q, which puts a and b first.
    EXPECT_EQ(reference_names(*qualified), (std::vector<std::string>{"a", "b", "q.z"}));
}

TEST(PivotTables, JoinKindTexts) {
    const std::vector<std::string> expected{"none",      "left",       "right",     "outer",
                                            "asof left", "asof right", "asof full", "asof right time",
                                            "<invalid>", "<invalid>"};
    // Ten texts take the loop two past the last named kind, 7, to check the bound at 8.
    for (std::uint8_t kind = 0; kind < expected.size(); ++kind)
        EXPECT_EQ(join_type_name(kind), expected[kind]);
    EXPECT_STREQ(join_type_name(255), "<invalid>");
}

}  // namespace
}  // namespace mvl::query
