// Column references over a statement's column map: per-table elements in table-name order
// whatever the map's hash order, qualified lookups, the reserved columns bound and unbound, and
// aggregated references merged across tables.
#include "query/evaluation/column_references.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "query/evaluation/expression_testing.h"
#include "query/execution/group_accumulator.h"
#include "query/execution/range_rows.h"
#include "query/tree/tree_printer.h"
#include "query/tree/tree_testing.h"

namespace mvl::query {
namespace {

std::vector<std::string> tables_of(const evaluated_value& value) {
    std::vector<std::string> out;
    for (const evaluated_column& e : value) out.emplace_back(e.table);
    return out;
}

// Tables whose names sort differently from the map's iteration order, so that an order taken
// from the map would show.
const std::vector<std::string> many_tables = {"t5", "t1", "t3", "t0", "t4", "t2", "t10", "t"};

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> map_order(const column_request_table& columns) {
    std::vector<std::string> out;
    for (const auto& [key, column] : columns) out.push_back(key.column.table);
    return out;
}

TEST(ColumnReferences, UnqualifiedReferenceGivesOneSharedElementPerTableByName) {
    testing::statement_inputs inputs;
    for (std::size_t i = 0; i < many_tables.size(); ++i)
        inputs.columns.emplace(testing::column_key(many_tables[i], "x"),
                               testing::int64_column({{1, static_cast<std::int64_t>(i)}}));
    // Same name under an aggregation, and another column: neither matches a plain x.
    inputs.columns.emplace(testing::column_key("t0", "x", aggregation_type::sum),
                           testing::aggregated_column(aggregation_type::sum, {}));
    inputs.columns.emplace(testing::column_key("t0", "y2"), testing::int64_column({}));
    ASSERT_NE(map_order(inputs.columns), sorted(map_order(inputs.columns)));

    const expression_outcome outcome = inputs.run(testing::eid("x"));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(tables_of(outcome.value()), sorted(many_tables));
    for (const evaluated_column& e : outcome.value()) {
        EXPECT_EQ(e.kind, evaluated_column_kind::column);
        // Shared with the map, not copied.
        EXPECT_EQ(e.column, inputs.columns.at(testing::column_key(std::string(e.table), "x"))) << e.table;
    }
}

TEST(ColumnReferences, QualifiedAndMissingReferences) {
    testing::statement_inputs inputs;
    const auto a = testing::int64_column({{1, 10}});
    const auto b = testing::int64_column({{1, 20}});
    inputs.columns.emplace(testing::column_key("A", "x"), a);
    inputs.columns.emplace(testing::column_key("B", "x"), b);
    {
        const expression_outcome two = inputs.run(testing::eid("x"));
        ASSERT_TRUE(two.has_value());
        ASSERT_EQ(two.value().size(), 2u);
        EXPECT_EQ(two.value()[0].table, "A");
        EXPECT_EQ(two.value()[0].column, a);
        EXPECT_EQ(two.value()[1].table, "B");
        EXPECT_EQ(two.value()[1].column, b);
    }
    {
        const expression_outcome qualified = inputs.run(testing::eid("B", "x"));
        ASSERT_TRUE(qualified.has_value());
        ASSERT_EQ(qualified.value().size(), 1u);
        EXPECT_EQ(qualified.value()[0].table, "B");
        EXPECT_EQ(qualified.value()[0].kind, evaluated_column_kind::column);
        EXPECT_EQ(qualified.value()[0].column, b);
    }
    {
        // Not an error: an element of no table and no column.
        const expression_outcome none = inputs.run(testing::eid("C", "x"));
        ASSERT_TRUE(none.has_value());
        ASSERT_EQ(none.value().size(), 1u);
        EXPECT_TRUE(none.value()[0].table.empty());
        EXPECT_EQ(none.value()[0].kind, evaluated_column_kind::column);
        EXPECT_FALSE(none.value()[0].column);
    }
    {
        const expression_outcome empty = inputs.run(testing::eid("y"));
        ASSERT_TRUE(empty.has_value());
        EXPECT_TRUE(empty.value().empty());
    }
    EXPECT_TRUE(inputs.environment.messages.empty());
}

TEST(ColumnReferences, UnknownReservedNamesFailWithAMessage) {
    for (const std::string name : {"$foo", "$Table", "$TIMESTAMP", "$"}) {
        testing::statement_inputs inputs;
        inputs.columns.emplace(testing::column_key("A", name), testing::int64_column({{1, 1}}));
        const expression_outcome outcome = inputs.run(testing::eid(name));
        EXPECT_FALSE(outcome.has_value()) << name;
        EXPECT_EQ(outcome.status(), MVL_E_RESERVED_ALIAS) << name;
        EXPECT_EQ(inputs.environment.messages,
                  std::vector<std::string>{"Got unknown reserved column '" + name + "'."});
    }
}

TEST(ColumnReferences, ReservedColumnsWithoutAPartnerArePlaceholders) {
    testing::statement_inputs inputs;
    inputs.columns.emplace(testing::column_key("A", "$timestamp"), testing::int64_column({{1, 1}}));
    const struct {
        const char* name;
        evaluated_column_kind kind;
    } rows[] = {{"$timestamp", evaluated_column_kind::reserved_timestamp},
                {"$table", evaluated_column_kind::reserved_table}};
    for (const auto& r : rows) {
        const expression_outcome outcome = inputs.run(testing::eid(r.name));
        ASSERT_TRUE(outcome.has_value()) << r.name;
        ASSERT_EQ(outcome.value().size(), 1u) << r.name;
        EXPECT_EQ(outcome.value()[0].kind, r.kind) << r.name;
        EXPECT_TRUE(outcome.value()[0].table.empty()) << r.name;
        EXPECT_FALSE(outcome.value()[0].column) << r.name;
    }
}

TEST(ColumnReferences, ReservedColumnsBindToTheCurrentElement) {
    testing::statement_inputs inputs;
    inputs.table_names.emplace("t", "a");
    const auto source = testing::int64_column({{5, 50}, {7, 70}});
    source->set_kind_word(3);
    const std::string t = "t";
    const std::string u = "u";
    const evaluated_column in_t{t, evaluated_column_kind::column, source};
    const evaluated_column in_u{u, evaluated_column_kind::column, source};

    const evaluated_value times =
        inputs.evaluator(&in_t).evaluate_expression_entry(testing::eid("$timestamp"));
    ASSERT_EQ(times.size(), 1u);
    EXPECT_EQ(times[0].table, "t");
    EXPECT_EQ(times[0].kind, evaluated_column_kind::column);
    ASSERT_TRUE(times[0].column);
    EXPECT_NE(times[0].column, source);
    EXPECT_EQ(times[0].column->type(), 3);
    EXPECT_EQ(times[0].column->kind_word(), 3);
    const auto& rows = times[0].column->rows<timestamp_rows>();
    const std::vector<mvl::timespec> expected{{5, 0}, {7, 0}};
    EXPECT_EQ(rows.times, expected);
    EXPECT_EQ(rows.values, expected);

    // "$table" shows the name the table-name map gives, else the table's own.
    const struct {
        const evaluated_column* current;
        const char* table;
        const char* shown;
    } named[] = {{&in_t, "t", "a"}, {&in_u, "u", "u"}};
    for (const auto& r : named) {
        const evaluated_value value =
            inputs.evaluator(r.current).evaluate_expression_entry(testing::eid("$table"));
        ASSERT_EQ(value.size(), 1u);
        EXPECT_EQ(value[0].table, r.table);
        EXPECT_EQ(value[0].kind, evaluated_column_kind::column);
        ASSERT_TRUE(value[0].column);
        EXPECT_EQ(value[0].column->type(), 5);
        EXPECT_EQ(value[0].column->kind_word(), 1);
        const auto& cells = value[0].column->rows<buffer_rows>();
        ASSERT_EQ(cells.values.size(), 1u);
        EXPECT_TRUE(cells.times[0].is_null());
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(cells.values[0]->data()), cells.values[0]->size()),
            r.shown);
    }
}

