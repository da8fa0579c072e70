// The per-table evaluation of the selected entries: columns filed under their tables in entry
// order, the first failure ending the step, and the two merge flags drawn from the GROUP BY.
#include "query/shaping/select_item_evaluation.h"

#include <gtest/gtest.h>

#include <limits>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "query/evaluation/expression_testing.h"
#include "query/execution/range_rows.h"
#include "query/shaping/result_rows_testing.h"
#include "query/shaping/result_table_builders.h"
#include "query/tree/small_stack_testing.h"
#include "query/tree/tree_testing.h"

namespace mvl::query {
namespace {

std::vector<std::string> keys_of(const evaluated_tables& tables) {
    std::vector<std::string> out;
    for (const auto& [name, items] : tables) out.push_back(name);
    return out;
}

select_outcome evaluate(testing::statement_inputs& inputs, const std::list<selected_entry>& entries,
                        const group_by_shape& group_by = {}, bool group_by_table = false) {
    return evaluate_per_table(inputs.environment, nullptr, inputs.columns, inputs.table_names, entries,
                              group_by, group_by_table);
}

TEST(SelectItemEvaluation, EntriesAreFiledUnderTheirTablesInEntryOrder) {
    testing::statement_inputs inputs;
    const auto a_in_a = testing::int64_column({{1, 10}});
    const auto a_in_ab = testing::int64_column({{1, 20}});
    inputs.columns.emplace(testing::column_key("AB", "a"), a_in_ab);
    inputs.columns.emplace(testing::column_key("A", "a"), a_in_a);
    const std::list<selected_entry> entries = {
        {"a", testing::eid("a"), 0, false},
        {"one", testing::eint(1), 1, false},
        {"missing", testing::eid("C", "a"), 2, false},
        {"nothing", testing::eid("zz"), 3, false},
        {"kept", testing::eid("a"), 4, true},
    };
    const select_outcome outcome = evaluate(inputs, entries);
    ASSERT_TRUE(outcome.has_value()) << std::hex << outcome.status();
    // Elements without a column (C.a) and empty values (zz) file nothing; the literal goes with each
    // table's rows, after the entries of its own.
    EXPECT_EQ(keys_of(outcome.value()), (std::vector<std::string>{"A", "AB"}));
    const struct {
        const char* table;
        std::shared_ptr<timestamped_column> column;
    } rows[] = {{"A", a_in_a}, {"AB", a_in_ab}};
    for (const auto& r : rows) {
        const auto& items = outcome.value().at(r.table);
        ASSERT_EQ(items.size(), 3u) << r.table;
        EXPECT_EQ(items[0].name, "a");
        EXPECT_EQ(items[0].position, 0u);
        EXPECT_FALSE(items[0].hidden);
        EXPECT_EQ(items[0].column, r.column);
        ASSERT_EQ(items[0].expression.index(), expression_index::identifier);
        EXPECT_EQ(std::get<identifier>(items[0].expression).column, "a");
        EXPECT_EQ(items[1].name, "kept");
        EXPECT_EQ(items[1].position, 4u);
        EXPECT_TRUE(items[1].hidden);
        EXPECT_EQ(items[1].column, r.column);
        EXPECT_EQ(items[2].name, "one");
        EXPECT_EQ(items[2].position, 1u);
        ASSERT_TRUE(items[2].column);
        EXPECT_EQ(testing::int64_values(*items[2].column), std::vector<std::int64_t>{1});
        EXPECT_EQ(items[2].column->rows<int64_rows>().times, r.column->rows<int64_rows>().times);
    }
}

// Entries that print alike at one position give one column a table: a second would be a second
// row for each row. Other tables at that position, and other positions, keep theirs.
TEST(SelectItemEvaluation, AnEntryPrintingLikeAnEarlierOneAtItsPositionIsEvaluatedOnce) {
    testing::statement_inputs inputs;
    inputs.columns.emplace(testing::column_key("A", "a"), testing::int64_column({{1, 10}, {2, 20}}));
    inputs.columns.emplace(testing::column_key("AB", "a"), testing::int64_column({{1, 30}}));
    const struct {
        const char* what;
        std::list<selected_entry> entries;
        std::vector<std::pair<std::string, std::vector<std::uint32_t>>> positions;  // per table
    } cases[] = {
        {"A.a twice",
         {{"", testing::eid("A", "a"), 0, false}, {"", testing::eid("A", "a"), 0, false}},
         {{"A", {0}}}},
        {"a twice over both tables",
         {{"", testing::eid("a"), 0, false}, {"", testing::eid("a"), 0, false}},
         {{"A", {0}}, {"AB", {0}}}},
        {"A.a and AB.a sharing a position",
         {{"", testing::eid("A", "a"), 0, false}, {"", testing::eid("AB", "a"), 0, false}},
         {{"A", {0}}, {"AB", {0}}}},
        {"A.a at two positions",
         {{"", testing::eid("A", "a"), 0, false}, {"", testing::eid("A", "a"), 1, false}},
         {{"A", {0, 1}}}},
    };
    for (const auto& c : cases) {
        const select_outcome outcome = evaluate(inputs, c.entries);
        ASSERT_TRUE(outcome.has_value()) << c.what << std::hex << outcome.status();
        std::vector<std::pair<std::string, std::vector<std::uint32_t>>> got;
        for (const auto& [table, items] : outcome.value()) {
            got.push_back({table, {}});
            for (const evaluated_item& item : items) got.back().second.push_back(item.position.value());
        }
        EXPECT_EQ(got, c.positions) << c.what;
    }
}

// A literal beside rows takes one row per row; without a table it stays one row.
TEST(SelectItemEvaluation, ALiteralIsSpreadOverTheRowsOfEachTable) {
    testing::statement_inputs inputs;
    inputs.columns.emplace(testing::column_key("A", "a"), testing::int64_column({{1, 10}, {2, 20}, {2, 30}}));
    const std::list<selected_entry> beside = {{"one", testing::eint(1), 0, false},
                                              {"a", testing::eid("a"), 1, false}};
    const select_outcome spread = evaluate(inputs, beside);
    ASSERT_TRUE(spread.has_value()) << std::hex << spread.status();
    ASSERT_EQ(keys_of(spread.value()), (std::vector<std::string>{"A"}));
    const auto& items = spread.value().at("A");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].name, "one");
    EXPECT_EQ(testing::int64_values(*items[1].column), (std::vector<std::int64_t>{1, 1, 1}));
    EXPECT_EQ(items[1].column->rows<int64_rows>().times, items[0].column->rows<int64_rows>().times);

