/*
 * Checks how the aggregation node treats the elements of its operand: each aggregated alone, or
 * all folded into one when merge_tables is set. The operands are built by hand from tables, kinds
 * and small int64 columns, and the node is called directly with an evaluator from
 * statement_inputs. The last test goes through the expression entry instead, where a failing
 * aggregation arrives as the outcome's status and not as an exception.
 */
#include "query/evaluation/aggregation_node.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "query/evaluation/aggregation_testing.h"
#include "query/evaluation/expression_testing.h"
#include "query/tree/tree_testing.h"

namespace mvl::query::aggregation_node_cases {
namespace {

namespace agg = mvl::query::aggregation_testing;
using code = aggregation_type;

// Moves the elements in their given order, which matters: a merge starts from the last one and
// then takes the others from the first on. The columns themselves stay shared with the caller.
evaluated_value elements(std::vector<evaluated_column> columns) {
    evaluated_value out;
    for (auto& c : columns) out.push_back(std::move(c));
    return out;
}

// The element must have a column of int64 rows. Tests that merge assert the column first, since a
// null one would be dereferenced here. Counts can be read this way as well.
std::vector<std::int64_t> int64_values(const evaluated_column& element) {
    return element.column->rows<int64_rows>().values;
}

// Runs without merging, so the five elements come out as five, in the order they went in.
TEST(AggregationNode, EachElementAggregatesOnItsOwn) {
    testing::statement_inputs inputs;
    const auto a = agg::int64s({1, 2, 3});
    const auto b = agg::int64s({10});
    // One element for each path through the node: two bound columns, a constant, a bound element
    // that has no column, and a placeholder.
    const evaluated_value operand = elements({{"A", evaluated_column_kind::column, a},
                                              {"", evaluated_column_kind::constant, agg::int64s({5})},
                                              {"B", evaluated_column_kind::column, b},
                                              {"C", evaluated_column_kind::column, nullptr},
                                              {"", evaluated_column_kind::reserved_timestamp, nullptr}});
    const evaluated_value out = evaluate_aggregation_node(inputs.evaluator(), code::sum, operand);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0].table, "A");
    EXPECT_EQ(out[0].kind, evaluated_column_kind::column);
    EXPECT_EQ(int64_values(out[0]), std::vector<std::int64_t>{6});
    EXPECT_EQ(out[0].column->aggregation(), code::sum);
    EXPECT_EQ(out[1].kind, evaluated_column_kind::constant);
    EXPECT_EQ(int64_values(out[1]), std::vector<std::int64_t>{5});
    EXPECT_EQ(int64_values(out[2]), std::vector<std::int64_t>{10});
    // A reference that found nothing and a placeholder pass through without a column.
    EXPECT_EQ(out[3].table, "C");
    EXPECT_FALSE(out[3].column);
    EXPECT_EQ(out[4].kind, evaluated_column_kind::reserved_timestamp);
    EXPECT_FALSE(out[4].column);
    // The operand columns are only read.
    EXPECT_EQ(a->size(), 3u);
    // The operand shares this column with the test, so a state or a changed row written into the
    // input would show up here.
    EXPECT_TRUE(a->state_store().empty());
}

