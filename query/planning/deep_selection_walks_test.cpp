// The walks of the selection's planning steps over a 100,000-term chain on worker-sized stacks:
// a walk that recursed once per node would end the run in SIGSEGV.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/planning/aggregation_planning.h"
#include "query/planning/expression_equality.h"
#include "query/planning/order_by_planning.h"
#include "query/planning/planning_testing.h"
#include "query/planning/sub_query_planning.h"
#include "query/runner/query_context.h"
#include "query/tree/small_stack_testing.h"
#include "query/tree/tree_testing.h"

namespace mvl::query {
namespace {

// Sums 100,000 references from the left, so the last term is the root's right operand. Naming that
// one `y` puts the difference where expressions_equal looks last: it pops left operands first and
// walks down the whole spine before it meets the unequal leaf.
expression column_chain(const std::string& last) {
    std::vector<expression> terms(100'000, testing::eid("t", "x"));
    terms.back() = testing::eid("t", last);
    return testing::left_deep(
        terms, [](expression l, expression r) { return testing::ebin<plus>(std::move(l), std::move(r)); });
}

TEST(DeepSelectionWalks, EqualityMatchingSubQueriesAndRequests) {
    const expression chain = column_chain("x");
    const expression other = column_chain("y");
    const ast::parsed_select select = testing::parse_select("SELECT x FROM t");
    for (const std::size_t bytes : testing::worker_stack_sizes)
        testing::run_on_stack(bytes, [&] {
            // The second chain is built and destroyed on the small stack too, and as a separate
            // tree it can be found equal by its contents alone.
            EXPECT_TRUE(expressions_equal(chain, column_chain("x")));
            EXPECT_FALSE(expressions_equal(chain, other));
            EXPECT_TRUE(order_by_matches(chain, selected_entry(chain)));
            EXPECT_FALSE(order_by_matches(chain, selected_entry(other)));

            // Made inside the callable, so each stack size starts from a new context and also
            // destroys it on that stack.
            query_context context(nullptr);
            testing::add_typed_table(context, "t", {{"x", kernel::column_type::double_}});
            context.pending_expressions.emplace_back(std::string{}, chain, 0, false);
            EXPECT_EQ(check_subqueries(context), MVL_SUCCESS);
            EXPECT_EQ(plan_aggregations(select, context), MVL_SUCCESS);
            // Each term names table `t`, so the 100,000 references must end up under one table.
            EXPECT_EQ(context.columns_by_table.size(), 1u);
        });
}

}  // namespace
}  // namespace mvl::query
