/*
 * Checks the order of the chains and the rule for stopping them by running each chain with a
 * callback that records steps instead of performing them. One further test drives the real
 * performer on a context without a handle, using steps that return before they would need one.
 */
#include "query/runner/prerequest_chains.h"

#include <gtest/gtest.h>

#include "query/tree/parsed_statement.h"

namespace {

using namespace mvl::query;
using s = prerequest_step;
namespace k = mvl::query::ast::statement_index;

// Runs the chain of a kind and returns the steps that were reached. The step given as failing
// returns the given status and the others succeed; with no failing step the comparison with an
// empty optional is false throughout.
std::vector<s> recorded(std::size_t kind, std::optional<s> failing = std::nullopt,
                        mvl_error_t failure = MVL_E_INVALID_ARGUMENT) {
    std::vector<s> steps;
    const mvl_error_t status = run_prerequest_chain(prerequest_chain(kind), [&](s step) {
        steps.push_back(step);
        return failing == step ? failure : MVL_SUCCESS;
    });
    // The failure is expected back if it is an error and its step was reached. A non-error status
    // is expected to end as MVL_SUCCESS, which holds when a later step follows and overwrites it;
    // as the last step of a chain it would be returned itself.
    const bool failed =
        failing && is_error(failure) && std::find(steps.begin(), steps.end(), *failing) != steps.end();
    EXPECT_EQ(status, failed ? failure : MVL_SUCCESS);
    return steps;
}

TEST(PrerequestChains, EveryKindRunsItsStepsInOrder) {
    const std::vector<s> show{s::transaction, s::find_sources, s::named_tables, s::result_columns};
    const std::vector<s> grant{s::transaction, s::find_sources, s::named_tables};
    struct row {
        std::size_t kind;
        std::vector<s> steps;
    };
    // The kinds with empty lists confirm that a statement without a chain succeeds without
    // performing a step.
    const row rows[] = {
        {k::alter_table,
         {s::duplicate_columns, s::transaction, s::find_sources, s::resolve_tables, s::table_information}},
        {k::analyze,
         {s::transaction, s::find_sources, s::resolve_tables, s::table_information, s::result_columns}},
        {k::create_table, {s::duplicate_columns}},
        {k::delete_,
         {s::transaction, s::find_sources, s::resolve_tables, s::conditions, s::referenced_sources,
          s::table_information, s::condition_types, s::symbol_literals, s::duplicates_clause}},
        {k::drop_table, {s::transaction, s::find_sources, s::resolve_tables_if_exists}},
        {k::insert_table, {s::duplicate_columns, s::transaction, s::insert_table, s::table_information}},
        {k::orderbook, {}},
        {k::slippage, {}},
        {k::nuke, {}},
        {k::select, {s::plan_select}},
        {k::show_grants, show},
        {k::show_table, show},
        {k::show_tables, {s::transaction, s::result_columns}},
        {k::show_disk_usage, show},
        {k::trim,
         {s::transaction, s::find_sources, s::resolve_tables, s::table_information, s::result_columns}},
        {k::grant, grant},
        {k::revoke, grant},
        {k::update,
         {s::transaction, s::find_sources, s::resolve_tables, s::conditions, s::referenced_sources,
          s::table_information, s::condition_types, s::symbol_literals}},
        {k::reload_user_config, {s::transaction}},
    };
    // Adding a statement kind to the variant stops this test from compiling until the table has as
    // many rows as there are kinds.
    static_assert(std::size(rows) == std::variant_size_v<mvl::query::ast::parsed_statement>);
    for (const row& r : rows) EXPECT_EQ(recorded(r.kind), r.steps) << "kind " << r.kind;
}

// INSERT suits this test because its transaction step has steps both before and after it, so the
// recorded list shows whether the chain stopped there.
TEST(PrerequestChains, AnErrorEndsTheChainAndAnOutcomeDoesNot) {
    EXPECT_EQ(recorded(k::insert_table, s::transaction),
              (std::vector<s>{s::duplicate_columns, s::transaction}));
    EXPECT_EQ(recorded(k::insert_table, s::duplicate_columns), (std::vector<s>{s::duplicate_columns}));
    // A status without severity bits is the step's outcome, not a failure.
    EXPECT_EQ(recorded(k::insert_table, s::transaction, MVL_CREATED),
              (std::vector<s>{s::duplicate_columns, s::transaction, s::insert_table, s::table_information}));
}

TEST(PrerequestChains, InsertTableStepNamesTheStatementsTableAlone) {
    // The null handle is enough: insert_table does not use it, and table_information returns
    // before dereferencing it in both calls below.
    query_context context(nullptr);
    // A leftover table with value 3 shows both outcomes: the refused empty name leaves it in
    // place, and the accepted name replaces it.
    context.tables.insert({mvl::api::entry_key("other"), 3});
    prerequest_performer perform{&context, {{}, ""}};
    EXPECT_EQ(perform(s::insert_table), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(context.tables.size(), 1u);
    perform.inputs.table = "t";
    EXPECT_EQ(perform(s::insert_table), MVL_SUCCESS);
    ASSERT_EQ(context.tables.size(), 1u);
    EXPECT_EQ(context.tables.begin()->key.alias, "t");
    EXPECT_EQ(context.tables.begin()->key.id, mvl::api::entry_key("t").id);
    EXPECT_EQ(context.tables.begin()->value, 0u);
    // Table information without a transaction is a local failure; an empty set needs none.
    EXPECT_EQ(perform(s::table_information), MVL_E_INTERNAL_LOCAL);
    context.tables.clear();
    EXPECT_EQ(perform(s::table_information), MVL_SUCCESS);
}

}  // namespace