// A partner that found no column (a qualified reference to a missing table) has no times and no
// rows: it passes through as it is.
TEST(ColumnReferences, ReservedColumnsOverAPartnerWithoutColumnPassItThrough) {
    testing::statement_inputs inputs;
    const evaluated_column missing{std::string_view{}, evaluated_column_kind::column, nullptr};
    for (const char* name : {"$timestamp", "$table"}) {
        const evaluated_value value =
            inputs.evaluator(&missing).evaluate_expression_entry(testing::eid(name));
        ASSERT_EQ(value.size(), 1u) << name;
        EXPECT_EQ(value[0].kind, evaluated_column_kind::column) << name;
        EXPECT_TRUE(value[0].table.empty()) << name;
        EXPECT_FALSE(value[0].column) << name;
    }
}

TEST(ColumnReferences, CombineTableNames) {
    const struct {
        const char* left;
        const char* right;
        const char* combined;
    } rows[] = {{"", "B", "B"}, {"A", "", "A"}, {"A", "A", "A"}, {"A", "B", ""}, {"", "", ""}};
    for (const auto& r : rows)
        EXPECT_EQ(combine_table_names(r.left, r.right), r.combined) << r.left << "," << r.right;
}

TEST(ColumnReferences, AggregatedReferenceMergesOrListsTables) {
    testing::statement_inputs inputs;
    const mvl::timespec at{100, 0};
    const auto a = testing::aggregated_column(aggregation_type::sum, {{at, testing::int64_sum_state(3)}});
    const auto b = testing::aggregated_column(aggregation_type::sum, {{at, testing::int64_sum_state(4)}});
    inputs.columns.emplace(testing::column_key("B", "x", aggregation_type::sum), b);
    inputs.columns.emplace(testing::column_key("A", "x", aggregation_type::sum), a);
    const expression sum = testing::eagg(aggregation_type::sum, testing::eid("x"));
    {
        const expression_outcome merged = inputs.run(sum, true, false);
        ASSERT_TRUE(merged.has_value());
        ASSERT_EQ(merged.value().size(), 1u);
        EXPECT_TRUE(merged.value()[0].table.empty());
        EXPECT_EQ(merged.value()[0].kind, evaluated_column_kind::column);
        ASSERT_TRUE(merged.value()[0].column);
        EXPECT_EQ(testing::int64_values(*merged.value()[0].column), std::vector<std::int64_t>{7});
    }
    {
        const expression_outcome listed = inputs.run(sum, false, false);
        ASSERT_TRUE(listed.has_value());
        EXPECT_EQ(tables_of(listed.value()), (std::vector<std::string>{"A", "B"}));
        EXPECT_EQ(listed.value()[0].column, a);
        EXPECT_EQ(listed.value()[1].column, b);
    }
    // The map's columns are untouched by the merge.
    EXPECT_EQ(testing::int64_values(*a), std::vector<std::int64_t>{3});
    EXPECT_EQ(a->state_store().size(), 1u);
    EXPECT_EQ(testing::int64_values(*b), std::vector<std::int64_t>{4});
}

