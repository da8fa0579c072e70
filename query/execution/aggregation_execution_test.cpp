// The client-side aggregation path of a grouped SELECT, through execute_select(): computed
// operands materialized, every FROM table scanned into one set of groups, the received columns
// replaced by the aggregated ones, and what a failing preparation leaves.
#include "query/execution/aggregation_execution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "query/execution/select_executor.h"
#include "query/execution/select_statement_testing.h"
#include "query/tree/small_stack_testing.h"
#include "query/tree/tree_printer.h"
#include "query/tree/tree_testing.h"

namespace mvl::query::aggregation_execution_test {
namespace {

using code = aggregation_type;
using column_request_testing::at_seconds;
using column_request_testing::double_column;
using column_request_testing::int64_column;
using column_request_testing::row_seconds;
using column_request_testing::row_values;
using column_request_testing::string_column;
using select_statement_testing::select_statement;
using testing::eagg;
using testing::ebin;
using testing::eid;
using testing::eint;

// A statement the nodes answered with plain columns, grouped by minute buckets.
struct grouped_statement : select_statement {
    explicit grouped_statement(const std::vector<std::string>& tables) : select_statement(tables) {
        context.aggregate_locally = true;
        context.group_by_duration = time::duration{0, 0, 0, 60, 0};
    }
    void group_by(const std::string& table, const std::string& column) {
        context.group_by_columns[identifier(table, "")].insert({1, column});
    }
};

const evaluated_item& only_column(const select_outcome& outcome, const std::string& table) {
    EXPECT_TRUE(outcome.has_value()) << std::hex << outcome.status();
    static const evaluated_item none{};
    if (!outcome.has_value() || outcome.value().count(table) == 0) {
        ADD_FAILURE() << "no table " << table;
        return none;
    }
    const auto& columns = outcome.value().at(table);
    EXPECT_EQ(columns.size(), 1u);
    return columns.front();
}

// One table: the operand v * 2 is evaluated, stored, and summed per minute.
TEST(ClientAggregation, ComputedOperandIsSummedPerBucket) {
    const struct {
        const char* what;
        expression item;
        std::vector<std::int64_t> seconds;
        std::vector<std::int64_t> values;
    } cases[] = {
        {"sum(v * 2)", eagg(code::sum, ebin<times>(eid("v"), eint(2))), {0, 60}, {6, 10}},
        {"sum(v) reads the column as it came", eagg(code::sum, eid("v")), {0, 60}, {3, 5}},
        {"max(v + 1) keeps the bucket's largest",
         eagg(code::max, ebin<plus>(eid("v"), eint(1))),
         {0, 60},
         {3, 6}},
        {"count(v * 1)", eagg(code::count, ebin<times>(eid("v"), eint(1))), {0, 60}, {2, 1}},
    };
    for (const auto& c : cases) {
        grouped_statement s({"t"});
        s.select("x", c.item, 0);
        s.ready();
        s.add("t", "v", int64_column(at_seconds({1, 2, 61}), {1, 2, 5}));
        const select_outcome outcome = execute_select(s.environment(), nullptr, s.context);
        const evaluated_item& column = only_column(outcome, "t");
        ASSERT_NE(column.column, nullptr) << c.what;
        EXPECT_EQ(row_seconds(*column.column), c.seconds) << c.what;
        EXPECT_EQ(row_values<std::int64_t>(*column.column), c.values) << c.what;
    }
}

// Rows of t1 and t2 in one bucket merge into one row under "$multitables"; so is a bucket that
// only t1 filled: the unqualified aggregation stands for both tables in every bucket.
TEST(ClientAggregation, TablesMergeIntoOneRowPerBucket) {
    grouped_statement s({"t1", "t2"});
    s.select("x", eagg(code::sum, ebin<times>(eid("v"), eint(2))), 0);
    statement_environment& environment = s.ready();
    s.add("t1", "v", double_column(at_seconds({1, 70}), {1.5, 4.0}));
    s.add("t2", "v", double_column(at_seconds({5}), {2.0}));
    ASSERT_EQ(execute_aggregation(environment, nullptr, s.context), MVL_SUCCESS);
    std::map<std::string, std::vector<std::pair<std::int64_t, double>>> rows;
    for (const auto& [key, column] : environment.columns) {
        EXPECT_EQ(key.kind, static_cast<std::uint8_t>(code::sum));
        for (std::size_t row = 0; row < column->size(); ++row) {
            const mvl_query_cell_t cell = column->cell_at(row);
            ASSERT_EQ(cell.type, MVL_QUERY_CELL_DOUBLE);
            rows[key.column.table].emplace_back(row_seconds(*column)[row], cell.value.double_value);
        }
    }
    const std::map<std::string, std::vector<std::pair<std::int64_t, double>>> expected = {
        {"$multitables", {{0, 7.0}, {60, 8.0}}},
    };
    EXPECT_EQ(rows, expected);
}

// GROUP BY sym: one row per sym value, the operand computed from two columns of the row.
TEST(ClientAggregation, GroupByColumnGivesOneRowPerKey) {
    grouped_statement s({"t"});
    s.context.group_by_duration = time::duration{};
    s.group_by("t", "sym");
    s.select("x", eagg(code::sum, ebin<times>(eid("price"), eid("size"))), 0);
    s.ready();
    s.add("t", "price", int64_column(at_seconds({1, 2, 3}), {2, 3, 4}));
    s.add("t", "size", int64_column(at_seconds({1, 2, 3}), {10, 100, 1000}));
    s.add("t", "sym", int64_column(at_seconds({1, 2, 3}), {7, 8, 7}));
    const select_outcome outcome = execute_select(s.environment(), nullptr, s.context);
    const evaluated_item& column = only_column(outcome, "t");
    ASSERT_NE(column.column, nullptr);
    std::vector<std::int64_t> sums = row_values<std::int64_t>(*column.column);
    std::sort(sums.begin(), sums.end());
    EXPECT_EQ(sums, (std::vector<std::int64_t>{300, 4020}));
}

// Over one table the items stay as they are, a qualified one too: one column each, no
// "$multitables" twin showing every row again.
TEST(ClientAggregation, OneTableGivesOneColumnPerItem) {
    grouped_statement s({"t"});
    s.context.time_ranges = {time::interval{{0, 0}, {180, 0}}};
    s.select("s", eagg(code::sum, ebin<times>(eid("v"), eint(2))), 0);
    s.select("c", eagg(code::count, eid("t", "v")), 1);
    s.ready();
    s.add("t", "v", int64_column(at_seconds({1, 2, 61}), {1, 2, 5}));
    const select_outcome outcome = execute_select(s.environment(), nullptr, s.context);
    ASSERT_TRUE(outcome.has_value()) << std::hex << outcome.status();
    EXPECT_EQ(s.context.pending_expressions.size(), 2u);
    ASSERT_EQ(outcome.value().size(), 1u);
    const auto& items = outcome.value().at("t");
    ASSERT_EQ(items.size(), 2u);
    ASSERT_NE(items[0].column, nullptr);
    ASSERT_NE(items[1].column, nullptr);
    EXPECT_EQ(row_seconds(*items[0].column), (std::vector<std::int64_t>{0, 60}));
    EXPECT_EQ(row_values<std::int64_t>(*items[0].column), (std::vector<std::int64_t>{6, 10}));
    // The count fills the empty third minute of the range.
    EXPECT_EQ(row_seconds(*items[1].column), (std::vector<std::int64_t>{0, 60, 120}));
}

// After a PIVOT each value's columns are a table of their own, which no FROM table names: every
// item the PIVOT made is folded over its own column, per minute. Value 7 holds a's x (two rows)
// and b's y (one row): scanned together, y's end would cut x short.
TEST(ClientAggregation, PivotValuesAreFoldedEachOverItsOwnColumn) {
    grouped_statement s({"a", "b"});
    s.context.from.left.tables.insert(identifier("a"));
    s.context.from.left.tables.insert(identifier("b"));
    s.context.pivot.column = "k";
    s.context.pivot.column_type = 2;
    s.context.pivot.value_columns = {identifier("a", "x"), identifier("b", "y")};
    s.context.pivot.aggregations["x"] = {aggregation_op{code::count, {}}};
    s.context.pivot.aggregations["y"] = {aggregation_op{code::max, {}}};
    s.ready();
    s.add("a", "k", int64_column(at_seconds({1, 2, 61}), {7, -3, 7}));
    s.add("a", "x", int64_column(at_seconds({1, 2, 61}), {5, 6, 7}));
    s.add("b", "k", int64_column(at_seconds({5}), {7}));
    s.add("b", "y", int64_column(at_seconds({5}), {40}));
    const select_outcome outcome = execute_select(s.environment(), nullptr, s.context);
    ASSERT_TRUE(outcome.has_value()) << std::hex << outcome.status();
    EXPECT_EQ(s.context.output_names, (std::vector<std::string>{"count(-3.x)", "count(7.x)", "max(7.y)"}));
    using rows = std::vector<std::pair<std::int64_t, std::int64_t>>;
    std::map<std::uint32_t, rows> by_position;
    for (const auto& [table, items] : outcome.value())
        for (const evaluated_item& item : items) {
            if (!item.position || item.column == nullptr) continue;
            const std::vector<std::int64_t> seconds = row_seconds(*item.column);
            const std::vector<std::int64_t> values = row_values<std::int64_t>(*item.column);
            ASSERT_EQ(seconds.size(), values.size());
            for (std::size_t i = 0; i < seconds.size(); ++i)
                by_position[*item.position].emplace_back(seconds[i], values[i]);
        }
    const std::map<std::uint32_t, rows> expected = {
        {0, {{0, 1}}},
        {1, {{0, 1}, {60, 1}}},
        {2, {{0, 40}}},
    };
    EXPECT_EQ(by_position, expected);
    // No "$multitables" twins: the PIVOT merged its tables' columns by value already.
    EXPECT_EQ(s.context.pending_expressions.size(), 3u);
}

// The received columns give way to the aggregated ones; the item reads the generated column.
TEST(ClientAggregation, ReceivedColumnsAreReplacedAndTheItemRewritten) {
    grouped_statement s({"t"});
    s.select("x", eagg(code::sum, ebin<times>(eid("v"), eint(2))), 0);
    statement_environment& environment = s.ready();
    s.add("t", "v", int64_column(at_seconds({1}), {4}));
    ASSERT_EQ(execute_aggregation(environment, nullptr, s.context), MVL_SUCCESS);
    EXPECT_EQ(to_string(s.context.pending_expressions.front().expression, false),
              to_string(eagg(code::sum, eid("..groupby1")), false));
    ASSERT_EQ(environment.columns.size(), 1u);
    const auto& [key, column] = *environment.columns.begin();
    EXPECT_EQ(key.kind, static_cast<std::uint8_t>(code::sum));
    EXPECT_EQ(key.column.column, "..groupby1");
    EXPECT_EQ(column->size(), 1u);
}

// An operand that cannot be evaluated ends the path with its status before any scan: the
// received columns stay and the item keeps its operand.
TEST(ClientAggregation, FailingOperandEndsThePathAndKeepsTheColumns) {
    grouped_statement s({"t"});
    const expression item = eagg(code::sum, ebin<times>(eid("v"), eid("name")));
    s.select("x", item, 0);
    statement_environment& environment = s.ready();
    s.add("t", "v", int64_column(at_seconds({1}), {4}));
    s.add("t", "name", string_column(at_seconds({1}), {"a"}));
    const mvl_error_t status = execute_aggregation(environment, nullptr, s.context);
    EXPECT_TRUE(is_error(status)) << std::hex << status;
    EXPECT_EQ(environment.columns.size(), 2u);
    EXPECT_EQ(to_string(s.context.pending_expressions.front().expression, false), to_string(item, false));
    const select_outcome outcome = execute_select(environment, nullptr, s.context);
    EXPECT_EQ(outcome.status(), status);
}

TEST(ClientAggregation, ScanItemsNameTheColumnsEachItemReads) {
    std::list<selected_entry> selected;
    selected.emplace_back("a", eid("sym"), 0, false);
    selected.emplace_back("b", ebin<plus>(eagg(code::sum, eid("t", "p")), eagg(code::max, eid("q"))), 2,
                          false);
    selected.emplace_back("c", eagg(code::sum, ebin<times>(eid("p"), eint(2))), 3, true);
    const std::vector<scan_item> items = scan_items_of(selected);
    ASSERT_EQ(items.size(), 3u);
    ASSERT_EQ(items[0].requests.size(), 1u);
    EXPECT_EQ(items[0].requests[0].column.column, "sym");
    EXPECT_EQ(items[0].requests[0].kind, column_request_key::default_kind);
    EXPECT_EQ(items[1].position, 2u);
    ASSERT_EQ(items[1].requests.size(), 2u);
    EXPECT_EQ(items[1].requests[0].column.table, "t");
    EXPECT_EQ(items[1].requests[0].kind, static_cast<std::uint8_t>(code::sum));
    EXPECT_EQ(items[1].requests[1].column.column, "q");
    EXPECT_EQ(items[1].requests[1].kind, static_cast<std::uint8_t>(code::max));
    // Left computed (not materialized), its column is no plain value of the group.
    EXPECT_TRUE(items[2].requests.empty());
}

// The RESTRICT TO column nobody selected is hidden and has no item; another hidden entry keeps
// its item.
TEST(ClientAggregation, ScanItemsLeaveOutTheHiddenRestrictionColumn) {
    std::list<selected_entry> selected;
    selected.emplace_back("", eagg(code::count, eid("w")), 0, false);
    selected.emplace_back("", eid("t1", "w"), 1, true);
    selected.emplace_back("", eid("t2", "w"), 1, true);
    selected.emplace_back("", eid("t1", "ts"), 2, true);
    const identifier unqualified("w");
    const identifier qualified("t1", "w");
    const struct {
        const char* what;
        const identifier* restriction;
        std::vector<std::uint32_t> positions;
    } cases[] = {
        {"no restriction across tables", nullptr, {0, 1, 1, 2}},
        {"an unqualified restriction column", &unqualified, {0, 2}},
        {"a qualified one", &qualified, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint32_t> positions;
        for (const scan_item& item : scan_items_of(selected, c.restriction))
            positions.push_back(item.position);
        EXPECT_EQ(positions, c.positions) << c.what;
    }
}

TEST(ClientAggregation, ScanItemsOfALongChainOnAWorkerStack) {
    // sum(p) + p + p + ... : the aggregation at the bottom of a 100,000-term chain is found, and
    // the p read 99,999 times is one request.
    std::vector<expression> terms(100'000, eid("p"));
    terms.front() = eagg(code::sum, eid("t", "p"));
    std::list<selected_entry> selected;
    selected.emplace_back(
        "s",
        testing::left_deep(terms,
                           [](expression l, expression r) { return ebin<plus>(std::move(l), std::move(r)); }),
        0, false);
    for (const std::size_t bytes : testing::worker_stack_sizes) {
        std::vector<scan_item> items;
        testing::run_on_stack(bytes, [&] { items = scan_items_of(selected); });
        ASSERT_EQ(items.size(), 1u) << bytes;
        ASSERT_EQ(items[0].requests.size(), 2u) << bytes;
        EXPECT_EQ(items[0].requests[0].kind, static_cast<std::uint8_t>(code::sum)) << bytes;
        EXPECT_EQ(items[0].requests[1].kind, column_request_key::default_kind) << bytes;
    }
}

// sum(a.v) - sum(v) + 1 + 1 ... over 100,000 terms, left-deep as the grammar folds it, over a and
// b grouped by the minute alone and by sym alone, through the executor on worker-sized stacks:
// each group's row is a's sum less both tables' sum plus the ones, as the rows give it.
TEST(ClientAggregation, ALongChainOverTwoTablesGroupedOnWorkerStacks) {
    struct row {
        std::int64_t second;
        std::int64_t sym;
        std::int64_t v;
    };
    const std::map<std::string, std::vector<row>> rows = {
        {"a", {{1, 7, 1}, {2, 8, 2}, {61, 7, 5}}},
        {"b", {{3, 7, 10}, {62, 8, 20}, {63, 7, 40}}},
    };
    constexpr std::int64_t ones = 99'998;
    std::vector<expression> terms(ones + 1, eint(1));
    terms.front() = ebin<minus>(eagg(code::sum, eid("a", "v")), eagg(code::sum, eid("v")));
    const expression chain = testing::left_deep(
        terms, [](expression l, expression r) { return ebin<plus>(std::move(l), std::move(r)); });
    using cells = std::vector<std::pair<std::int64_t, std::int64_t>>;  // (second, value)
    for (const bool by_sym : {false, true}) {
        // Per group: a's sum and both tables' sum; the row at the bucket's start, or at the null
        // time grouped by a column.
        std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> sums;
        for (const auto& [table, table_rows] : rows)
            for (const row& r : table_rows) {
                auto& [of_a, of_both] = sums[by_sym ? r.sym : r.second / 60 * 60];
                if (table == "a") of_a += r.v;
                of_both += r.v;
            }
        cells expected;
        for (const auto& [group, sum] : sums)
            expected.emplace_back(by_sym ? mvl::timespec::null().seconds : group,
                                  sum.first - sum.second + ones);
        std::sort(expected.begin(), expected.end());
        for (const std::size_t bytes : testing::worker_stack_sizes) {
            SCOPED_TRACE(std::string(by_sym ? "by sym" : "by the minute") + " on " + std::to_string(bytes));
            grouped_statement s({"a", "b"});
            if (by_sym) {
                s.context.group_by_duration = time::duration{};
                s.group_by("a", "sym");
                s.group_by("b", "sym");
            } else {
                s.context.time_ranges = {time::interval{{0, 0}, {120, 0}}};
            }
            s.select("d", chain, 0);
            s.ready();
            for (const auto& [table, table_rows] : rows) {
                std::vector<mvl::timespec> times;
                std::vector<std::int64_t> syms, values;
                for (const row& r : table_rows) {
                    times.push_back({r.second, 0});
                    syms.push_back(r.sym);
                    values.push_back(r.v);
                }
                s.add(table, "v", int64_column(times, values));
                s.add(table, "sym", int64_column(times, syms));
            }
            std::optional<select_outcome> outcome;
            testing::run_on_stack(
                bytes, [&] { outcome.emplace(execute_select(s.environment(), nullptr, s.context)); });
            ASSERT_TRUE(outcome->has_value()) << std::hex << outcome->status();
            cells got;
            for (const auto& [table, items] : outcome->value())
                for (const evaluated_item& item : items) {
                    ASSERT_NE(item.column, nullptr) << table;
                    const std::vector<std::int64_t> seconds = row_seconds(*item.column);
                    const std::vector<std::int64_t> values = row_values<std::int64_t>(*item.column);
                    ASSERT_EQ(seconds.size(), values.size()) << table;
                    for (std::size_t i = 0; i < values.size(); ++i) got.emplace_back(seconds[i], values[i]);
                }
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, expected);
        }
    }
}

}  // namespace
}  // namespace mvl::query::aggregation_execution_test
