/*
 * Each test builds a statement with two tables, fills its select list and received columns, and
 * runs merge_unqualified_asof_columns on them. The results are read back from the same two places:
 * the select list, flattened to short strings by listed_entries, and the column table, searched by
 * table and column name. Successful merges, lists with nothing to merge and refusals are covered,
 * with row order checked through times and values.
 */
#include "query/execution/asof_column_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/execution/column_request_testing.h"
#include "query/grammar/name_tables.h"

namespace mvl::query {
namespace {

using namespace column_request_testing;

// Written out as a literal, so the expected entries fail if the alias in multitables_key() is ever
// spelled differently.
const std::string merged_table_name = "$multitables";

// What the select list holds, one "position:table.column" (or "position:?" for a computed entry)
// an entry, with a trailing "!" for a hidden one and "=name" for a named one.
std::vector<std::string> listed_entries(const std::list<selected_entry>& selected) {
    std::vector<std::string> out;
    for (const selected_entry& e : selected) {
        // An entry without a position shows as 999, which keeps it apart from the small positions
        // used in these tests.
        std::string text = std::to_string(e.position.value_or(999)) + ":";
        if (const auto* id = std::get_if<identifier>(&e.expression))
            text += id->table + "." + id->column;
        else
            text += "?";
        if (!e.name.empty()) text += "=" + e.name;
        if (e.hidden) text += "!";
        out.push_back(text);
    }
    return out;
}

// Only position 1 has two references, so ts and size pass through untouched. The two price columns
// leave the table and one merged column enters, which takes the count from four to three. The
// merged entry keeps position 1 but moves to the end of the list, behind position 2.
TEST(AsofColumnMerge, ANameInBothTablesBecomesOneMultitablesColumnWithTheRowsMergedStably) {
    statement_fixture s({"a", "b"});
    s.select("a", "ts", 0);
    s.select("a", "price", 1);
    s.select("b", "price", 1);
    s.select("b", "size", 2);
    s.add("a", "ts", int64_column(at_seconds({1}), {1}));
    s.add("a", "price", double_column(at_seconds({1, 3, 5}), {1.0, 3.0, 5.0}));
    s.add("b", "price", double_column(at_seconds({0, 3, 6}), {10.0, 30.0, 60.0}));
    s.add("b", "size", int64_column(at_seconds({2}), {2}));
    ASSERT_EQ(merge_unqualified_asof_columns(s.environment, s.selected), MVL_SUCCESS);

    EXPECT_EQ(listed_entries(s.selected),
              (std::vector<std::string>{"0:a.ts", "2:b.size", "1:$multitables.price"}));
    // listed_entries prints only the table's name, so the identity that the column lookup also
    // depends on is checked separately.
    const auto& merged_entry = std::get<identifier>(s.selected.back().expression);
    EXPECT_EQ(merged_entry.table_identity, multitables_key().id);

    EXPECT_EQ(s.find("a", "price"), nullptr);
    EXPECT_EQ(s.find("b", "price"), nullptr);
    ASSERT_NE(s.find("a", "ts"), nullptr);
    ASSERT_NE(s.find("b", "size"), nullptr);
    ASSERT_EQ(s.environment.columns.size(), 3u);
    const timestamped_column* merged = s.find(merged_table_name, "price");
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->type(), 0);
    EXPECT_EQ(merged->kind_word(), rows_from_nodes);
    EXPECT_EQ(row_seconds(*merged), (std::vector<std::int64_t>{0, 1, 3, 3, 5, 6}));
    // At 3 s the row of the table listed first comes first.
    EXPECT_EQ(row_values<double>(*merged), (std::vector<double>{10.0, 1.0, 3.0, 30.0, 5.0, 60.0}));
}

// Table a comes first in the fixture and its column is added first, yet b is selected first and so
// b1 leads. All three rows are at 4 s, so nothing but the append order separates them; a1 before
// a2 shows that rows within one column keep their order too.
TEST(AsofColumnMerge, EqualTimesKeepTheSelectListOrderNotTheTableOrder) {
    statement_fixture s({"a", "b"});
    s.select("b", "sym", 0);
    s.select("a", "sym", 0);
    s.add("a", "sym", string_column(at_seconds({4, 4}), {"a1", "a2"}));
    s.add("b", "sym", string_column(at_seconds({4}), {"b1"}));
    ASSERT_EQ(merge_unqualified_asof_columns(s.environment, s.selected), MVL_SUCCESS);
    const timestamped_column* merged = s.find(merged_table_name, "sym");
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->type(), 5);
    EXPECT_EQ(row_texts(*merged), (std::vector<std::string>{"b1", "a1", "a2"}));
}

// Position 0 has a single reference. At position 1 the computed entry is the first item and is
// therefore not refused; b.price then raises items to 2 but references only to 1, so no group
// forms and the call succeeds without a change.
TEST(AsofColumnMerge, ANameInOneTableOrAComputedEntryFirstMergesNothing) {
    statement_fixture s({"a", "b"});
    s.select("a", "price", 0);
    s.selected.emplace_back(std::string(), expression(std::int64_t{7}), 1u, false);
    s.select("b", "price", 1);
    s.add("a", "price", double_column(at_seconds({1}), {1.0}));
    s.add("b", "price", double_column(at_seconds({2}), {2.0}));
    const auto before = listed_entries(s.selected);
    ASSERT_EQ(merge_unqualified_asof_columns(s.environment, s.selected), MVL_SUCCESS);
    EXPECT_EQ(listed_entries(s.selected), before);
    EXPECT_EQ(s.environment.columns.size(), 2u);
    EXPECT_EQ(s.find(merged_table_name, "price"), nullptr);
}