    const std::list<selected_entry> alone = {{"one", testing::eint(1), 0, false}};
    const select_outcome kept = evaluate(inputs, alone);
    ASSERT_TRUE(kept.has_value());
    ASSERT_EQ(keys_of(kept.value()), (std::vector<std::string>{""}));
    EXPECT_EQ(testing::int64_values(*kept.value().at("")[0].column), std::vector<std::int64_t>{1});
}

TEST(SelectItemEvaluation, FirstFailingEntryEndsTheStep) {
    testing::statement_inputs inputs;
    inputs.columns.emplace(testing::column_key("A", "a"), testing::int64_column({{1, 10}}));
    const struct {
        const char* what;
        std::list<selected_entry> entries;
        mvl_error_t status;
    } rows[] = {
        {"reserved after a good entry",
         {{"a", testing::eid("a"), 0, false}, {"f", testing::eid("$foo"), 1, false}},
         MVL_E_RESERVED_ALIAS},
        {"failing node before a reserved name",
         {{"p", testing::ebin<plus>(testing::eid("a"), expression(std::string("s"))), 0, false},
          {"f", testing::eid("$foo"), 1, false}},
         MVL_E_INCOMPATIBLE_TYPE},
    };
    for (const auto& r : rows) {
        inputs.environment.messages.clear();
        const select_outcome outcome = evaluate(inputs, r.entries);
        EXPECT_FALSE(outcome.has_value()) << r.what;
        EXPECT_EQ(outcome.status(), r.status) << r.what;
    }
    // The failing node (an int64 plus a string) stopped the step before "$foo" was looked at: the
    // one message names the node's item.
    EXPECT_EQ(inputs.environment.messages,
              std::vector<std::string>{"the types in '(a+'s')' do not go together"});

    const select_outcome none = evaluate(inputs, {});
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none.value().empty());
}

// sum(x)'s states of A at 1 s (3) and of B at 2 s (4).
void add_sums_of_x_in_a_and_b(testing::statement_inputs& inputs) {
    inputs.columns.emplace(
        testing::column_key("A", "x", aggregation_type::sum),
        testing::aggregated_column(aggregation_type::sum, {{{1, 0}, testing::int64_sum_state(3)}}));
    inputs.columns.emplace(
        testing::column_key("B", "x", aggregation_type::sum),
        testing::aggregated_column(aggregation_type::sum, {{{2, 0}, testing::int64_sum_state(4)}}));
}