// The order of merging shows in the case of three tables: C is the start, A joins it and empties
// the name, and B must not fill it again. The sum runs 4, 5, 7.
TEST(AggregationNode, MergedTablesFoldIntoTheLastElement) {
    testing::statement_inputs inputs;
    expression_evaluator evaluator = inputs.evaluator();
    // Set once for all cases; merge_by_timestamp is set anew for each case in the loop.
    evaluator.merge_tables = true;
    // values lists the rows of the single merged element. It has two entries where a merge by time
    // keeps both rows, as 7 and 8 do.
    struct row {
        const char* what;
        evaluated_value operand;
        code aggregation;
        bool by_timestamp;
        std::string_view table;
        std::vector<std::int64_t> values;
    };
    const row rows[] = {
        {"two tables sum into one row",
         elements({{"A", evaluated_column_kind::column, agg::int64s({1, 2})},
                   {"B", evaluated_column_kind::column, agg::int64s({40})}}),
         code::sum,
         false,
         "",
         {43}},
        {"one table keeps its name",
         elements({{"A", evaluated_column_kind::column, agg::int64s({1, 2})},
                   {"A", evaluated_column_kind::column, agg::int64s({3})}}),
         code::sum,
         false,
         "A",
         {6}},
        // first over A picks the row at 1 s, over B the one at 2 s: by time both rows stay.
        {"by time the earlier row goes alone",
         elements({{"A", evaluated_column_kind::column, agg::int64s({7})},
                   {"B", evaluated_column_kind::column, agg::int64s_at({{agg::at(2), 8}})}}),
         code::first,
         true,
         "",
         {7, 8}},
        {"three tables stay without a table",
         elements({{"A", evaluated_column_kind::column, agg::int64s({1})},
                   {"B", evaluated_column_kind::column, agg::int64s({2})},
                   {"C", evaluated_column_kind::column, agg::int64s({4})}}),
         code::sum,
         false,
         "",
         {7}},
        {"an element without a column takes no part",
         elements({{"A", evaluated_column_kind::column, agg::int64s({1, 2})},
                   {"B", evaluated_column_kind::column, nullptr},
                   {"C", evaluated_column_kind::column, agg::int64s({4})}}),
         code::max,
         false,
         "",
         {4}},
        // A at 1 and 3 s, B at 2 s: in time order 0, 10, 4 (16); folded per table 4 and 0, or 4
        // plus one step between the states (10).
        {"changes fold the rows of both tables in time order",
         elements({{"A", evaluated_column_kind::column, agg::int64s_at({{agg::at(1), 0}, {agg::at(3), 4}})},
                   {"B", evaluated_column_kind::column, agg::int64s_at({{agg::at(2), 10}})}}),
         code::sum_of_abs_changes,
         false,
         "",
         {16}},
        {"changes of one table with rows fold it alone",
         elements({{"A", evaluated_column_kind::column, agg::int64s_at({{agg::at(1), 0}, {agg::at(3), 4}})},
                   {"B", evaluated_column_kind::column, nullptr}}),
         code::sum_of_abs_changes,
         false,
         "",
         {4}},
        {"the last element without a column starts from the next one",
         elements({{"A", evaluated_column_kind::column, agg::int64s({1, 2})},
                   {"B", evaluated_column_kind::column, nullptr}}),
         code::count,
         false,
         "",
         {2}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        evaluator.merge_by_timestamp = r.by_timestamp;
        const evaluated_value out = evaluate_aggregation_node(evaluator, r.aggregation, r.operand);
        // One element is expected even when its column holds several rows, because merging joins
        // elements, not rows.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].table, r.table);
        // Stops before int64_values() would read through a null column.
        ASSERT_TRUE(out[0].column);
        EXPECT_EQ(int64_values(out[0]), r.values);
    }
    // An empty operand has no last element to start from, so the node must return before it takes
    // one, even with merge_tables set.
    EXPECT_TRUE(evaluate_aggregation_node(evaluator, code::sum, evaluated_value{}).empty());
}

// Through the expression entry: an aggregation over a literal is aggregated by the node, and a
// fold that ends unaggregable is the item's failure.
TEST(AggregationNode, ExpressionEntryAggregatesComputedOperands) {
    testing::statement_inputs inputs;
    const expression_outcome sum = inputs.run(testing::eagg(code::sum, testing::eint(4)));
    ASSERT_TRUE(sum.has_value());
    ASSERT_EQ(sum.value().size(), 1u);
    // The literal keeps its kind through the aggregation: the sum over 4 is still a constant, not
    // a bound column.
    EXPECT_EQ(sum.value()[0].kind, evaluated_column_kind::constant);
    EXPECT_EQ(int64_values(sum.value()[0]), std::vector<std::int64_t>{4});

    // The null literal gives the fold nothing to count, yet count still yields a row holding 0,
    // where a sum over nulls would yield none.
    const expression_outcome count = inputs.run(testing::eagg(code::count, expression(null_value{})));
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(int64_values(count.value()[0]), std::vector<std::int64_t>{0});

    // The literal 4 is needed to give the fold a value, which is what makes a kind without an
    // accumulator fail. The status must equal the finaliser's own for not_supported, so the entry
    // passes it on unchanged.
    const expression_outcome window = inputs.run(testing::eagg(code::moving_average, testing::eint(4)));
    EXPECT_FALSE(window.has_value());
    EXPECT_EQ(window.status(), agg::finaliser_status(boost::system::errc::not_supported));
}

}  // namespace
}  // namespace mvl::query::aggregation_node_cases