TEST(ColumnReferences, MergeWithOneTableHoldingStatesCopiesItsColumn) {
    testing::statement_inputs inputs;
    const auto a = testing::aggregated_column(aggregation_type::sum, {{{1, 0}, testing::int64_sum_state(3)}});
    inputs.columns.emplace(testing::column_key("A", "x", aggregation_type::sum), a);
    inputs.columns.emplace(testing::column_key("B", "x", aggregation_type::sum),
                           testing::aggregated_column(aggregation_type::sum, {}));
    const expression_outcome merged =
        inputs.run(testing::eagg(aggregation_type::sum, testing::eid("x")), true);
    ASSERT_TRUE(merged.has_value());
    ASSERT_EQ(merged.value().size(), 1u);
    EXPECT_EQ(merged.value()[0].table, "A");
    ASSERT_TRUE(merged.value()[0].column);
    EXPECT_NE(merged.value()[0].column, a);
    EXPECT_EQ(testing::int64_values(*merged.value()[0].column), std::vector<std::int64_t>{3});
    EXPECT_EQ(merged.value()[0].column->state_store().size(), 1u);
    // No table with states: nothing to show.
    const expression_outcome none = inputs.run(testing::eagg(aggregation_type::sum, testing::eid("z")), true);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none.value().empty());
}

