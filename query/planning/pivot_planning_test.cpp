/*
 * Checks PIVOT planning on small in-memory tables. A fixture parses a SELECT, declares its tables
 * by hand and runs the planning steps that fill the context, then a separate call runs
 * plan_pivot() so that a test can alter the context in between. One test goes through refused
 * queries with their exact messages, and the others look at the state left behind: value columns,
 * column requests, GROUP BY, the remaining selection and its ORDER BY keys.
 */
#include "query/planning/pivot_planning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/planning/order_by_planning.h"
#include "query/planning/planning_testing.h"
#include "query/planning/selected_columns.h"
#include "query/planning/selection_planning.h"
#include "query/runner/query_context.h"
#include "query/tree/tree_printer.h"

namespace mvl::query {
namespace {

using kernel::column_type;

// The statement planned as the driver does up to PIVOT, over t1(symbol, price, qty) and, when
// asked, t2 whose symbol has the type given; then PIVOT planned.
struct planned_pivot {
    query_context context{nullptr};
    ast::parsed_select select;
    mvl_error_t status = MVL_SUCCESS;

    // Without t2_symbol there is no t2 and t2_has_symbol is not read. With it, t2_has_symbol =
    // false still adds t2 but leaves the symbol column out, so the type given goes unused.
    explicit planned_pivot(const std::string& text, std::optional<column_type> t2_symbol = std::nullopt,
                           bool t2_has_symbol = true)
        : select(testing::parse_select(text)) {
        add("t1",
            {{"symbol", column_type::double_}, {"price", column_type::double_}, {"qty", column_type::int64}});
        if (t2_symbol) {
            if (t2_has_symbol)
                add("t2", {{"price", column_type::double_}, {"symbol", *t2_symbol}});
            else
                add("t2", {{"price", column_type::double_}});
        }
        // The order matters: expansion needs the tables added above, and the ORDER BY and column
        // steps work on what expansion and naming put into the context. GROUP BY is not planned
        // here, so a test that needs group_by_columns fills it itself. The checks are EXPECT
        // because ASSERT returns from the function and cannot be used in a constructor; after a
        // failed step the next ones still run.
        std::list<selected_entry> items;
        for (const client_function& item : select.select_list) items.emplace_back(item);
        place_special_columns(items, context);
        EXPECT_EQ(expand_selection(items, context), MVL_SUCCESS) << text;
        EXPECT_EQ(name_selected_expressions(join_type::none, context), MVL_SUCCESS) << text;
        EXPECT_EQ(check_order_by_star(select, context), MVL_SUCCESS) << text;
        EXPECT_EQ(plan_order_by(select, context), MVL_SUCCESS) << text;
        EXPECT_EQ(resolve_selected_columns(select, context), MVL_SUCCESS) << text;
    }
    // add_typed_table() stores only the column information, so the name has to go into the table
    // set and the left FROM side here. Being on the FROM side is what makes a table a candidate
    // for pivoting.
    void add(const std::string& name, std::initializer_list<testing::typed_column> columns) {
        insert_table_name(context.tables, api::entry_key(name));
        context.from.left.tables.insert(identifier(name));
        testing::add_typed_table(context, name, columns);
    }
    // Meant to be called once per fixture: a successful plan takes entries out of the selection,
    // so a second call would start from the reduced one. Returns the fixture so that the status
    // can be read in the same expression.
    planned_pivot& plan() {
        status = plan_pivot(select, context);
        return *this;
    }
    // Keeps the recorded order and any repeats, so a column selected twice shows up twice in the
    // comparison.
    std::vector<std::string> values() const {
        std::vector<std::string> out;
        for (const identifier& id : context.pivot.value_columns) out.push_back(identifier_text(id));
        return out;
    }
};

TEST(PivotPlanning, RefusedQueriesGiveOneMessage) {
    struct row {
        const char* text;
        std::optional<column_type> t2_symbol;
        bool t2_has_symbol;
        const char* message;
    };
    // Selected items are shown with their table ('t1.p') because the fixture has resolved them,
    // while the PIVOT ON item appears as written ('symbol'). In the row with PIVOT ON
    // lookup('px:', price) the item itself has an accepted form, but price is selected only as a
    // plain column, which does not count as the same form. In the last two rows t1 comes first and
    // sets the type to DOUBLE, then t2 fails by its INT64 type or by having no such column.
    const row rows[] = {
        {"SELECT symbol, price AS p FROM t1 PIVOT ON symbol",
         {},
         true,
         "Selected columns in PIVOT queries cannot be named (see 't1.p')"},
        {"SELECT symbol, price + 1 FROM t1 PIVOT ON symbol",
         {},
         true,
         "Selected columns in PIVOT queries can only be a column name, a simple aggregation or a lookup with "
         "prefix (see '(t1.price+1)')"},
        {"SELECT symbol, sum(price + 1) FROM t1 PIVOT ON symbol",
         {},
         true,
         "Selected columns in PIVOT queries can only be a column name, a simple aggregation or a lookup with "
         "prefix (see 'sum((t1.price+1))')"},
        {"SELECT symbol, lookup('px:', price, INT64) FROM t1 PIVOT ON symbol",
         {},
         true,
         "With lookup in PIVOT queries, only accepts expression of the form ('prefix' || identifier) (see "
         "'lookup(('px:'||t1.price), INT64)')"},
        {"SELECT symbol, price FROM t1 PIVOT ON t1.symbol",
         {},
         true,
         "PIVOT column cannot be qualified (see 't1.symbol')"},
        {"SELECT symbol, price FROM t1 PIVOT ON count(symbol)",
         {},
         true,
         "PIVOT column cannot be an aggregation (see 'count(symbol)')"},
        {"SELECT price FROM t1 PIVOT ON symbol", {}, true, "PIVOT column must be selected (see 'symbol')"},
        {"SELECT symbol, price FROM t1 PIVOT ON lookup('px:', price)",
         {},
         true,
         "PIVOT column must be selected (see 'lookup(('px:'||price))')"},
        {"SELECT t1.symbol, t2.price FROM t1, t2 PIVOT ON symbol", column_type::int64, true,
         "PIVOT is applied on columns with different types (DOUBLE but 't2.symbol' is INT64)"},
        {"SELECT t1.symbol, t2.price FROM t1, t2 PIVOT ON symbol", column_type::double_, false,
         "PIVOT column 'symbol' is not found in table 't2'"},
    };
    for (const row& r : rows) {
        planned_pivot p(r.text, r.t2_symbol, r.t2_has_symbol);
        // Counted after the fixture's own planning, so the comparison below sees just what
        // plan_pivot() appended.
        const auto before = p.context.messages.size();
        p.plan();
        EXPECT_EQ(p.status, MVL_E_INVALID_QUERY) << r.text;
        // ASSERT, since back() on an empty vector is undefined; a wrong count therefore ends the
        // whole test and the remaining rows are not tried.
        ASSERT_EQ(p.context.messages.size(), before + 1) << r.text;
        EXPECT_EQ(p.context.messages.back(), r.message) << r.text;
    }
}

TEST(PivotPlanning, AJoinKindWithoutPivotedTablesIsRefused) {
    planned_pivot p("SELECT symbol, price FROM t1 PIVOT ON symbol");
    // The statement is planned as a plain single-table SELECT and turned into an outer join only
    // now. The PIVOT column still passes its own check, so the refusal comes from the choice of
    // pivoted tables.
    p.context.from.left.tables.clear();
    p.context.join.kind = join_type::outer;
    EXPECT_EQ(p.plan().status, MVL_E_INVALID_QUERY);
    EXPECT_EQ(p.context.messages,
              (std::vector<std::string>{"PIVOT column 'symbol' is unsupported with outer join"}));
}

TEST(PivotPlanning, RequestsRecordsAndReshapesTheSelection) {
    planned_pivot p(
        "SELECT $timestamp, symbol, price, max(qty), lookup('px:', price) FROM t1 PIVOT ON symbol "
        "ORDER BY price DESC, $timestamp");
    // GROUP BY over symbol and price of t1, and over symbol alone of t2: t1 keeps price, t2's entry goes.
    p.context.group_by_columns[identifier("t1", "")] = {{0, "symbol"}, {1, "price"}};
    p.add("t2", {{"symbol", column_type::double_}});
    // add() also put t2 on the FROM side; left there, it would be pivoted as well and change the
    // value columns and requests expected below.
    p.context.from.left.tables.erase(identifier("t2"));  // GROUP BY bookkeeping only, not pivoted
    p.context.group_by_columns[identifier("t2", "")] = {{0, "symbol"}};
    const std::size_t order_keys = p.context.order_by_columns.size();
    ASSERT_EQ(order_keys, 2u);
    // A copy, because planning removes the price key in front of it and a reference to position 1
    // would no longer hold.
    const order_by_column kept_key = p.context.order_by_columns[1];

    ASSERT_EQ(p.plan().status, MVL_SUCCESS) << ::testing::PrintToString(p.context.messages);
    const table_info* t1 = find_table_info(p.context.table_infos, "t1");
    ASSERT_NE(t1, nullptr);
    EXPECT_EQ(p.context.pivot.column, "symbol");
    EXPECT_FALSE(p.context.pivot.column_prefix.has_value());
    EXPECT_EQ(p.context.pivot.column_type, static_cast<std::int8_t>(column_type::double_));
    // An unqualified column ($timestamp) is a value of every pivoted table.
    EXPECT_EQ(p.values(), (std::vector<std::string>{"$timestamp", "t1.price", "t1.qty", "t1.price"}));
    // Aggregations are filed under the bare column name, without the table, unlike the value
    // column "t1.qty".
    ASSERT_EQ(p.context.pivot.aggregations.count("qty"), 1u);
    ASSERT_EQ(p.context.pivot.aggregations.at("qty").size(), 1u);
    EXPECT_EQ(p.context.pivot.aggregations.at("qty")[0].kind, aggregation_type::max);
    // t1.price is a value column twice, once plain and once through the lookup, but only the
    // lookup brings a prefix.
    ASSERT_EQ(p.context.pivot.prefixes.size(), 1u);
    EXPECT_EQ(p.context.pivot.prefixes.begin()->second, "px:");

    column_request_key key;
    key.column = table_column_id{t1->table_identity, "t1", "symbol"};
    // operator[] creates an empty entry when the table has no requests, so a missing request fails
    // the count check below instead of throwing.
    const auto& requests = p.context.columns_by_table[table_key{t1->table_identity, "t1"}];
    ASSERT_EQ(requests.count(key), 1u);
    EXPECT_EQ(requests.at(key).position, 0u) << "the request number: nothing was requested before";
    EXPECT_EQ(requests.at(key).column.type, static_cast<std::int8_t>(column_type::double_));

    // Taking symbol out of {symbol, price} leaves price for t1. For t2 nothing is left, and the
    // entry itself must go rather than stay as an empty set, even though t2 is not pivoted.
    EXPECT_EQ(p.context.group_by_columns.count(identifier("t2", "")), 0u);
    ASSERT_EQ(p.context.group_by_columns.count(identifier("t1", "")), 1u);
    const indexed_column_set& left = p.context.group_by_columns.at(identifier("t1", ""));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.begin()->name, "price");

