// The entry of value-expression evaluation: literals and sub-selects, how failures become
// statuses (thrown statuses unlogged, other exceptions logged and 0xE3000002), the nodes not
// evaluated yet, and chains far deeper than a worker's stack could recurse.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "client/api/api_exception.h"
#include "query/evaluation/column_references.h"
#include "query/evaluation/expression_testing.h"
#include "query/tree/small_stack_testing.h"
#include "query/tree/tree_testing.h"
#include "tests/support/allocation_counters.h"
#include "tests/support/log_capture.h"

namespace mvl::query {
namespace {

// The fixed head of the line execute_expression() logs; the exception's what() follows it.
constexpr const char* caught_line = "exception caught while executing expression: ";

// Returns a reference into `outcome`, which is why callers keep the outcome in a named local. For
// a failed outcome value() throws, so the test ends there instead of reading a missing element.
const evaluated_column& only_element(const expression_outcome& outcome) {
    EXPECT_TRUE(outcome.has_value()) << std::hex << outcome.status();
    EXPECT_EQ(outcome.value().size(), 1u);
    return outcome.value().front();
}

TEST(ExpressionExecution, LiteralsAreOneRowConstantsAtTheNullTime) {
    testing::statement_inputs inputs;
    {
        const expression_outcome one_outcome = inputs.run(testing::eint(1));
        const evaluated_column& one = only_element(one_outcome);
        EXPECT_EQ(one.kind, evaluated_column_kind::constant);
        EXPECT_TRUE(one.table.empty());
        ASSERT_TRUE(one.column);
        // The column type code of int64. The blocks below expect -1 for NULL, 0 for a double and 5
        // for text.
        EXPECT_EQ(one.column->type(), 2);
        EXPECT_EQ(one.column->kind_word(), 1);
        ASSERT_EQ(one.column->size(), 1u);
        EXPECT_TRUE(one.column->rows<int64_rows>().times[0].is_null());
        EXPECT_EQ(one.column->rows<int64_rows>().values[0], 1);
    }
    {
        // NULL keeps the int64 storage a new column starts with, holding its null marker.
        const expression_outcome null_outcome = inputs.run(expression(null_value{}));
        const evaluated_column& null = only_element(null_outcome);
        EXPECT_EQ(null.kind, evaluated_column_kind::constant);
        ASSERT_TRUE(null.column);
        // The type says "none" while the storage is int64, so code that reads the storage kind
        // alone would take NULL for an integer column.
        EXPECT_EQ(null.column->type(), -1);
        ASSERT_EQ(null.column->kind(), storage_kind::int64);
        EXPECT_EQ(testing::int64_values(*null.column),
                  std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::min()});
    }
    {
        const expression_outcome real_outcome = inputs.run(expression(2.5));
        const evaluated_column& real = only_element(real_outcome);
        ASSERT_TRUE(real.column);
        EXPECT_EQ(real.column->type(), 0);
        EXPECT_EQ(real.column->rows<double_rows>().values, std::vector<double>{2.5});
    }
    {
        const expression_outcome text_outcome = inputs.run(expression(std::string("abc")));
        const evaluated_column& text = only_element(text_outcome);
        ASSERT_TRUE(text.column);
        EXPECT_EQ(text.column->type(), 5);
        const auto& values = text.column->rows<buffer_rows>().values;
        ASSERT_EQ(values.size(), 1u);
        // The entry is a pointer, checked before the line below reads through it.
        ASSERT_TRUE(values[0]);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(values[0]->data()), values[0]->size()), "abc");
        EXPECT_TRUE(text.column->rows<buffer_rows>().times[0].is_null());
    }
    EXPECT_TRUE(inputs.environment.messages.empty());
}

TEST(ExpressionExecution, SubSelectKeepsItsFromTextAndNoColumn) {
    testing::statement_inputs inputs;
    // The tree is a named local because the element's table is a view into it.
    const expression e(variant::recursive_wrapper<sub_select>(make_expression_node(
        sub_select(testing::column_key("", "v"), "orders.eu", default_sub_time_interval()))));
    const expression_outcome element_outcome = inputs.run(e);
    // The table is the only thing the element carries; the selected column "v" leaves no trace in
    // the result.
    const evaluated_column& element = only_element(element_outcome);
    EXPECT_EQ(element.kind, evaluated_column_kind::sub_select);
    EXPECT_EQ(element.table, "orders.eu");
    EXPECT_FALSE(element.column);
}

// An aggregation over a computed operand reports its operand's failure, unlogged.
TEST(ExpressionExecution, AFailingOperandOfAnAggregationIsReportedUnlogged) {
    using testing::eagg;
    using testing::ebin;
    using testing::eint;
    testing::statement_inputs inputs;
    mvl::testing::log_capture log;
    // The sum is not directly over a column, so the walk goes down to the addition and its
    // operands. The literal is evaluated first, then "$foo" throws, and neither the addition nor
    // the sum is reached.
    EXPECT_EQ(inputs.run(eagg(aggregation_type::sum, ebin<plus>(eint(1), testing::eid("$foo")))).status(),
              MVL_E_RESERVED_ALIAS);
    EXPECT_EQ(log.count(caught_line), 0u);
}

