/*
 * Runs ORDER BY planning on parsed statements and checks the status, the planned columns and the
 * messages. The fixture does the work of the planning steps before it: it fills
 * `pending_expressions` from the select list, sets the flags of the special columns and has the
 * entries named, so that they carry output positions. Planning appends to the context, so each
 * statement gets a fixture of its own.
 */
#include "query/planning/order_by_planning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/planning/planning_testing.h"
#include "query/planning/selection_planning.h"
#include "query/runner/query_context.h"

namespace mvl::query {
namespace {

using ast::sort_order;

// The statement's entries named as the driver names them, with "$timestamp" and "$table" taken
// as requested when written; `hidden` adds an entry the result does not show.
struct order_by_fixture {
    explicit order_by_fixture(const std::string& text, std::vector<std::string> hidden = {})
        : select(testing::parse_select(text)), context(nullptr) {
        for (const client_function& item : select.select_list) {
            context.pending_expressions.emplace_back(item);
            // Only a special column selected as such sets its flag; `|=` keeps it set over the
            // entries that follow.
            if (const auto* id = std::get_if<identifier>(&item.value)) {
                context.timestamp_selected |= id->column == "$timestamp";
                context.table_selected |= id->column == "$table";
            }
        }
        // Added before naming, so that hidden entries get output columns as well; after `a, b` the
        // first one is at position 2.
        for (const std::string& column : hidden) {
            selected_entry e{{}, identifier(column)};
            e.hidden = true;
            context.pending_expressions.push_back(std::move(e));
        }
        // Naming gives the entries the positions that planning copies, so a failure here throws
        // instead of letting a test go on with unplaced entries.
        if (name_selected_expressions(select.from.kind, context) != MVL_SUCCESS)
            throw std::runtime_error("entries not named: " + text);
    }
    // Planning starts only if the star check passes, so a refused star leaves `order_by_columns`
    // empty.
    mvl_error_t plan() {
        const mvl_error_t star = check_order_by_star(select, context);
        return star != MVL_SUCCESS ? star : plan_order_by(select, context);
    }