// Over several FROM tables an aggregation one table alone fed is still of them all (no table's
// name), without GROUP BY (a row of its own) as merged by time (a bucket only one table's rows
// reached); over one FROM table it keeps the name of the table that fed it.
TEST(ColumnReferences, OverSeveralTablesAMergeOneTableFedIsOfNoTable) {
    struct from_case {
        std::vector<std::string> from;
        bool by_timestamp;
        std::string table;
    };
    const from_case cases[] = {
        {{"A", "B"}, false, ""}, {{"A", "B"}, true, ""}, {{"A"}, true, "A"},
        {{"A"}, false, "A"},     {{}, false, "A"},
    };
    for (const from_case& c : cases) {
        SCOPED_TRACE(fmt::format("{} tables, by time: {}", c.from.size(), c.by_timestamp));
        testing::statement_inputs inputs;
        std::set<named_table> tables;
        for (const std::string& t : c.from) insert_table_name(tables, api::entry_key(t));
        if (!c.from.empty()) inputs.environment.tables = &tables;
        inputs.columns.emplace(
            testing::column_key("A", "x", aggregation_type::sum),
            testing::aggregated_column(aggregation_type::sum, {{{1, 0}, testing::int64_sum_state(3)}}));
        inputs.columns.emplace(testing::column_key("B", "x", aggregation_type::sum),
                               testing::aggregated_column(aggregation_type::sum, {}));
        const expression_outcome merged =
            inputs.run(testing::eagg(aggregation_type::sum, testing::eid("x")), true, c.by_timestamp);
        ASSERT_TRUE(merged.has_value());
        ASSERT_EQ(merged.value().size(), 1u);
        EXPECT_EQ(merged.value()[0].table, c.table);
        ASSERT_TRUE(merged.value()[0].column);
        EXPECT_EQ(testing::int64_values(*merged.value()[0].column), std::vector<std::int64_t>{3});
    }
}

// first() keeps the left of two points at the same time: folded in table-name order, the
// merged value is the one of the table whose name sorts first, wherever the map holds it.
TEST(ColumnReferences, MergedAggregatesFoldInTableNameOrder) {
    testing::statement_inputs inputs;
    const mvl::timespec at{100, 0};
    for (std::size_t i = 0; i < many_tables.size(); ++i)
        inputs.columns.emplace(
            testing::column_key(many_tables[i], "x", aggregation_type::first),
            testing::aggregated_column(aggregation_type::first,
                                       {{at, int64_point{at, static_cast<std::int64_t>(i), 1}}}));
    ASSERT_NE(map_order(inputs.columns).front(), sorted(many_tables).front());
    const expression_outcome merged =
        inputs.run(testing::eagg(aggregation_type::first, testing::eid("x")), true, true);
    ASSERT_TRUE(merged.has_value());
    ASSERT_EQ(merged.value().size(), 1u);
    ASSERT_TRUE(merged.value()[0].column);
    // "t" sorts first and holds the value 7.
    EXPECT_EQ(testing::int64_values(*merged.value()[0].column), std::vector<std::int64_t>{7});
}