// sum(x) over A and B, states at 1 s and 2 s: merged into one column unless the GROUP BY has
// columns or groups by "$table"; a GROUP BY duration pairs the merged rows by time.
TEST(SelectItemEvaluation, GroupByDecidesHowAggregatesOfSeveralTablesMerge) {
    testing::statement_inputs inputs;
    add_sums_of_x_in_a_and_b(inputs);
    const std::list<selected_entry> entries = {
        {"s", testing::eagg(aggregation_type::sum, testing::eid("x")), 0, false}};
    group_by_shape hourly;
    hourly.seconds = 3600;
    group_by_shape by_column;
    by_column.columns = 1;
    const struct {
        const char* what;
        group_by_shape group_by;
        bool by_table;
        std::vector<std::string> tables;
        std::vector<std::int64_t> first_values;
    } rows[] = {
        {"no GROUP BY: paired by position", {}, false, {"$multitables"}, {7}},
        {"GROUP BY duration: paired by time", hourly, false, {"$multitables"}, {3, 4}},
        {"GROUP BY a column", by_column, false, {"A", "B"}, {3}},
        {"GROUP BY $table", {}, true, {"A", "B"}, {3}},
    };
    for (const auto& r : rows) {
        const select_outcome outcome = evaluate(inputs, entries, r.group_by, r.by_table);
        ASSERT_TRUE(outcome.has_value()) << r.what;
        EXPECT_EQ(keys_of(outcome.value()), r.tables) << r.what;
        const auto& items = outcome.value().begin()->second;
        ASSERT_EQ(items.size(), 1u) << r.what;
        EXPECT_EQ(testing::int64_values(*items[0].column), r.first_values) << r.what;
    }
}

// A filed column as the cases show it: its table, name, rows' seconds, values and ranges (none
// for rows of no range).
struct shown {
    std::string table;
    std::string name;
    std::vector<std::int64_t> seconds;
    std::vector<std::int64_t> values;
    std::vector<std::uint32_t> ranges = {};
};

void expect_filed(testing::statement_inputs& inputs, const char* what,
                  const std::list<selected_entry>& entries, const std::vector<shown>& filed) {
    const select_outcome outcome = evaluate(inputs, entries);
    ASSERT_TRUE(outcome.has_value()) << what << std::hex << outcome.status();
    std::vector<shown> got;
    for (const auto& [table, items] : outcome.value())
        for (const evaluated_item& item : items) {
            shown s{table, item.name, {}, testing::int64_values(*item.column), item.column->row_ranges()};
            for (const mvl::timespec& t : item.column->rows<int64_rows>().times)
                s.seconds.push_back(t.seconds);
            got.push_back(std::move(s));
        }
    ASSERT_EQ(got.size(), filed.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].table, filed[i].table) << what << " " << i;
        EXPECT_EQ(got[i].name, filed[i].name) << what << " " << i;
        EXPECT_EQ(got[i].seconds, filed[i].seconds) << what << " " << got[i].name;
        EXPECT_EQ(got[i].values, filed[i].values) << what << " " << got[i].name;
        EXPECT_EQ(got[i].ranges, filed[i].ranges) << what << " " << got[i].name;
    }
}

// The two tables both tests below read: x in A at 1 s and 3 s and in B at 2 s and 4 s, A's first(y)
// of 5 at 1 s, A's z at 1 s and 3 s; and the aggregations over them.
struct two_tables {
    testing::statement_inputs inputs;
    expression x = testing::eid("x");
    expression last_of_x = testing::eagg(aggregation_type::last, testing::ebin<plus>(x, testing::eint(1)));
    expression sum_of_x = testing::eagg(aggregation_type::sum, testing::ebin<plus>(x, testing::eint(1)));
    expression first_of_x = testing::eagg(aggregation_type::first, testing::ebin<times>(x, testing::eint(2)));
    expression first_of_y = testing::eagg(aggregation_type::first, testing::eid("y"));

    two_tables() {
        inputs.columns.emplace(testing::column_key("A", "x"), testing::int64_column({{1, 10}, {3, 30}}));
        inputs.columns.emplace(testing::column_key("B", "x"), testing::int64_column({{2, 20}, {4, 40}}));
        inputs.columns.emplace(
            testing::column_key("A", "y", aggregation_type::first),
            testing::aggregated_column(aggregation_type::first, {{{1, 0}, int64_point{{1, 0}, 5, 1}}}));
        inputs.columns.emplace(testing::column_key("A", "z"), testing::int64_column({{1, 1}, {3, 3}}));
    }
};

