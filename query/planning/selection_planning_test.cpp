/*
 * Drives the building of a selection one step at a time on a bare query_context. Most tests parse
 * a SELECT text, turn its select list into entries, and follow the order planning needs: special
 * columns are placed in the item list, the items are expanded into pending_expressions, and only
 * then do the entries get names and positions. Other tests fill pending_expressions by hand,
 * declare fixed columns, or check the written items before any of these steps. Most cases are rows
 * of a table, each run on a context of its own, because the steps leave their results in the
 * context.
 */
#include "query/planning/selection_planning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/planning/planning_testing.h"
#include "query/runner/query_context.h"

namespace mvl::query {
namespace {

using testing::add_table;
using testing::parse_select;
using testing::printed;

// One entry per written item, in written order, so that placement and expansion start from what
// the statement says.
std::list<selected_entry> written_items(const ast::parsed_select& s) {
    std::list<selected_entry> items;
    for (const client_function& item : s.select_list) items.emplace_back(item);
    return items;
}

// The written items of the text after the special columns are placed, then expanded over the
// tables a(x at index 1, y at 0) and b(x at 0).
struct planned_selection {
    query_context context{nullptr};
    std::list<selected_entry> items;

    // Only the select list of the text is used. The tables come from add_table() and
    // `both_tables`, so the flag has to agree with the FROM clause written in the text.
    explicit planned_selection(const std::string& text, bool both_tables = true) {
        // x is added first but has index 1, so an expansion in order of insertion would give a.x
        // before a.y and fail the star cases.
        add_table(context, "a", {{"x", 1}, {"y", 0}});
        if (both_tables) add_table(context, "b", {{"x", 0}});
        items = written_items(parse_select(text));
        // Placement has to come before expansion: it is what turns a bare * into "$timestamp",
        // "$table" and the star.
        place_special_columns(items, context);
        // A constructor cannot use ASSERT_EQ, so a failed expansion is recorded and the test goes
        // on with whatever was built.
        EXPECT_EQ(expand_selection(items, context), MVL_SUCCESS);
    }
};

TEST(SpecialColumnPlacement, TimestampFirstThenTable) {
    struct row {
        const char* text;
        std::vector<std::string> order;
        bool timestamp, table;
    };
    // The count(*) row shows that a star inside a call is not a bare star: it brings in neither
    // special column and leaves both flags false.
    const row rows[] = {
        {"SELECT a, b, $table, $timestamp FROM t", {"$timestamp", "$table", "a", "b"}, true, true},
        {"SELECT * FROM t", {"$timestamp", "$table", "*"}, true, true},
        {"SELECT a, $timestamp FROM t", {"$timestamp", "a"}, true, false},
        {"SELECT a, $table FROM t", {"$table", "a"}, false, true},
        // An aliased or qualified special column is an ordinary item.
        {"SELECT a, $timestamp AS ts FROM t", {"a", "$timestamp"}, false, false},
        {"SELECT a, t.$table FROM t", {"a", "t.$table"}, false, false},
        {"SELECT count(*) FROM t", {"count(*)"}, false, false},
    };
    for (const row& r : rows) {
        query_context context(nullptr);
        std::list<selected_entry> items = written_items(parse_select(r.text));
        // No tables are added and nothing is expanded here, so a star still prints as "*" in the
        // expected order.
        place_special_columns(items, context);
        EXPECT_EQ(printed(items), r.order) << r.text;
        EXPECT_EQ(context.timestamp_selected, r.timestamp) << r.text;
        EXPECT_EQ(context.table_selected, r.table) << r.text;
    }
}

TEST(SelectionExpansion, StarItemsOnePerColumnAfterThePlainItems) {
    struct row {
        const char* text;
        bool both_tables;
        std::vector<std::string> selected;
    };
    // "SELECT *, z" puts z before the columns of the star although it is written after it. "t.*"
    // names no table of the context and yields an empty selection with success, not an error.
    const row rows[] = {
        {"SELECT * FROM a, b", true, {"$timestamp", "$table", "a.y", "a.x", "b.x"}},
        {"SELECT *, z FROM a", false, {"$timestamp", "$table", "z", "a.y", "a.x"}},
        {"SELECT t.* FROM a", false, {}},
        {"SELECT b.* FROM a, b", true, {"b.x"}},
        {"SELECT *.x FROM a, b", true, {"a.x", "b.x"}},
        {"SELECT max(*) AS m FROM a", false, {"max(a.y)", "max(a.x)"}},
    };
    for (const row& r : rows) {
        planned_selection p(r.text, r.both_tables);
        EXPECT_EQ(printed(p.context.pending_expressions), r.selected) << r.text;
    }
    planned_selection aliased("SELECT max(*) AS m FROM a", false);
    // Each entry made from one star item carries the alias of that item.
    for (const selected_entry& e : aliased.context.pending_expressions) EXPECT_EQ(e.name, "m");
}

TEST(SelectionExpansion, OuterColumnsOfSubSelectsAreFetchedHidden) {
    planned_selection p("SELECT a.ts2, (SELECT max(x) FROM u IN RANGE(a.ts, a.ts2)), a.ts FROM a", false);
    std::vector<std::string> hidden;
    for (const selected_entry& e : p.context.pending_expressions)
        if (e.hidden) hidden.push_back(to_string(e.expression, true));
    // a.ts2 is selected before the sub-select; a.ts only after it, so it is added.
    EXPECT_EQ(hidden, std::vector<std::string>{"a.ts"});
    // Three written items and the one hidden a.ts. The hidden entry stays even though a.ts is also
    // written as the last item.
    EXPECT_EQ(p.context.pending_expressions.size(), 4u);
}

TEST(OutputNames, EqualTextsShareAColumnAndAliasesMustDiffer) {
    struct row {
        const char* text;
        mvl_error_t status;
        std::vector<std::string> names;
        // One position per entry, while `names` has one element per output column: {"a"} with {0,
        // 0} means two entries reading column 0.
        std::vector<std::uint32_t> positions;
    };
    // In the second row the alias comes first and the plain column a joins it at position 0. In
    // the last row the second alias meets the name x already taken, so only the first name is
    // left.
    const row rows[] = {
        {"SELECT a, a FROM a", MVL_SUCCESS, {"a"}, {0, 0}},
        {"SELECT b AS a, a FROM a", MVL_SUCCESS, {"a"}, {0, 0}},
        {"SELECT count(x), y FROM a", MVL_SUCCESS, {"count(x)", "y"}, {0, 1}},
        {"SELECT a AS x, b AS x FROM a", MVL_E_INVALID_QUERY, {"x"}, {}},
    };
    for (const row& r : rows) {
        planned_selection p(r.text, false);
        EXPECT_EQ(name_selected_expressions(join_type::none, p.context), r.status) << r.text;
        EXPECT_EQ(p.context.output_names, r.names) << r.text;
        // After a refusal only the message and the names gathered so far are compared, not the
        // positions.
        if (is_error(r.status)) {
            EXPECT_EQ(p.context.messages, std::vector<std::string>{"expression names shall be unique"});
            continue;
        }
        std::vector<std::uint32_t> positions;
        for (const selected_entry& e : p.context.pending_expressions) positions.push_back(e.position.value());
        EXPECT_EQ(positions, r.positions) << r.text;
    }
}

// The same two entries are named twice. Without a join both print as "a" and share one column;
// with asof_left the table is part of the text, so they become two.
TEST(OutputNames, AJoinNamesColumnsWithTheirTables) {
    query_context context(nullptr);
    context.pending_expressions.emplace_back(identifier("t1", "a"));
    context.pending_expressions.emplace_back(identifier("t2", "a"));
    ASSERT_EQ(name_selected_expressions(join_type::none, context), MVL_SUCCESS);
    EXPECT_EQ(context.output_names, std::vector<std::string>{"a"});
    // The entries stay as they are; only the names are emptied, so the second run does not meet
    // those of the first.
    context.output_names.clear();
    ASSERT_EQ(name_selected_expressions(join_type::asof_left, context), MVL_SUCCESS);
    EXPECT_EQ(context.output_names, (std::vector<std::string>{"t1.a", "t2.a"}));
}

// A position written in the query counts the shown columns: hidden entries come after them.
TEST(OutputNames, HiddenEntriesTakeThePositionsAfterEveryShownOne) {
    planned_selection p("SELECT (SELECT max(x) FROM u IN RANGE(a.ts, a.ts2)), a.y FROM a ORDER BY 2", false);
    ASSERT_EQ(name_selected_expressions(join_type::none, p.context), MVL_SUCCESS);
    // Has to be fatal, because the next line reads element 1.
    ASSERT_GE(p.context.output_names.size(), 2u);
    // The sub-select is column 0 and a.y column 1, which is what a written "ORDER BY 2" counts.
    // The hidden entries for a.ts and a.ts2 may start at 2 at the earliest.
    EXPECT_EQ(p.context.output_names[1], "y");
    for (const selected_entry& e : p.context.pending_expressions) {
        if (!e.hidden) continue;
        EXPECT_GE(e.position.value(), 2u) << to_string(e.expression, true);
    }
}

TEST(FixedColumns, StatementsWithoutSelectListDeclareTableThenTheirColumns) {
    struct row {
        void (*declare)(query_context&);
        // One entry for "$table" plus k for each of the two tables: 1 + 2 * 3 = 7 for the grants,
        // 1 + 2 * 4 = 9 for SHOW TABLE, 1 + 2 * 2 = 5 for the last row.
        std::size_t entries;
        std::vector<std::string> names;
    };
    const row rows[] = {
        {select_grants_columns, 7, {"$table", "uid", "privileges", "inherited privileges"}},
        {plan_show_table_selection, 9, {"$table", "column", "type", "no.", "shard size"}},
        {[](query_context& c) {
             select_fixed_columns(c, {"shard offset", "error count"});
         },
         5,
         {"$table", "shard offset", "error count"}},
    };
    for (const row& r : rows) {
        query_context context(nullptr);
        // b is added before a, so the checks below tell name order from insertion order. Neither
        // table has columns, as the fixed names do not depend on them.
        add_table(context, "b", {});
        add_table(context, "a", {});
        r.declare(context);
        EXPECT_EQ(context.pending_expressions.size(), r.entries);
        EXPECT_EQ(context.output_names, r.names);
        const selected_entry& first = context.pending_expressions.front();
        EXPECT_EQ(to_string(first.expression, true), "$table");
        EXPECT_EQ(first.position, 0u);
        // Tables in name order, each with its columns at positions 1 to k.
        const selected_entry& second = *std::next(context.pending_expressions.begin());
        EXPECT_EQ(std::get<identifier>(second.expression).table, "a");
        EXPECT_EQ(second.position, 1u);
        // `names` includes "$table" at 0, so its size less one is k: four names put the last entry
        // at position 3.
        EXPECT_EQ(context.pending_expressions.back().position, r.names.size() - 1);
        EXPECT_EQ(std::get<identifier>(context.pending_expressions.back().expression).table, "b");
    }
}

TEST(FixedColumns, ShowTablesNamesTheTableOfTables) {
    query_context context(nullptr);
    select_fixed_column(context, identifier("$table", "name"));
    // Selecting the column again adds no second table, but it does add a second output name: equal
    // names do not share a column here, unlike in name_selected_expressions().
    select_fixed_column(context, identifier("$table", "name"));
    EXPECT_EQ(context.tables.size(), 1u);
    EXPECT_EQ(context.tables.begin()->key.alias, "$table");
    EXPECT_EQ(context.output_names, (std::vector<std::string>{"name", "name"}));
}

TEST(ComposedTransformations, TransformationsOfComputedValuesAreRefused) {
    struct row {
        const char* text;
        mvl_error_t status;
        const char* message;
    };
    // The message names the offending transformation, not the whole item: for sum(moving_average(a
    // + b, 3) + 1) it is the inner call. The two rows with sum(price * 2) differ only in ORDER BY,
    // which alone turns success into a refusal.
    const row rows[] = {
        {"SELECT sum(price), moving_average(price, 10) FROM t", MVL_SUCCESS, nullptr},
        {"SELECT moving_average(price * 2, 10) FROM t", MVL_E_NOT_IMPLEMENTED,
         "Composed transformations such as 'moving_average((price*2),10)' are not supported."},
        {"SELECT sum(price * 2) FROM t", MVL_SUCCESS, nullptr},
        {"SELECT sum(price * 2) FROM t ORDER BY $timestamp", MVL_E_NOT_IMPLEMENTED,
         "ORDER BY clauses are not supported with composed functions such as 'sum((price*2))'."},
        {"SELECT sum(price) FROM t ORDER BY $timestamp", MVL_SUCCESS, nullptr},
        {"SELECT cast(moving_sum(a + b, 3) AS EPOCH_NS) FROM t", MVL_E_NOT_IMPLEMENTED,
         "Composed transformations such as 'moving_sum((a+b),3)' are not supported."},
        {"SELECT sum(moving_average(a + b, 3) + 1) FROM t", MVL_E_NOT_IMPLEMENTED,
         "Composed transformations such as 'moving_average((a+b),3)' are not supported."},
    };
    for (const row& r : rows) {
        query_context context(nullptr);
        const ast::parsed_select s = parse_select(r.text);
        // The items go in as written, neither placed nor expanded.
        EXPECT_EQ(check_composed_transformations(written_items(s), !s.order_by.empty(), context), r.status)
            << r.text;
        EXPECT_EQ(context.messages,
                  r.message == nullptr ? std::vector<std::string>{} : std::vector<std::string>{r.message})
            << r.text;
    }
}

}  // namespace
}  // namespace mvl::query