TEST(ExpressionExecution, ThrownStatusPassesUnlogged) {
    testing::statement_inputs inputs;
    mvl::testing::log_capture log;
    // Here the reserved name is the root itself, so the failure comes from the first lookup,
    // before any operand is queued.
    const expression_outcome outcome = inputs.run(testing::eid("$foo"));
    EXPECT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.status(), MVL_E_RESERVED_ALIAS);
    EXPECT_EQ(log.count(caught_line), 0u);
}

// The status an api_exception carries (here from merging a double sum into an int64 sum, a
// state no aggregation finalises) is the outcome, not the internal error of other exceptions.
TEST(ExpressionExecution, ApiExceptionGivesItsOwnStatus) {
    testing::statement_inputs inputs;
    const mvl::timespec at{10, 0};
    const auto a = testing::aggregated_column(aggregation_type::sum, {{at, testing::int64_sum_state(3)}});
    const auto b = testing::aggregated_column(aggregation_type::sum, {{at, double_sum{1, 2.5}}});
    // Both tables have a fetched sum of "v", so the unqualified sum(v) below matches two columns
    // that have to be merged.
    inputs.columns.emplace(testing::column_key("A", "v", aggregation_type::sum), a);
    inputs.columns.emplace(testing::column_key("B", "v", aggregation_type::sum), b);
    // The expected status is taken from a direct call of the merge, so the test does not fix which
    // status that is.
    mvl_error_t thrown = MVL_SUCCESS;
    try {
        merge_aggregated_columns(*a, *b, true);
    } catch (const api_exception& e) {
        thrown = e.status();
    }
    // Without these two checks the comparison at the end could prove nothing: MVL_SUCCESS would
    // mean the merge did not throw, and MVL_E_INTERNAL_LOCAL is what any other exception gives as
    // well.
    ASSERT_TRUE(is_error(thrown));
    ASSERT_NE(thrown, MVL_E_INTERNAL_LOCAL);

    mvl::testing::log_capture log;
    const expression_outcome outcome =
        inputs.run(testing::eagg(aggregation_type::sum, testing::eid("v")), true, true);
    EXPECT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.status(), thrown);
    EXPECT_EQ(log.count(caught_line), 0u);
}

TEST(ExpressionExecution, AllocationFailureIsLoggedOnceAndBecomesTheInternalError) {
    testing::statement_inputs inputs;
    mvl::testing::log_capture log;
    // Set only after the inputs and the log capture exist, so it is the evaluation that runs out
    // of memory and not the setup.
    test_support::allocations_left = 0;
    const expression_outcome outcome = inputs.run(testing::eint(1));
    // Lifted before the first expectation, since the checks build strings of their own and need
    // memory.
    test_support::allocations_left = -1;
    EXPECT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.status(), MVL_E_INTERNAL_LOCAL);
    EXPECT_EQ(log.count(std::string(caught_line) + std::bad_alloc().what()), 1u);
    // The digit in front is the log level, so this pins the level as well as the text.
    EXPECT_EQ(log.count("4 exception caught"), 1u);
    // The same evaluation with memory to spare succeeds.
    EXPECT_TRUE(inputs.run(testing::eint(1)).has_value());
}

// ((t0 + t1) + t2) ... over 200,000 terms: the walk reaches the deepest operand and fails there
// (an unknown reserved name) on a worker-sized stack; with plain columns it adds them all up.
TEST(ExpressionExecution, LongChainsRunOnSmallStacks) {
    // Joins 200,000 terms with 199,999 additions, leaning left, so the first term is the deepest
    // node. The walk replaces each addition by three frames, a net gain of two, and has 1 + 2 *
    // 199,999 = 399,999 frames pending when it meets that term.
    const auto chain = [](const std::string& deepest) {
        std::vector<expression> terms(200'000, testing::eid("x"));
        terms.front() = testing::eid(deepest);
        return testing::left_deep(terms, [](expression l, expression r) {
            // Moved, because copying the growing left side at every step would cost time quadratic
            // in the number of terms.
            return testing::ebin<plus>(std::move(l), std::move(r));
        });
    };
    // Both trees are built before the small stacks come into play and destroyed after them, so
    // only the evaluation has to fit.
    const expression failing = chain("$foo");
    const expression plain = chain("x");
    testing::statement_inputs inputs;
    inputs.columns.emplace(testing::column_key("A", "x"), testing::int64_column({{1, 1}}));
    for (const std::size_t bytes : testing::worker_stack_sizes)
        testing::run_on_stack(bytes, [&] {
            // "$foo" is the first leaf evaluated, so this run fails before any addition is done,
            // with the whole chain still pending.
            EXPECT_EQ(inputs.run(failing).status(), MVL_E_RESERVED_ALIAS);
            const expression_outcome sum = inputs.run(plain);
            ASSERT_TRUE(sum.has_value()) << std::hex << sum.status();
            // The column's single row holds 1, so 200,000 terms add up to 200,000.
            EXPECT_EQ(testing::int64_values(*sum.value().at(0).column), std::vector<std::int64_t>{200'000});
        });
    // The inputs are shared by all stack sizes, so messages pile up: one for each size, though
    // each size runs two trees. It comes from evaluating the tree, as execute_expression() itself
    // adds one only for MVL_E_INCOMPATIBLE_TYPE.
    EXPECT_EQ(inputs.environment.messages.size(), std::size(testing::worker_stack_sizes));
}

}  // namespace
}  // namespace mvl::query