// Without GROUP BY each aggregation stands at its own time whichever tables fed it: one of a
// computed operand over A and B beside one that A alone holds, or beside one over both, shares
// no row with it; every aggregation goes under "$multitables", as over one table under it, and a
// literal goes with the first of them. One table's own aggregations keep their table.
TEST(SelectItemEvaluation, AggregationsOfSeveralTablesStandAtTheirOwnTimes) {
    two_tables t;
    auto& [inputs, x, last_of_x, sum_of_x, first_of_x, first_of_y] = t;
    const auto last_of_z =
        testing::eagg(aggregation_type::last, testing::ebin<plus>(testing::eid("z"), testing::eint(1)));
    const mvl::timespec null = mvl::timespec::null();
    const struct {
        const char* what;
        std::list<selected_entry> entries;
        std::vector<shown> filed;
    } cases[] = {
        {"a selection over both beside one of A",
         {{"l", last_of_x, 0, false}, {"f", first_of_y, 1, false}},
         {{"$multitables", "l", {4}, {41}}, {"$multitables", "f", {1}, {5}}}},
        {"a sum over both beside one of A",
         {{"s", sum_of_x, 0, false}, {"f", first_of_y, 1, false}},
         {{"$multitables", "s", {null.seconds}, {104}}, {"$multitables", "f", {1}, {5}}}},
        {"two over both",
         {{"l", last_of_x, 0, false}, {"x", first_of_x, 1, false}},
         {{"$multitables", "l", {4}, {41}}, {"$multitables", "x", {1}, {20}}}},
        {"a literal beside",
         {{"seven", testing::eint(7), 0, false}, {"l", last_of_x, 1, false}, {"f", first_of_y, 2, false}},
         {{"$multitables", "l", {4}, {41}},
          {"$multitables", "f", {1}, {5}},
          {"$multitables", "seven", {4}, {7}}}},
        {"A's alone",
         {{"z", last_of_z, 0, false}, {"f", first_of_y, 1, false}},
         {{"A", "z", {3}, {4}}, {"A", "f", {1}, {5}}}},
    };
    for (const auto& c : cases) expect_filed(inputs, c.what, c.entries, c.filed);
}

// Beside A's and B's own rows (x at 1 s and 3 s in A, 2 s and 4 s in B) an aggregation of one
// value shares the row at its time, as over one table: it joins the table holding that row, or
// "$multitables" when none does, with those at the null time. A literal goes with the first item
// with rows: on each table's own rows, or on that aggregation's row alone.
TEST(SelectItemEvaluation, AggregationsBesideTablesRowsJoinTheTableHoldingTheirTime) {
    two_tables t;
    auto& [inputs, x, last_of_x, sum_of_x, first_of_x, first_of_y] = t;
    inputs.columns.emplace(
        testing::column_key("A", "w", aggregation_type::sum),
        testing::aggregated_column(aggregation_type::sum,
                                   {{mvl::timespec::null(), testing::int64_sum_state(6)}}));
    const auto sum_of_w = testing::eagg(aggregation_type::sum, testing::eid("w"));
    const std::int64_t null = mvl::timespec::null().seconds;
    const shown a_rows{"A", "x", {1, 3}, {10, 30}};
    const shown b_rows{"B", "x", {2, 4}, {20, 40}};
    const struct {
        const char* what;
        std::list<selected_entry> entries;
        std::vector<shown> filed;
    } cases[] = {
        {"merged ones at a row of each table and at the null time",
         {{"x", x, 0, false},
          {"l", last_of_x, 1, false},
          {"f", first_of_x, 2, false},
          {"s", sum_of_x, 3, false}},
         {{"$multitables", "s", {null}, {104}},
          a_rows,
          {"A", "f", {1}, {20}},
          b_rows,
          {"B", "l", {4}, {41}}}},
        {"one A alone fed beside a merged one",
         {{"x", x, 0, false}, {"f", first_of_y, 1, false}, {"l", last_of_x, 2, false}},
         {a_rows, {"A", "f", {1}, {5}}, b_rows, {"B", "l", {4}, {41}}}},
        {"one A alone fed at the null time beside a merged one",
         {{"x", x, 0, false}, {"w", sum_of_w, 1, false}, {"s", sum_of_x, 2, false}},
         {{"$multitables", "w", {null}, {6}}, {"$multitables", "s", {null}, {104}}, a_rows, b_rows}},
        {"no table's rows at its time",
         {{"z", testing::eid("z"), 0, false}, {"l", last_of_x, 1, false}},
         {{"$multitables", "l", {4}, {41}}, {"A", "z", {1, 3}, {1, 3}}}},
        {"a literal after a table's rows",
         {{"x", x, 0, false}, {"s", sum_of_x, 1, false}, {"seven", testing::eint(7), 2, false}},
         {{"$multitables", "s", {null}, {104}},
          a_rows,
          {"A", "seven", {1, 3}, {7, 7}},
          b_rows,
          {"B", "seven", {2, 4}, {7, 7}}}},
        {"a literal after an aggregation",
         {{"s", sum_of_x, 0, false}, {"x", x, 1, false}, {"seven", testing::eint(7), 2, false}},
         {{"$multitables", "s", {null}, {104}}, {"$multitables", "seven", {null}, {7}}, a_rows, b_rows}},
    };
    for (const auto& c : cases) expect_filed(inputs, c.what, c.entries, c.filed);
}