    ast::parsed_select select;
    query_context context;
};

// `columns` is the whole expected list in query order, with positions from 0: `3 DESC, 1` gives
// {2, desc}, {0, asc}.
struct order_by_case {
    const char* text;
    std::vector<order_by_column> columns;
};

// Between them the cases use each way to match: a number, an equal tree, an alias, and the same
// column under the same aggregation, where `sum(x)` finds `sum(t.x)`.
TEST(PlanOrderBy, ItemsResolveToOutputPositions) {
    const order_by_case cases[] = {
        {"SELECT a, b, c FROM t ORDER BY 1", {{0, sort_order::asc}}},
        {"SELECT a, b, c FROM t ORDER BY 3 DESC, 1", {{2, sort_order::desc}, {0, sort_order::asc}}},
        {"SELECT a, sum(t.x) FROM t ORDER BY sum(x)", {{1, sort_order::asc}}},
        {"SELECT a, sum(x) AS s FROM t ORDER BY s DESC", {{1, sort_order::desc}}},
        {"SELECT a, b + 1 FROM t ORDER BY b + 1", {{1, sort_order::asc}}},
        {"SELECT a, ma(x, 3), ma(x, 5) FROM t ORDER BY ma(x, 5)", {{2, sort_order::asc}}},
        {"SELECT $timestamp, a FROM t ORDER BY $timestamp DESC", {{0, sort_order::desc}}},
        {"SELECT a, $table FROM t ORDER BY $table", {{1, sort_order::asc}}},
        // Entries printing alike share a column; the first one matched gives its position.
        {"SELECT a, b, a FROM t ORDER BY a", {{0, sort_order::asc}}},
    };
    for (const order_by_case& c : cases) {
        order_by_fixture f(c.text);
        EXPECT_EQ(f.plan(), MVL_SUCCESS) << c.text;
        EXPECT_EQ(f.context.order_by_columns, c.columns) << c.text;
        EXPECT_TRUE(f.context.messages.empty()) << c.text;
    }
}

struct order_by_refusal {
    const char* text;
    std::string message;
    std::size_t planned;  // entries planned before the refused item
};

// An item is refused only when its turn comes, so `1, 0` has one planned column by then; a star is
// found before any item is planned and leaves none.
TEST(PlanOrderBy, RefusalsGiveInvalidQueryAndKeepEarlierEntries) {
    const order_by_refusal cases[] = {
        {"SELECT a, b, c FROM t ORDER BY 4", "Invalid column index 4 in ORDER BY.", 0},
        {"SELECT a, b, c FROM t ORDER BY 1, 0", "Invalid column index 0 in ORDER BY.", 1},
        {"SELECT a, b FROM t ORDER BY 2, 99", "Invalid column index 99 in ORDER BY.", 1},
        {"SELECT a, b FROM t PIVOT ON a ORDER BY 1", "ORDER BY index is forbidden when pivoting.", 0},
        {"SELECT a FROM t ORDER BY *", "'ORDER BY *' is forbidden.", 0},
        {"SELECT count(*) FROM t ORDER BY count(*)", "'ORDER BY *' is forbidden.", 0},
        {"SELECT a FROM t ORDER BY a, y", "All expressions in ORDER BY must be present in SELECT.", 1},
        {"SELECT sum(x) FROM t ORDER BY avg(x)", "All expressions in ORDER BY must be present in SELECT.", 0},
        {"SELECT ma(x, 3) FROM t ORDER BY ma(x, 4)", "All expressions in ORDER BY must be present in SELECT.",
         0},
        // A qualified sort key names its table: it does not match another table's column.
        {"SELECT sum(t.x) FROM t ORDER BY sum(u.x)", "All expressions in ORDER BY must be present in SELECT.",
         0},
        {"SELECT $timestamp AS ts, a FROM t ORDER BY ts",
         "ORDER BY aliased $timestamp expression is not supported.", 0},
        {"SELECT $table AS n FROM t ORDER BY n", "ORDER BY aliased $table expression is not supported.", 0},
        {"SELECT (SELECT max(x) FROM u) AS m FROM t ORDER BY m", "ORDER BY sub-query is not supported.", 0},
    };
    for (const order_by_refusal& c : cases) {
        order_by_fixture f(c.text);
        EXPECT_EQ(f.plan(), MVL_E_INVALID_QUERY) << c.text;
        // Comparing the whole vector also shows that a refusal adds exactly one message.
        EXPECT_EQ(f.context.messages, std::vector<std::string>{c.message}) << c.text;
        EXPECT_EQ(f.context.order_by_columns.size(), c.planned) << c.text;
    }
}

// Hidden entries take the positions after the shown ones; neither an index nor an expression may
// sort by them.
TEST(PlanOrderBy, HiddenEntriesAreNeverSortKeys) {
    {
        order_by_fixture f("SELECT a, b FROM t ORDER BY 3", {"ts"});
        // Makes sure that the hidden `ts` does own the third column: index 3 is then refused
        // because that column is not shown, not because it does not exist.
        ASSERT_EQ(f.context.output_names.size(), 3u);
        EXPECT_EQ(f.plan(), MVL_E_INVALID_QUERY);
        EXPECT_EQ(f.context.messages, std::vector<std::string>{"Invalid column index 3 in ORDER BY."});
    }
    {
        // The item equals the hidden entry's expression, so only the test of `hidden` in the
        // search keeps it from matching.
        order_by_fixture f("SELECT a, b FROM t ORDER BY ts", {"ts"});
        EXPECT_EQ(f.plan(), MVL_E_INVALID_QUERY);
        EXPECT_EQ(f.context.messages,
                  std::vector<std::string>{"All expressions in ORDER BY must be present in SELECT."});
    }
    {
        // The last shown column is still in range: two are shown, and index 2 becomes position 1.
        order_by_fixture f("SELECT a, b FROM t ORDER BY 2", {"ts"});
        EXPECT_EQ(f.plan(), MVL_SUCCESS);
        EXPECT_EQ(f.context.order_by_columns, (std::vector<order_by_column>{{1, sort_order::asc}}));
    }
}

TEST(PlanOrderBy, SpecialColumnMustBeRequested) {
    // Selects no `$timestamp`, so the fixture leaves `timestamp_selected` false; the entry added
    // below then matches the item but fails on the flag.
    order_by_fixture f("SELECT a FROM t ORDER BY $timestamp");
    // Selected as an expression but not requested as the special column.
    f.context.pending_expressions.emplace_back(identifier("$timestamp"));
    // The fixture named the entries before this one was added, so its position is set by hand,
    // following `a` at 0.
    f.context.pending_expressions.back().position = 1;
    EXPECT_EQ(f.plan(), MVL_E_INVALID_QUERY);
    EXPECT_EQ(f.context.messages,
              std::vector<std::string>{"Special column '$timestamp' in ORDER BY was not selected."});
}

TEST(PlanOrderBy, PivotKeysByOutputNameLaterItemWins) {
    order_by_fixture f("SELECT a, sum(x) AS s, b FROM t PIVOT ON a ORDER BY s DESC, b, sum(x)");
    ASSERT_EQ(f.plan(), MVL_SUCCESS);
    EXPECT_EQ(
        f.context.order_by_columns,
        (std::vector<order_by_column>{{1, sort_order::desc}, {2, sort_order::asc}, {1, sort_order::asc}}));
    // `s` and `sum(x)` are one entry at position 1, so three sort columns make two names. Item 2
    // overwrites item 0 under `s`, and its ascending order replaces DESC.
    ASSERT_EQ(f.context.pivot_order_by.size(), 2u);
    EXPECT_EQ(f.context.pivot_order_by.at("s"), (pivot_order_by_entry{2, sort_order::asc}));
    EXPECT_EQ(f.context.pivot_order_by.at("b"), (pivot_order_by_entry{1, sort_order::asc}));
}

TEST(PlanOrderBy, NoPivotLeavesTheNameMapEmpty) {
    order_by_fixture f("SELECT a FROM t ORDER BY a");
    ASSERT_EQ(f.plan(), MVL_SUCCESS);
    EXPECT_TRUE(f.context.pivot_order_by.empty());
}

}  // namespace
}  // namespace mvl::query