// Both groups are planned from the same two columns before either is applied. The first erases
// them and stores the merged column; the second finds nothing left to erase, sees the merged key
// already present and adds no column, but still replaces its own select entries. One column thus
// serves both entries.
TEST(AsofColumnMerge, OneColumnAtTwoPositionsGivesOneColumnAndAnEntryForEach) {
    statement_fixture s({"a", "b"});
    s.select("a", "price", 0);
    s.select("b", "price", 0);
    s.select("a", "price", 1);
    s.select("b", "price", 1);
    s.add("a", "price", double_column(at_seconds({1}), {1.0}));
    s.add("b", "price", double_column(at_seconds({2}), {2.0}));
    ASSERT_EQ(merge_unqualified_asof_columns(s.environment, s.selected), MVL_SUCCESS);
    EXPECT_EQ(listed_entries(s.selected),
              (std::vector<std::string>{"0:$multitables.price", "1:$multitables.price"}));
    ASSERT_EQ(s.environment.columns.size(), 1u);
    EXPECT_EQ(row_values<double>(*s.find(merged_table_name, "price")), (std::vector<double>{1.0, 2.0}));
}

// The untyped column is listed first, so this also shows that the merged type comes from the first
// typed column and not from the front of the group. The rows of b arrive as 2 s, 1 s and come out
// sorted with their values still attached: 10 at 1 s, 20 at 2 s.
TEST(AsofColumnMerge, ATableThatSentNoRowsJoinsAnyGroup) {
    statement_fixture s({"a", "b"});
    s.select("a", "qty", 0);
    s.select("b", "qty", 0);
    s.add("a", "qty", std::make_shared<timestamped_column>(rows_from_nodes));
    s.add("b", "qty", int64_column(at_seconds({2, 1}), {20, 10}));
    ASSERT_EQ(merge_unqualified_asof_columns(s.environment, s.selected), MVL_SUCCESS);
    const timestamped_column* merged = s.find(merged_table_name, "qty");
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->type(), 2);
    EXPECT_EQ(row_seconds(*merged), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(row_values<std::int64_t>(*merged), (std::vector<std::int64_t>{10, 20}));
}

// Every merge_refusal leaves the entries and the columns as they were.
TEST(AsofColumnMerge, RefusalsChangeNothing) {
    // The name is more than a label for the trace: the loop compares it to decide which entries
    // and columns a case gets, so renaming a case here means changing those comparisons too.
    struct merge_refusal {
        const char* name;
        mvl_error_t status;
        const char* message;  // nullptr: none
    };
    const merge_refusal cases[] = {
        {"different types", MVL_E_INVALID_QUERY,
         "ASOF JOIN with unqualified columns does not work with columns of different types (see 'price')."},
        {"a computed entry after a column", MVL_E_INVALID_QUERY,
         "ASOF JOIN with unqualified columns does not work with complex expressions (see '(price+1)'). This "
         "error should have been catched before executing the function."},
        {"a column not received", MVL_E_INTERNAL_LOCAL, nullptr},
    };
    for (const merge_refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        statement_fixture s({"a", "b"});
        // A group that would merge, listed before the faulty one.
        s.select("a", "size", 0);
        s.select("b", "size", 0);
        s.add("a", "size", int64_column(at_seconds({1}), {1}));
        s.add("b", "size", int64_column(at_seconds({1}), {2}));
        s.select("a", "price", 1);
        // The computed entry is the second item at position 1, after a.price, and is refused while
        // entries are still being counted, before any column is looked up.
        if (name == "a computed entry after a column") {
            s.selected.emplace_back(std::string(),
                                    build_binary_expression<plus>(identifier("price"), std::int64_t{1}), 1u,
                                    false);
        } else {
            s.select("b", "price", 1);
        }
        s.add("a", "price", double_column(at_seconds({1}), {1.0}));
        // Without this column b.price is selected but absent, which is what makes the "a column
        // not received" case fail. The computed case never selects b.price and does not need it.
        if (name == "different types") s.add("b", "price", int64_column(at_seconds({1}), {1}));
        const auto before = listed_entries(s.selected);

        EXPECT_EQ(merge_unqualified_asof_columns(s.environment, s.selected), c.status);
        EXPECT_EQ(listed_entries(s.selected), before);
        // A column that was not received is only logged, so that case expects an empty message
        // list.
        EXPECT_EQ(s.environment.messages, c.message ? message_list{c.message} : message_list{});
        // The size group at position 0 is valid and precedes the faulty position, so a merge
        // applied before all checks had passed would show up here as a merged size column.
        EXPECT_EQ(s.find(merged_table_name, "size"), nullptr);
        ASSERT_NE(s.find("a", "size"), nullptr);
        ASSERT_NE(s.find("b", "size"), nullptr);
        // Two size columns and a.price are present in every case; b.price is the fourth, added
        // only for the type mismatch.
        EXPECT_EQ(s.environment.columns.size(), name == "different types" ? 4u : 3u);
    }
}

}  // namespace
}  // namespace mvl::query