// sum(A.x) at 1 s (3) and sum(B.x) at 2 s (4) under items of 100,000 terms, left-deep as the
// grammar folds them (the aggregation at the bottom, then + 1 + 1 ...), on worker-sized stacks:
// the item written with its table keeps A's rows, the unqualified one merges both, and an item
// printing like an earlier one at its position is evaluated once.
TEST(SelectItemEvaluation, ItemsOfLongChainsOverTwoTablesOnWorkerStacks) {
    constexpr std::int64_t ones = 99'999;
    const auto chain = [](expression bottom) {
        std::vector<expression> terms(ones + 1, testing::eint(1));
        terms.front() = std::move(bottom);
        return testing::left_deep(terms, [](expression l, expression r) {
            return testing::ebin<plus>(std::move(l), std::move(r));
        });
    };
    testing::statement_inputs inputs;
    add_sums_of_x_in_a_and_b(inputs);
    const expression of_a = chain(testing::eagg(aggregation_type::sum, testing::eid("A", "x")));
    const expression of_both = chain(testing::eagg(aggregation_type::sum, testing::eid("x")));
    const std::list<selected_entry> entries = {
        {"a", of_a, 0, false}, {"a", of_a, 0, false}, {"m", of_both, 1, false}};
    group_by_shape hourly;
    hourly.seconds = 3600;
    const struct {
        const char* what;
        group_by_shape group_by;
        std::vector<std::string> tables;
        std::map<std::string, std::vector<std::int64_t>> values;
    } rows[] = {
        {"no GROUP BY: one row merged", {}, {"$multitables", "A"}, {{"a", {3 + ones}}, {"m", {7 + ones}}}},
        {"GROUP BY duration: paired by time",
         hourly,
         {"$multitables", "A"},
         {{"a", {3 + ones}}, {"m", {3 + ones, 4 + ones}}}},
    };
    for (const auto& r : rows)
        for (const std::size_t bytes : testing::worker_stack_sizes) {
            SCOPED_TRACE(std::string(r.what) + " on " + std::to_string(bytes));
            std::optional<select_outcome> outcome;
            testing::run_on_stack(bytes, [&] { outcome.emplace(evaluate(inputs, entries, r.group_by)); });
            ASSERT_TRUE(outcome->has_value()) << std::hex << outcome->status();
            EXPECT_EQ(keys_of(outcome->value()), r.tables);
            std::map<std::string, std::vector<std::int64_t>> values;
            for (const auto& [table, items] : outcome->value())
                for (const evaluated_item& item : items)
                    EXPECT_TRUE(values.emplace(item.name, testing::int64_values(*item.column)).second)
                        << item.name << " filed twice";
            EXPECT_EQ(values, r.values);
        }
}

// A table's aggregation kept apart beside the same one unqualified ("A.x" under "$multitables",
// as a fold of both tables' rows keeps it) is still a column of A's rows: without GROUP BY the
// item reading it stands with A, as where each table's rows are folded alone, and so does an item
// over it and the merged one; one over two tables' kept apart stays with the merged ones.
TEST(SelectItemEvaluation, AnAggregationKeptApartForATableStandsWithThatTable) {
    testing::statement_inputs inputs;
    const std::set<named_table> from = {{api::entry_key("A"), 0}, {api::entry_key("B"), 0}};
    inputs.environment.tables = &from;
    const mvl::timespec null = mvl::timespec::null();
    for (const auto& [column, value] : {std::pair<const char*, std::int64_t>{"A.x", 3}, {"B.x", 4}, {"x", 7}})
        inputs.columns.emplace(
            testing::column_key("$multitables", column, aggregation_type::sum),
            testing::aggregated_column(aggregation_type::sum, {{null, testing::int64_sum_state(value)}}));
    const auto apart = [](const char* column) {
        return testing::eagg(aggregation_type::sum, testing::eid("$multitables", column));
    };
    const expression merged = testing::eagg(aggregation_type::sum, testing::eid("x"));
    const struct {
        const char* what;
        std::list<selected_entry> entries;
        std::vector<shown> filed;
    } cases[] = {
        {"beside the merged one",
         {{"a", apart("A.x"), 0, false}, {"s", merged, 1, false}},
         {{"$multitables", "s", {null.seconds}, {7}}, {"A", "a", {null.seconds}, {3}}}},
        {"beside the merged one less it",
         {{"a", apart("A.x"), 0, false},
          {"d", testing::ebin<minus>(merged, apart("A.x")), 1, false},
          {"s", merged, 2, false}},
         {{"A", "a", {null.seconds}, {3}}, {"A", "d", {null.seconds}, {4}}, {"A", "s", {null.seconds}, {7}}}},
        {"beside two tables' pair",
         {{"p", testing::ebin<plus>(apart("A.x"), apart("B.x")), 0, false}, {"a", apart("A.x"), 1, false}},
         {{"$multitables", "p", {null.seconds}, {7}}, {"A", "a", {null.seconds}, {3}}}},
    };
    for (const auto& c : cases) expect_filed(inputs, c.what, c.entries, c.filed);
}