TEST(ColumnReferences, MergeByTimestampKeepsDistinctTimesApart) {
    const auto first = testing::aggregated_column(
        aggregation_type::sum,
        {{{1, 0}, testing::int64_sum_state(1)}, {{3, 0}, testing::int64_sum_state(3)}});
    const auto second = testing::aggregated_column(
        aggregation_type::sum,
        {{{2, 0}, testing::int64_sum_state(20)}, {{3, 0}, testing::int64_sum_state(30)}});
    const auto by_time = merge_aggregated_columns(*first, *second, true);
    EXPECT_EQ(testing::int64_values(*by_time), (std::vector<std::int64_t>{1, 20, 33}));
    const std::vector<mvl::timespec> times{{1, 0}, {2, 0}, {3, 0}};
    EXPECT_EQ(by_time->rows<int64_rows>().times, times);
    EXPECT_EQ(by_time->aggregation(), aggregation_type::sum);
    // Paired by position: 1 + 20 and 3 + 30, at the merged states' own (null) time.
    const auto by_position = merge_aggregated_columns(*first, *second, false);
    EXPECT_EQ(testing::int64_values(*by_position), (std::vector<std::int64_t>{21, 33}));
    // A column without state rows leaves the other's rows as they are.
    const auto with_empty =
        testing::aggregated_column(aggregation_type::sum, {{{1, 0}, testing::int64_sum_state(1)}});
    const auto empty_side = std::make_shared<timestamped_column>(3);
    empty_side->set_aggregation(aggregation_type::sum);
    EXPECT_EQ(testing::int64_values(*merge_aggregated_columns(*empty_side, *with_empty, true)),
              std::vector<std::int64_t>{1});
}

// Without GROUP BY over two ranges every table's column holds one row per range, a range without
// a value as a null row at the null time ahead of the points: min(x) and first(x) over the tables
// are the fold of each range's points, each a row of its range, whichever ranges a table left
// without a value. Paired in row order, t2's empty second range met t0's first.
TEST(ColumnReferences, SeveralRangesMergeTheTablesRangeByRange) {
    const std::vector<time::interval> ranges = {{{20, 0}, {24, 0}}, {{25, 0}, {28, 0}}};
    using point = std::optional<std::pair<std::int64_t, std::int64_t>>;  // second, value
    const struct {
        const char* name;
        std::vector<std::vector<point>> tables;  // per table, per range
    } cases[] = {
        {"the last table's second range empty",
         {{{{21, 9}}, {{26, -3}}}, {{{22, 7}}, {{27, 1}}}, {{{23, 5}}, std::nullopt}}},
        {"a first range empty", {{std::nullopt, {{26, -3}}}, {{{22, 7}}, {{25, 4}}}}},
        {"both ranges of one table empty", {{{{21, 9}}, std::nullopt}, {std::nullopt, std::nullopt}}},
        {"a range empty in every table", {{{{21, 9}}, std::nullopt}, {{{22, 3}}, std::nullopt}}},
    };
    for (const aggregation_type code : {aggregation_type::min, aggregation_type::first})
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            testing::statement_inputs inputs;
            inputs.environment.time_ranges = &ranges;
            std::vector<point> want(ranges.size());
            for (std::size_t t = 0; t < c.tables.size(); ++t) {
                auto column = std::make_shared<timestamped_column>(3);
                std::vector<aggregation_state> states;
                for (std::size_t k = 0; k < ranges.size(); ++k) {
                    const point& p = c.tables[t][k];
                    states.push_back(p ? aggregation_state{int64_point{{p->first, 0}, p->second, 1}}
                                       : aggregation_state{});
                    // The tables' points never share a second: first is the earliest.
                    if (p && (!want[k] || (code == aggregation_type::min ? p->second < want[k]->second
                                                                         : p->first < want[k]->first)))
                        want[k] = p;
                }
                append_range_rows(*column, code, states);
                inputs.columns.emplace(testing::column_key(fmt::format("t{}", t), "x", code), column);
            }
            const expression_outcome merged = inputs.run(testing::eagg(code, testing::eid("x")), true);
            ASSERT_TRUE(merged.has_value());
            ASSERT_EQ(merged.value().size(), 1u);
            ASSERT_TRUE(merged.value()[0].column);
            // Per range, the value of its row (none for a null row).
            const timestamped_column& out = *merged.value()[0].column;
            ASSERT_EQ(out.row_ranges().size(), ranges.size());
            std::vector<std::optional<std::int64_t>> got(ranges.size());
            for (std::size_t n = 0; n < out.size(); ++n)
                if (const auto* v = std::get_if<int64_point>(&out.state_store()[n].second))
                    got.at(out.row_ranges()[n]) = v->value;
            std::vector<std::optional<std::int64_t>> wanted;
            for (const point& v : want)
                wanted.push_back(v ? std::optional<std::int64_t>(v->second) : std::nullopt);
            EXPECT_EQ(got, wanted) << static_cast<int>(code);
            EXPECT_EQ(out.size(), ranges.size());
        }
}

