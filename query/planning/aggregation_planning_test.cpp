#include "query/planning/aggregation_planning.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "query/planning/condition_planning.h"
#include "query/planning/from_tables.h"
#include "query/planning/group_by_planning.h"
#include "query/planning/planning_testing.h"
#include "query/planning/select_planning.h"
#include "query/planning/selected_columns.h"
#include "query/planning/selection_planning.h"
#include "query/runner/query_context.h"

namespace mvl::query {
namespace {

using kernel::column_type;
using testing::add_typed_table;

// The SELECT planned by the real steps up to aggregation planning, over t1 (every column type)
// and t2, which share a.
struct aggregation_fixture {
    explicit aggregation_fixture(const std::string& text)
        : select(testing::parse_select(text)), context(nullptr) {
        add_typed_table(context, "t1",
                        {{"a", column_type::int64},
                         {"x", column_type::double_},
                         {"s", column_type::string},
                         {"b", column_type::blob},
                         {"ts", column_type::timestamp},
                         {"sym", column_type::symbol}});
        add_typed_table(context, "t2", {{"a", column_type::int64}, {"y", column_type::double_}});
        std::list<selected_entry> items;
        for (const client_function& item : select.select_list) items.emplace_back(item);
        place_special_columns(items, context);
        const ast::restrict_to_clause& r = select.restriction;
        const auto step = [&](mvl_error_t status, const char* what) {
            if (status != MVL_SUCCESS) throw std::runtime_error(std::string(what) + " refused: " + text);
        };
        step(resolve_select_tables(context, context.from, select.from.left_tables, select.from.right_tables,
                                   &items, false),
             "tables");
        step(expand_selection(items, context), "expansion");
        if (!select.group_by.empty()) step(plan_group_by(select, context), "GROUP BY");
        step(check_prewhere({is_asof_join(select.from.kind), select.prewhere, select.where,
                             static_cast<std::uint8_t>(r.restriction), r.column, r.by_column, context}),
             "WHERE");
        step(name_selected_expressions(select.from.kind, context), "names");
        step(resolve_selected_columns(select, context), "resolution");
    }

    // Per table, each request printed with its table, and the position it feeds.
    std::map<std::string, std::map<std::string, std::uint32_t>> planned() const {
        std::map<std::string, std::map<std::string, std::uint32_t>> out;
        for (const auto& [table, requests] : context.columns_by_table)
            for (const auto& [key, request] : requests)
                out[table.name][print_aggregated_column(key, true)] = request.position;
        return out;
    }