// Over several ranges each aggregation has a row per range, and each goes where that range's
// rows alone put it: the merged one beside the one kept apart for A less it stands with A over
// two ranges as over one.
TEST(SelectItemEvaluation, OverSeveralRangesAnAggregationGoesWhereEachRangeAlonePutsIt) {
    const mvl::timespec null = mvl::timespec::null();
    const auto apart = testing::eagg(aggregation_type::sum, testing::eid("$multitables", "A.x"));
    const expression merged = testing::eagg(aggregation_type::sum, testing::eid("x"));
    const std::list<selected_entry> entries = {{"a", apart, 0, false},
                                               {"d", testing::ebin<minus>(merged, apart), 1, false},
                                               {"s", merged, 2, false}};
    // Per range: A's sum and the merged one.
    const std::vector<std::pair<std::int64_t, std::int64_t>> ranges = {{3, 7}, {5, 11}};
    const std::set<named_table> from = {{api::entry_key("A"), 0}, {api::entry_key("B"), 0}};
    for (std::size_t count = 1; count <= ranges.size(); ++count) {
        testing::statement_inputs inputs;
        inputs.environment.tables = &from;
        std::vector<std::pair<mvl::timespec, aggregation_state>> of_a, of_both;
        shown a{"A", "a", {}, {}}, d{"A", "d", {}, {}}, s{"A", "s", {}, {}};
        for (std::size_t n = 0; n < count; ++n) {
            of_a.push_back({null, testing::int64_sum_state(ranges[n].first)});
            of_both.push_back({null, testing::int64_sum_state(ranges[n].second)});
            for (shown* column : {&a, &d, &s}) column->seconds.push_back(null.seconds);
            a.values.push_back(ranges[n].first);
            d.values.push_back(ranges[n].second - ranges[n].first);
            s.values.push_back(ranges[n].second);
        }
        inputs.columns.emplace(testing::column_key("$multitables", "A.x", aggregation_type::sum),
                               testing::aggregated_column(aggregation_type::sum, of_a));
        inputs.columns.emplace(testing::column_key("$multitables", "x", aggregation_type::sum),
                               testing::aggregated_column(aggregation_type::sum, of_both));
        const std::string what = std::to_string(count) + " ranges";
        expect_filed(inputs, what.c_str(), entries, {a, d, s});
    }
}

// A column of one row per range, as the roads fill it: each state at its own time, as a row of its
// range.
std::shared_ptr<timestamped_column> range_column(aggregation_type code,
                                                 const std::vector<aggregation_state>& per_range) {
    auto column = std::make_shared<timestamped_column>();
    append_range_rows(*column, code, per_range);
    return column;
}