// Grouped by a duration over two tables, sum(x) - sum(A.x): at a bucket only B fed, A's side is a
// null row (so the difference is null, not B's sum against nothing); A's aggregation kept apart
// under "$multitables" as "A.x" is what sum(A.x) reads when A has no column of its own, and the
// merge of sum(x) does not fold it in. The map's columns do not change; without a merge by time
// the pair is as before.
TEST(ColumnReferences, ATablesAggregationBesideTheMergedOneIsNullAtBucketsOnlyOthersFed) {
    const mvl::timespec both{3600, 0}, only_b{7200, 0};
    const std::int64_t null = std::numeric_limits<std::int64_t>::min();
    column_request_key apart = testing::column_key("$multitables", "A.x", aggregation_type::sum);
    apart.column.table_id = multitables_table().table_id;
    const auto a = testing::aggregated_column(aggregation_type::sum, {{both, testing::int64_sum_state(3)}});
    const auto b = testing::aggregated_column(
        aggregation_type::sum, {{both, testing::int64_sum_state(4)}, {only_b, testing::int64_sum_state(5)}});
    const expression of_a = testing::eagg(aggregation_type::sum, testing::eid("A", "x"));
    const expression difference =
        testing::ebin<minus>(testing::eagg(aggregation_type::sum, testing::eid("x")), of_a);
    struct map_case {
        const char* name;
        bool own_column;  // A's column under A, else kept apart
        std::vector<std::int64_t> difference;
    };
    const map_case cases[] = {{"A's own column", true, {7 - 3, null}}, {"kept apart", false, {4 - 3, null}}};
    for (const map_case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::statement_inputs inputs;
        inputs.columns.emplace(c.own_column ? testing::column_key("A", "x", aggregation_type::sum) : apart,
                               a);
        inputs.columns.emplace(testing::column_key("B", "x", aggregation_type::sum), b);
        const expression_outcome read = inputs.run(of_a, true, true);
        ASSERT_TRUE(read.has_value());
        ASSERT_EQ(read.value().size(), 1u);
        EXPECT_EQ(read.value()[0].column, a);

        const expression_outcome d = inputs.run(difference, true, true);
        ASSERT_TRUE(d.has_value());
        ASSERT_EQ(d.value().size(), 1u);
        ASSERT_TRUE(d.value()[0].column);
        EXPECT_EQ(testing::int64_values(*d.value()[0].column), c.difference);
        EXPECT_EQ(d.value()[0].column->rows<int64_rows>().times, (std::vector<mvl::timespec>{both, only_b}));
        EXPECT_EQ(testing::int64_values(*a), std::vector<std::int64_t>{3});
        EXPECT_EQ(a->state_store().size(), 1u);
    }
    // Not merged by time, A's column read apart is not looked for.
    testing::statement_inputs inputs;
    inputs.columns.emplace(apart, a);
    const expression_outcome unmerged = inputs.run(of_a, true, false);
    ASSERT_TRUE(unmerged.has_value());
    ASSERT_EQ(unmerged.value().size(), 1u);
    EXPECT_FALSE(unmerged.value()[0].column);
}