    ast::parsed_select select;
    query_context context;
};

using planned_map = std::map<std::string, std::map<std::string, std::uint32_t>>;

struct aggregation_case {
    const char* text;
    bool locally;
    planned_map planned;
};

// Every column of t1, the driving table of an ASOF join, read for no position unless one is given.
std::map<std::string, std::uint32_t> every_t1_column(std::map<std::string, std::uint32_t> positioned = {}) {
    for (const char* c : {"t1.a", "t1.x", "t1.s", "t1.b", "t1.ts", "t1.sym"})
        positioned.emplace(c, no_output_position);
    return positioned;
}

TEST(PlanAggregations, RequestsPerTableWithTheirPositions) {
    const aggregation_case cases[] = {
        {"SELECT a, sum(x), count(s) FROM t1",
         false,
         {{"t1", {{"t1.a", 0}, {"sum(t1.x)", 1}, {"count(t1.s)", 2}}}}},
        {"SELECT first(ts), max(ts), count(b), distinct_count(sym) FROM t1",
         false,
         {{"t1",
           {{"first(t1.ts)", 0}, {"max(t1.ts)", 1}, {"count(t1.b)", 2}, {"distinct_count(t1.sym)", 3}}}}},
        // A repeated request keeps the position of its first entry.
        {"SELECT x + 1, a, x FROM t1", false, {{"t1", {{"t1.x", 0}, {"t1.a", 1}}}}},
        // An aggregation left unqualified over two tables is planned for each.
        {"SELECT sum(a) FROM t1, t2", false, {{"t1", {{"sum(t1.a)", 0}}}, {"t2", {{"sum(t2.a)", 0}}}}},
        {"SELECT a, count(x) FROM t1 IN RANGE(2020-01-01, +1d) GROUP BY a",
         false,
         {{"t1", {{"t1.a", 0}, {"count(t1.x)", 1}}}}},
        // Grouped over computed values: the nodes send the raw columns.
        {"SELECT a, sum(x * 2) FROM t1 GROUP BY a", true, {{"t1", {{"t1.a", 0}, {"t1.x", 1}}}}},
        {"SELECT sum(a) FROM t1, t2 IN RANGE(2020-01-01, +1d) RESTRICT TO first(a) GROUP BY 1h",
         true,
         {{"t1", {{"t1.a", 0}}}, {"t2", {{"t2.a", 0}}}}},
        // An ASOF join reads every column of the driving table: they count its rows at each time.
        {"SELECT sum(t1.a), max(t2.y) FROM t1 LEFT ASOF JOIN t2 IN RANGE(2020-01-01, +1d) GROUP BY 1h",
         true,
         {{"t1", every_t1_column({{"t1.a", 0}})}, {"t2", {{"t2.y", 1}}}}},
        // A PIVOT splits plain rows, and folds its aggregations over each value's rows after.
        {"SELECT a, x, max(x) FROM t1 PIVOT ON a", true, {{"t1", {{"t1.a", 0}, {"t1.x", 1}}}}},
        {"SELECT a, count(s) FROM t1 IN RANGE(2020-01-01, +1d) GROUP BY a, 1h PIVOT ON a",
         true,
         {{"t1", {{"t1.a", 0}, {"t1.s", 1}}}}},
        {"SELECT a, x FROM t1 PIVOT ON a", false, {{"t1", {{"t1.a", 0}, {"t1.x", 1}}}}},
        // A WHERE of the rows reads them too, and without a WHERE they are read all the same.
        {"SELECT y FROM t1 LEFT ASOF JOIN t2 WHERE t1.x > 1",
         false,
         {{"t1", every_t1_column()}, {"t2", {{"t2.y", 0}}}}},
        {"SELECT y FROM t1 LEFT ASOF JOIN t2 WHERE 1 = 1",
         false,
         {{"t1", every_t1_column()}, {"t2", {{"t2.y", 0}}}}},
        {"SELECT x FROM t2 RIGHT ASOF JOIN t1", false, {{"t1", every_t1_column({{"t1.x", 0}})}}},
        // A selection of no stored column reads each table's first column for its rows, all the
        // tables under one hidden position after the shown ones.
        {"SELECT $table FROM t1", false, {{"t1", {{"t1.a", 1}}}}},
        {"SELECT $table FROM t1, t2", false, {{"t1", {{"t1.a", 1}}}, {"t2", {{"t2.a", 1}}}}},
        {"SELECT $timestamp, $table, 7 FROM t2, t1", false, {{"t1", {{"t1.a", 3}}}, {"t2", {{"t2.a", 3}}}}},
    };
    for (const aggregation_case& c : cases) {
        aggregation_fixture f(c.text);
        EXPECT_EQ(plan_aggregations(f.select, f.context), MVL_SUCCESS)
            << c.text << ": " << (f.context.messages.empty() ? "" : f.context.messages.front());
        EXPECT_EQ(f.context.aggregate_locally, c.locally) << c.text;
        EXPECT_EQ(f.planned(), c.planned) << c.text;
    }
}

struct aggregation_refusal {
    const char* text;
    mvl_error_t status;
    std::string message;
};

TEST(PlanAggregations, RefusalsNameTheirRequest) {
    const aggregation_refusal cases[] = {
        {"SELECT min(s) FROM t1", MVL_E_INCOMPATIBLE_TYPE, "Unsupported aggregation: min(t1.s)."},
        {"SELECT sum(ts) FROM t1", MVL_E_INCOMPATIBLE_TYPE, "Unsupported aggregation: sum(t1.ts)."},
        {"SELECT adjacent_count(a) FROM t1, t2", MVL_E_NOT_IMPLEMENTED,
         "Unsupported adjacent_count aggregation across multiple tables."},
        // Folded on the client or not, the tables' rows make no one order.
        {"SELECT adjacent_count(a) FROM t1, t2 IN RANGE(2020-01-01, +1d) GROUP BY 1h", MVL_E_NOT_IMPLEMENTED,
         "Unsupported adjacent_count aggregation across multiple tables."},
        {"SELECT adjacent_count(a) FROM t1, t2 WHERE a > 1", MVL_E_NOT_IMPLEMENTED,
         "Unsupported adjacent_count aggregation across multiple tables."},
        {"SELECT sum(t1.a) FROM t1 LEFT ASOF JOIN t2", MVL_E_NOT_IMPLEMENTED,
         "ASOF joins are currently not supported with aggregations."},
        // The rows a PIVOT splits do not make aggregations over an ASOF join possible.
        {"SELECT t1.a, sum(t1.x) FROM t1 LEFT ASOF JOIN t2 PIVOT ON a", MVL_E_NOT_IMPLEMENTED,
         "ASOF joins are currently not supported with aggregations."},
        {"SELECT a, x FROM t1 IN RANGE(2020-01-01, +1d) GROUP BY a", MVL_E_INVALID_QUERY,
         "GROUP BY clause with duration expects an aggregation function applied to columns."},
        {"SELECT u.x FROM t1", MVL_E_ALIAS_NOT_FOUND,
         "Could not find table 'u' (looking for qualified column 'u.x')."},
        {"SELECT sum(y) FROM t1, t2", MVL_E_COLUMN_NOT_FOUND, "Could not find column 'y'."},
        {"SELECT a + 1 FROM t1 LEFT ASOF JOIN t2", MVL_E_INVALID_QUERY,
         "ASOF JOIN with unqualified columns does not work with complex expressions (see '(a+1)')"},
    };
    for (const aggregation_refusal& c : cases) {
        aggregation_fixture f(c.text);
        EXPECT_EQ(plan_aggregations(f.select, f.context), c.status) << c.text;
        EXPECT_EQ(f.context.messages, std::vector<std::string>{c.message}) << c.text;
    }
}

TEST(PlanAggregations, AdjacentCountOverOneTablePasses) {
    aggregation_fixture f("SELECT adjacent_count(a) FROM t1");
    ASSERT_EQ(plan_aggregations(f.select, f.context), MVL_SUCCESS);
    EXPECT_EQ(f.planned(), (planned_map{{"t1", {{"adjacent_count(t1.a)", 0}}}}));
}

}  // namespace
}  // namespace mvl::query