// Over several ranges and tables every item keeps the row of each range, a table's own
// aggregations included where that table has no value in a range (its null row there), as the
// merged ones do; one picking a row stands at that row's time, its null row at the null time.
TEST(SelectItemEvaluation, OverSeveralRangesEveryItemKeepsEachRangesRow) {
    const mvl::timespec null = mvl::timespec::null();
    const std::int64_t none = std::numeric_limits<std::int64_t>::min();  // a null int64 row
    // Per range (A without a value in the first): A's sum, count and min (of 2 at 35 s), the
    // merged sum.
    const std::vector<aggregation_state> a_sums = {aggregation_state{}, testing::int64_sum_state(3)};
    const std::vector<aggregation_state> a_counts = {count_state{0}, count_state{1}};
    const std::vector<aggregation_state> a_minima = {aggregation_state{}, int64_point{{35, 0}, 2, 1}};
    const std::vector<aggregation_state> sums = {testing::int64_sum_state(5), testing::int64_sum_state(7)};
    const auto apart = [](aggregation_type code) {
        return testing::eagg(code, testing::eid("$multitables", "A.x"));
    };
    const expression merged = testing::eagg(aggregation_type::sum, testing::eid("x"));
    const std::vector<time::interval> two_ranges = {{{10, 0}, {20, 0}}, {{30, 0}, {40, 0}}};
    const std::set<named_table> two_tables = {{api::entry_key("A"), 0}, {api::entry_key("B"), 0}};
    const selected_entry a{"a", apart(aggregation_type::sum), 0, false};
    const std::vector<std::int64_t> at_null = {null.seconds, null.seconds};
    const std::vector<std::uint32_t> in_order = {0, 1};
    const shown merged_rows{"$multitables", "s", at_null, {5, 7}, in_order};
    const shown all_of_a{"A", "a", at_null, {none, 3}, in_order};
    const struct {
        const char* what;
        std::list<selected_entry> entries;
        std::vector<shown> filed;
    } cases[] = {
        {"beside the merged sum", {a, {"s", merged, 1, false}}, {merged_rows, all_of_a}},
        {"a count of 0 beside",
         {a, {"c", apart(aggregation_type::count), 1, false}, {"s", merged, 2, false}},
         {merged_rows, all_of_a, {"A", "c", at_null, {0, 1}, in_order}}},
        {"a min beside",
         {a, {"m", apart(aggregation_type::min), 1, false}, {"s", merged, 2, false}},
         {merged_rows, all_of_a, {"A", "m", {null.seconds, 35}, {none, 2}, in_order}}},
    };
    for (const auto& c : cases) {
        testing::statement_inputs inputs;
        inputs.environment.time_ranges = &two_ranges;
        inputs.environment.tables = &two_tables;
        for (const auto& [code, per_range] : {std::pair{aggregation_type::sum, &a_sums},
                                              {aggregation_type::count, &a_counts},
                                              {aggregation_type::min, &a_minima}})
            inputs.columns.emplace(testing::column_key("$multitables", "A.x", code),
                                   range_column(code, *per_range));
        inputs.columns.emplace(testing::column_key("$multitables", "x", aggregation_type::sum),
                               range_column(aggregation_type::sum, sums));
        expect_filed(inputs, c.what, c.entries, c.filed);
    }
}

// The rows a statement gives from the evaluated tables, one table's after another's, as text.
std::vector<std::string> rows_of(const std::list<selected_entry>& entries, const evaluated_tables& tables) {
    std::vector<std::string> names;
    for (const selected_entry& entry : entries) names.push_back(entry.name);
    result_table_inputs inputs;
    inputs.output_names = &names;
    inputs.items = &entries;
    return result_rows_testing::row_texts(build_rows_per_table(inputs, tables).rows);
}

// Over several ranges the aggregations' rows pair range by range, computed ones too: min(x)
// without a value in the first range and min(y) (or min(y) * 2, or -min(y)) without one in the
// second do not share a row, each range keeping its row at the null time.
TEST(SelectItemEvaluation, OverSeveralRangesEachRangeKeepsItsNullRowApart) {
    const auto picked = [](std::int64_t second, std::int64_t value) {
        return aggregation_state{int64_point{{second, 0}, value, 1}};
    };
    const std::set<named_table> one_table = {{api::entry_key("A"), 0}};
    const expression min_x = testing::eagg(aggregation_type::min, testing::eid("x"));
    const expression min_y = testing::eagg(aggregation_type::min, testing::eid("y"));
    const struct {
        const char* what;
        std::vector<aggregation_state> x, y;  // per range
        expression second;
        std::vector<std::string> rows;
    } cases[] = {
        {"nulls in different ranges",
         {aggregation_state{}, picked(35, 2)},
         {picked(15, 4), aggregation_state{}},
         min_y,
         {"null null", "null null", "null i:4", "i:2 null"}},
        {"beside a computed one",
         {aggregation_state{}, picked(35, 2)},
         {picked(15, 4), aggregation_state{}},
         testing::ebin<times>(min_y, testing::eint(2)),
         {"null null", "null null", "null i:8", "i:2 null"}},
        {"beside a negated one",
         {aggregation_state{}, picked(35, 2)},
         {picked(15, 4), aggregation_state{}},
         testing::eun<negation>(min_y),
         {"null null", "null null", "null i:-4", "i:2 null"}},
        {"nulls in the same range",
         {picked(12, 3), aggregation_state{}},
         {picked(15, 4), aggregation_state{}},
         min_y,
         {"null null", "i:3 null", "null i:4"}},
        {"no null",
         {picked(12, 3), picked(35, 2)},
         {picked(15, 4), picked(31, 1)},
         min_y,
         {"i:3 null", "null i:4", "null i:1", "i:2 null"}},
    };
    const std::vector<time::interval> ranges = {{{10, 0}, {20, 0}}, {{30, 0}, {40, 0}}};
    for (const auto& c : cases) {
        testing::statement_inputs inputs;
        inputs.environment.time_ranges = &ranges;
        inputs.environment.tables = &one_table;
        inputs.columns.emplace(testing::column_key("A", "x", aggregation_type::min),
                               range_column(aggregation_type::min, c.x));
        inputs.columns.emplace(testing::column_key("A", "y", aggregation_type::min),
                               range_column(aggregation_type::min, c.y));
        const std::list<selected_entry> entries = {{"x", min_x, 0, false}, {"y", c.second, 1, false}};
        const select_outcome outcome = evaluate(inputs, entries);
        ASSERT_TRUE(outcome.has_value()) << c.what;
        EXPECT_EQ(rows_of(entries, outcome.value()), c.rows) << c.what;
    }
}