// Merged by time over two tables, an aggregation no row fed (its column holds no state, as over a
// range without that table's rows) is a null cell at each bucket of the aggregation beside it,
// read unqualified (the name its operand was stored under) as written with its table: not an
// empty value, which leaves the item no row.
TEST(ColumnReferences, AnAggregationNoRowFedIsNullBesideOneFedWhetherReadWithItsTableOrNot) {
    const mvl::timespec first{3600, 0}, second{7200, 0};
    const std::int64_t null = std::numeric_limits<std::int64_t>::min();
    testing::statement_inputs inputs;
    const auto fed = testing::aggregated_column(
        aggregation_type::sum, {{first, testing::int64_sum_state(3)}, {second, testing::int64_sum_state(5)}});
    const auto unfed = testing::aggregated_column(aggregation_type::sum, {});
    inputs.columns.emplace(testing::column_key("A", "x", aggregation_type::sum), fed);
    inputs.columns.emplace(testing::column_key("B", "y", aggregation_type::sum), unfed);
    const expression reads[] = {testing::eid("y"), testing::eid("B", "y")};
    for (const expression& y : reads) {
        SCOPED_TRACE(to_string(y, true));
        const expression_outcome alone = inputs.run(testing::eagg(aggregation_type::sum, y), true, true);
        ASSERT_TRUE(alone.has_value());
        ASSERT_EQ(alone.value().size(), 1u);
        EXPECT_EQ(alone.value()[0].column, unfed);
        const expression_outcome d =
            inputs.run(testing::ebin<minus>(testing::eagg(aggregation_type::sum, testing::eid("x")),
                                            testing::eagg(aggregation_type::sum, y)),
                       true, true);
        ASSERT_TRUE(d.has_value());
        ASSERT_EQ(d.value().size(), 1u);
        ASSERT_TRUE(d.value()[0].column);
        EXPECT_EQ(testing::int64_values(*d.value()[0].column), (std::vector<std::int64_t>{null, null}));
        EXPECT_EQ(d.value()[0].column->rows<int64_rows>().times, (std::vector<mvl::timespec>{first, second}));
    }
    EXPECT_TRUE(unfed->state_store().empty());
}

// Each table's sample variance (or its root) state folded from its own values, one row of the
// column at time 5 s, merged table after table: the result is the one over every table's values,
// also where a table holds one value (no sample moment of its own) or none.
TEST(ColumnReferences, SampleMomentsMergeTheStatesOfEveryTable) {
    const struct {
        const char* name;
        std::vector<std::vector<double>> tables;
    } cases[] = {
        {"two values beside one", {{13.5, 1.5}, {7.5}}},
        {"one value beside two", {{7.5}, {13.5, 1.5}}},
        {"one value a table", {{4.0}, {-6.0}, {9.5}}},
        {"one value, none, one", {{2.0}, {}, {5.0}}},
        {"several values a table", {{1.0, 2.5, -4.0}, {8.0, 0.5}, {3.0, 3.0}}},
    };
    const mvl::timespec at{5, 0};
    for (const aggregation_type code : {aggregation_type::sample_variance, aggregation_type::sample_stddev})
        for (const bool by_time : {true, false})
            for (const auto& c : cases) {
                SCOPED_TRACE(fmt::format("{}, {}", c.name, by_time ? "by time" : "by position"));
                std::vector<double> all;
                std::shared_ptr<timestamped_column> merged;
                for (const std::vector<double>& values : c.tables) {
                    second_moments state;
                    for (const double v : values) {
                        ++state.count;
                        state.sums[0] += v;
                        state.sums[1] += v * v;
                        all.push_back(v);
                    }
                    std::vector<std::pair<mvl::timespec, aggregation_state>> rows;
                    if (!values.empty()) rows.emplace_back(at, state);
                    const auto column = testing::aggregated_column(code, rows);
                    // Alone, one value has no sample moment: no row.
                    EXPECT_EQ(column->size(), values.size() > 1 ? 1u : 0u);
                    merged = merged ? merge_aggregated_columns(*merged, *column, by_time) : column;
                }
                double mean = 0;
                for (const double v : all) mean += v;
                mean /= static_cast<double>(all.size());
                double squares = 0;
                for (const double v : all) squares += (v - mean) * (v - mean);
                const double variance = squares / static_cast<double>(all.size() - 1);
                const double want = code == aggregation_type::sample_stddev ? std::sqrt(variance) : variance;
                ASSERT_EQ(merged->size(), 1u);
                const mvl_query_cell_t cell = merged->cell_at(0);
                ASSERT_EQ(cell.type, MVL_QUERY_CELL_DOUBLE);
                EXPECT_NEAR(cell.value.double_value, want, 1e-9 * std::max(1.0, want));
            }
}

}  // namespace
}  // namespace mvl::query
