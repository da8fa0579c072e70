/*
 * Tests which parts of a statement environment refresh clears, keeps and takes over from its
 * query_context, and when execution_step calls it. Both tests run on a context with a null handle.
 * The first calls refresh directly on fields filled beforehand; the second drives execution_step
 * with small lambdas as binding and core, and tells from the environment whether a refresh took
 * place.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "query/runner/query_context.h"
#include "query/runner/statement_pipeline.h"

namespace mvl::query {
namespace {

TEST(StatementEnvironment, RefreshShowsTheStatementsPlanAndForgetsWhatWasReceived) {
    query_context context(nullptr);
    statement_environment& e = context.environment;
    e.messages = {"earlier"};
    e.statement_type = 3;
    e.offset = 7;
    e.limit = 9;
    e.columns.emplace(column_request_key{}, std::make_shared<timestamped_column>());
    e.extracted_values = 12;
    context.where_truth = 3;
    context.asof_where_truth = 2;
    context.restriction_kind = 3;
    context.restriction_column = identifier("t", "price");
    context.group_by_table = true;
    context.single_qualifier = false;
    context.output_names = {"a"};

    e.refresh(context);
    // Received data is reset, while the messages, statement type, offset and limit set on the
    // environment itself come through unchanged.
    EXPECT_TRUE(e.columns.empty());
    EXPECT_EQ(e.extracted_values.load(), 0u);
    EXPECT_EQ(e.messages, std::vector<std::string>{"earlier"});
    EXPECT_EQ(e.statement_type, 3u);
    EXPECT_EQ(e.offset, 7u);
    EXPECT_EQ(e.limit, 9u);
    EXPECT_EQ(e.node_truth, 3);
    EXPECT_EQ(e.joined_truth, 2);
    EXPECT_TRUE(e.restricted);
    EXPECT_EQ(e.restriction.kind, 3);
    EXPECT_EQ(e.restriction.column.table, "t");
    EXPECT_EQ(e.restriction.column.column, "price");
    EXPECT_EQ(e.restriction.column.table_id, context.restriction_column.table_identity);
    EXPECT_TRUE(e.group_by_table);
    EXPECT_FALSE(e.single_qualifier);
    // Addresses are compared: the environment points at the context's lists instead of copying
    // them, so the context must outlive that use.
    EXPECT_EQ(e.output_names, &context.output_names);
    EXPECT_EQ(e.selected, &context.pending_expressions);
    EXPECT_EQ(e.time_ranges, &context.time_ranges);

    // A statement without RESTRICT TO after one with it.
    context.restriction_kind = no_restriction;
    e.refresh(context);
    EXPECT_FALSE(e.restricted);
}

struct no_set {};

TEST(StatementEnvironment, TheExecutionStepRefreshesBeforeTheCoreAndNotAfterAFailedBinding) {
    query_context context(nullptr);
    // This column is a marker: its presence after the failed binding, together with the null
    // output_names, shows that refresh did not run.
    context.environment.columns.emplace(column_request_key{}, nullptr);
    EXPECT_EQ(execution_step<no_set>(
                  context, 2, [](no_set&) { return MVL_E_INVALID_ARGUMENT; },
                  [](no_set&, statement_environment&) { return MVL_SUCCESS; }),
              MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(context.environment.columns.size(), 1u);
    EXPECT_EQ(context.environment.output_names, nullptr);

    bool core_saw_fresh = false;
    EXPECT_EQ(execution_step<no_set>(
                  context, 2, [](no_set&) { return MVL_SUCCESS; },
                  [&](no_set&, statement_environment& e) {
                      core_saw_fresh = e.columns.empty() && e.output_names == &context.output_names;
                      // What the core receives stays for the result builder.
                      e.columns.emplace(column_request_key{}, nullptr);
                      return MVL_SUCCESS;
                  }),
              MVL_SUCCESS);
    EXPECT_TRUE(core_saw_fresh);
    // The core put its column under the same default key as the marker, so a size of 1 alone would
    // not prove the refresh; core_saw_fresh does.
    EXPECT_EQ(context.environment.columns.size(), 1u);
    EXPECT_EQ(context.environment.statement_type, 2u);
}

}  // namespace
}  // namespace mvl::query