// Beside the tables' own rows (x in A at 1 s and 3 s, in B at 2 s and 4 s) each range's row of an
// aggregation merged over both goes with the table holding a row at its time, as that range alone
// puts it, and a range without a value (its row at the null time) under "$multitables".
TEST(SelectItemEvaluation, BesideTablesRowsEachRangesRowJoinsTheTableHoldingItsTime) {
    const std::int64_t null = mvl::timespec::null().seconds;
    const std::int64_t none = std::numeric_limits<std::int64_t>::min();
    const auto picked = [](std::int64_t second, std::int64_t value) {
        return aggregation_state{int64_point{{second, 0}, value, 1}};
    };
    const std::set<named_table> two_tables = {{api::entry_key("A"), 0}, {api::entry_key("B"), 0}};
    const std::vector<time::interval> two_ranges = {{{0, 0}, {2, 0}}, {{2, 0}, {5, 0}}};
    const std::vector<time::interval> three_ranges = {{{0, 0}, {2, 0}}, {{2, 0}, {4, 0}}, {{4, 0}, {5, 0}}};
    const shown a_rows{"A", "x", {1, 3}, {10, 30}};
    const shown b_rows{"B", "x", {2, 4}, {20, 40}};
    const struct {
        const char* what;
        const std::vector<time::interval>* ranges;
        std::vector<aggregation_state> in_a, in_b;  // per range
        std::vector<shown> filed;
    } cases[] = {
        {"one range in each table",
         &two_ranges,
         {picked(1, 10), aggregation_state{}},
         {aggregation_state{}, picked(4, 40)},
         {a_rows, {"A", "m", {1}, {10}, {0}}, b_rows, {"B", "m", {4}, {40}, {1}}}},
        {"a range without a value",
         &three_ranges,
         {picked(1, 10), aggregation_state{}, aggregation_state{}},
         {aggregation_state{}, aggregation_state{}, picked(4, 40)},
         {{"$multitables", "m", {null}, {none}, {1}},
          a_rows,
          {"A", "m", {1}, {10}, {0}},
          b_rows,
          {"B", "m", {4}, {40}, {2}}}},
        {"both ranges in one table",
         &two_ranges,
         {picked(1, 10), picked(3, 30)},
         {aggregation_state{}, aggregation_state{}},
         {a_rows, {"A", "m", {1, 3}, {10, 30}, {0, 1}}, b_rows}},
    };
    for (const auto& c : cases) {
        testing::statement_inputs inputs;
        inputs.environment.time_ranges = c.ranges;
        inputs.environment.tables = &two_tables;
        inputs.columns.emplace(testing::column_key("A", "x"), testing::int64_column({{1, 10}, {3, 30}}));
        inputs.columns.emplace(testing::column_key("B", "x"), testing::int64_column({{2, 20}, {4, 40}}));
        inputs.columns.emplace(testing::column_key("A", "w", aggregation_type::min),
                               range_column(aggregation_type::min, c.in_a));
        inputs.columns.emplace(testing::column_key("B", "w", aggregation_type::min),
                               range_column(aggregation_type::min, c.in_b));
        const std::list<selected_entry> entries = {
            {"x", testing::eid("x"), 0, false},
            {"m", testing::eagg(aggregation_type::min, testing::eid("w")), 1, false}};
        expect_filed(inputs, c.what, entries, c.filed);
    }
}

}  // namespace
}  // namespace mvl::query