    // Only $timestamp reads no pivoted table; its ORDER BY key stays, price's goes.
    EXPECT_EQ(testing::printed(p.context.pending_expressions), (std::vector<std::string>{"$timestamp"}));
    EXPECT_EQ(p.context.output_names, (std::vector<std::string>{"$timestamp"}));
    EXPECT_EQ(p.context.pending_expressions.front().position, std::optional<std::uint32_t>(0));
    // Equality with the copy shows that the surviving key is kept unchanged, not just that one key
    // is left.
    EXPECT_EQ(p.context.order_by_columns, (std::vector<order_by_column>{kept_key}));
}

TEST(PivotPlanning, ThePivotColumnIsNeverAValueAndLaterTablesShareTheType) {
    planned_pivot p("SELECT t1.symbol, t2.symbol, t1.price, t2.price FROM t1, t2 PIVOT ON symbol",
                    column_type::double_);
    ASSERT_EQ(p.plan().status, MVL_SUCCESS) << ::testing::PrintToString(p.context.messages);
    // Each table takes the columns qualified with it, in selection order.
    EXPECT_EQ(p.values(), (std::vector<std::string>{"t1.price", "t2.price"}));
    // The sum runs over the tables: one request for symbol in t1 and one in t2 gives 2, so the
    // price columns add no request of their own.
    std::size_t requested = 0;
    for (const auto& [table, requests] : p.context.columns_by_table) requested += requests.size();
    EXPECT_EQ(requested, 2u);
    // All four selected columns belong to pivoted tables, so nothing stays in the selection.
    EXPECT_TRUE(p.context.pending_expressions.empty());
}

}  // namespace
}  // namespace mvl::query
