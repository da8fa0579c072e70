/*
 * Drives plan_select() with a planner whose steps do no planning: they record their names and
 * answer a status chosen by the test. The recorded list is compared with the full step order, cut
 * short or thinned out as the test expects. The steps still write small pieces of the query
 * context, because the driver's guards read them; a step that stops writing its piece makes later
 * rows vanish from the record. Statement, context and handle live beside the planner, which refers
 * to them throughout the run.
 */
#include "query/planning/select_planning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "query/planning/planning_testing.h"
#include "query/runner/query_context.h"

namespace mvl::query {
namespace {

// Every step recorded by name; a step listed in `failures` answers its status. The steps fill the
// context so that every later guard holds, unless told otherwise.
class recording_planner : public select_planner {
public:
    recording_planner(api::handle& h, const ast::parsed_select& s, query_context& c)
        : select_planner(&h, s, c), h_(h) {}

    std::vector<std::string> steps;
    // Keyed by the names the steps record. An entry for "collect_finds" has no effect, since that
    // step answers a bool and drops the status.
    std::map<std::string, mvl_error_t> failures;
    // When set, pending_expressions stays empty, which closes the guards that ask for selected
    // entries.
    bool expands_to_nothing = false;
    bool finds_in_conditions = true;

    mvl_error_t check_composed_transformations() override { return at("composed"); }
    mvl_error_t place_special_columns() override { return at("special"); }
    mvl_error_t prepare_transaction() override {
        // Puts a token into the context, which the table information row needs besides the tables.
        // Without it the driver would end there with its own error.
        testing::give_transaction(context_, h_);
        return at("transaction");
    }
    mvl_error_t find_sources_step(mvl_error_t status) override { return entered("find_sources", status); }
    mvl_error_t as_tables_sources_step(mvl_error_t status) override { return entered("as_tables", status); }
    mvl_error_t resolve_select_tables() override {
        // One table in the context opens the guard of the table information row.
        insert_table_name(context_.tables, api::entry_key("t"));
        return at("tables");
    }
    mvl_error_t fetch_tables_info() override { return at("information"); }
    mvl_error_t expand_selection() override {
        // A single pending entry is enough for the rows guarded by selected entries: names,
        // columns, aggregations and symbols.
        if (!expands_to_nothing) context_.pending_expressions.emplace_back(identifier("a"));
        return at("expand");
    }
    mvl_error_t check_subqueries() override { return at("subqueries"); }
    mvl_error_t check_group_by_tables() override { return at("group_tables"); }
    mvl_error_t plan_group_by() override { return at("group_by"); }
    mvl_error_t check_special_columns() override { return at("special_rules"); }
    mvl_error_t check_prewhere() override {
        // With this value the restrictions row is expected to run; the constant-condition test
        // below sets 1 and 2 instead and expects it to be skipped.
        context_.where_truth = 3;
        return at("prewhere");
    }
    mvl_error_t check_group_by_duration() override { return at("duration"); }
    mvl_error_t compute_time_ranges() override {
        // The ASOF row asks for a time range as well as an ASOF join kind, so one range is added
        // here and the kind comes from every_clause().
        context_.time_ranges.push_back({{0, 0}, {1, 0}});
        return at("time_ranges");
    }
    mvl_error_t name_selected_expressions() override { return at("names"); }
    mvl_error_t check_order_by_star() override { return at("order_star"); }
    mvl_error_t plan_order_by() override { return at("order_by"); }
    mvl_error_t resolve_selected_columns() override { return at("columns"); }
    mvl_error_t plan_asof_join() override { return at("asof"); }
    mvl_error_t plan_join_tables() override { return at("join_tables"); }
    mvl_error_t plan_aggregations() override { return at("aggregations"); }
    mvl_error_t plan_where_restrictions() override { return at("restrictions"); }
    bool collect_condition_finds() override {
        at("collect_finds");
        return finds_in_conditions;
    }
    mvl_error_t run_condition_finds() override { return at("run_finds"); }
    mvl_error_t resolve_symbol_literals() override { return at("symbols"); }
    mvl_error_t table_restrictions_step(mvl_error_t status) override {
        return entered("table_restrictions", status);
    }
    mvl_error_t plan_pivot() override { return at("pivot"); }
    mvl_error_t plan_having() override { return at("having"); }

private:
    // Records before looking up the status, so a failing step is itself part of the list.
    mvl_error_t at(const std::string& step) {
        steps.push_back(step);
        const auto f = failures.find(step);
        return f == failures.end() ? MVL_SUCCESS : f->second;
    }
    // The runner's steps are entered whatever the status; they act only on a status without error.
    mvl_error_t entered(const std::string& step, mvl_error_t status) {
        // The suffix tells a step that was entered after an error from one that did its work. The
        // incoming error goes back unchanged, so the first failure is what plan_select() finally
        // answers.
        if (!is_error(status)) return at(step);
        steps.push_back(step + " (returned)");
        return status;
    }
    api::handle& h_;
};

// Twenty-nine names for twenty-four rows: five rows consist of two steps, which stand next to each
// other here, such as "group_tables" and "group_by", or "collect_finds" and "run_finds".
const std::vector<std::string> every_step{
    "composed",    "special",  "transaction",        "find_sources", "as_tables",    "tables",
    "information", "expand",   "subqueries",         "group_tables", "group_by",     "special_rules",
    "prewhere",    "duration", "time_ranges",        "names",        "order_star",   "order_by",
    "columns",     "asof",     "join_tables",        "aggregations", "restrictions", "collect_finds",
    "run_finds",   "symbols",  "table_restrictions", "pivot",        "having"};

// A statement for which every row of the driver runs.
ast::parsed_select every_clause() {
    // No ORDER BY or HAVING is written, as those rows have no guard on the statement. The
    // condition that the restrictions row asks for comes from the recording check_prewhere().
    ast::parsed_select s;
    s.select_list.emplace_back(named_expression("", identifier("a")));
    s.group_by.emplace_back(identifier("a"));
    s.from.kind = join_type::asof_left;
    s.pivot.emplace();
    return s;
}

// The order of the members matters: the planner is built from the three above it and must be
// declared last. It keeps a reference to the statement, so a test can still change select after
// construction and the guards see the change.
struct driver_run {
    api::handle h;
    ast::parsed_select select = every_clause();
    query_context context{&h};
    recording_planner planner{h, select, context};
};

TEST(SelectPlanningDriver, RunsEveryRowInOrderWhenEachGuardHolds) {
    driver_run run;
    EXPECT_EQ(plan_select(run.planner), MVL_SUCCESS);
    EXPECT_EQ(run.planner.steps, every_step);
}

TEST(SelectPlanningDriver, AFailureLeavesLaterGuardedRowsUnrunAndTheRunnerStepsReturn) {
    const std::vector<std::string> runner_steps{"find_sources", "as_tables", "table_restrictions"};
    // For "tables", at k = 5, the expected list is the first six names and then
    // "table_restrictions (returned)". For "composed", at k = 0, it is that one name followed by
    // all three runner steps marked as returned.
    for (std::size_t k = 0; k < every_step.size(); ++k) {
        const std::string& failing = every_step[k];
        // The runner's steps and the collection of condition FINDs have no failure of their own.
        if (failing == "collect_finds" ||
            std::find(runner_steps.begin(), runner_steps.end(), failing) != runner_steps.end())
            continue;
        // A new run for each failing step, because both the recorded list and the filled context
        // would carry over.
        driver_run run;
        run.planner.failures[failing] = MVL_E_INVALID_QUERY;
        EXPECT_EQ(plan_select(run.planner), MVL_E_INVALID_QUERY) << failing;
        std::vector<std::string> expected(every_step.begin(),
                                          every_step.begin() + static_cast<std::ptrdiff_t>(k) + 1);
        // Runner steps before the failing one are already in the copied prefix under their plain
        // names; those after it are entered with the error and carry the suffix.
        for (std::size_t later = k + 1; later < every_step.size(); ++later)
            if (std::find(runner_steps.begin(), runner_steps.end(), every_step[later]) != runner_steps.end())
                expected.push_back(every_step[later] + " (returned)");
        EXPECT_EQ(run.planner.steps, expected) << failing;
    }
}

TEST(SelectPlanningDriver, AnOutcomeWithoutSeverityDoesNotStopPlanning) {
    driver_run run;
    // is_error() does not count this status, so planning goes on, and the next step's status
    // replaces it. That is why the final answer is MVL_SUCCESS and not MVL_CREATED.
    run.planner.failures["composed"] = MVL_CREATED;
    EXPECT_EQ(plan_select(run.planner), MVL_SUCCESS);
    EXPECT_EQ(run.planner.steps, every_step);
}

TEST(SelectPlanningDriver, ASetTokenKeepsTheTransaction) {
    driver_run run;
    // The token is there before planning starts, so the guard of the transaction row is closed
    // while the table information row still finds what it needs.
    testing::give_transaction(run.context, run.h);
    EXPECT_EQ(plan_select(run.planner), MVL_SUCCESS);
    EXPECT_EQ(std::count(run.planner.steps.begin(), run.planner.steps.end(), "transaction"), 0);
    EXPECT_EQ(std::count(run.planner.steps.begin(), run.planner.steps.end(), "information"), 1);
}

// A planner whose transaction step obtains no token, as a cluster could not give one.
class tokenless_planner : public recording_planner {
public:
    using recording_planner::recording_planner;
    // Answers success without touching the context, so the missing token shows up at the table
    // information row and not here. The step is not recorded either.
    mvl_error_t prepare_transaction() override { return MVL_SUCCESS; }
};

TEST(SelectPlanningDriver, TablesWithoutTokenStopAtTheTableInformationWithoutMessage) {
    api::handle h;
    const ast::parsed_select select = every_clause();
    query_context context(&h);
    tokenless_planner planner(h, select, context);
    EXPECT_EQ(plan_select(planner), MVL_E_INTERNAL_LOCAL);
    EXPECT_TRUE(context.messages.empty());
    EXPECT_EQ(std::count(planner.steps.begin(), planner.steps.end(), "information"), 0);
    // The error comes from the driver and not from a step, yet it is handed on in the same way:
    // the last runner step is still entered and returns it.
    EXPECT_EQ(planner.steps.back(), "table_restrictions (returned)");
}

TEST(SelectPlanningDriver, GuardsSkipTheRowsTheirStatementDoesNotNeed) {
    // Works on its own copy of the list. A skipped name must occur in it, since the result of the
    // search goes straight to erase().
    const auto without = [](std::vector<std::string> steps, std::initializer_list<const char*> skipped) {
        for (const char* s : skipped) steps.erase(std::find(steps.begin(), steps.end(), s));
        return steps;
    };
    {
        driver_run run;
        // "expand" itself still runs, because its guard looks at the written items and not at what
        // they expand to.
        run.planner.expands_to_nothing = true;
        EXPECT_EQ(plan_select(run.planner), MVL_SUCCESS);
        EXPECT_EQ(run.planner.steps, without(every_step, {"names", "columns", "aggregations", "symbols"}));
    }
    {
        driver_run run;
        run.select.select_list.clear();
        run.select.group_by.clear();
        run.select.pivot.reset();
        // One changed kind removes two names, "asof" and "join_tables", although the time range is
        // still recorded in the context.
        run.select.from.kind = join_type::none;
        // The search for FINDs still runs and stays in the list; its answer decides about
        // "run_finds" alone.
        run.planner.finds_in_conditions = false;
        EXPECT_EQ(plan_select(run.planner), MVL_SUCCESS);
        EXPECT_EQ(run.planner.steps,
                  without(every_step, {"expand", "group_tables", "group_by", "names", "columns", "asof",
                                       "join_tables", "aggregations", "run_finds", "symbols", "pivot"}));
    }
    {
        // Constant conditions and no RESTRICT TO leave nothing to restrict per column.
        class constant_where : public recording_planner {
        public:
            using recording_planner::recording_planner;
            // Leaves "prewhere" out of the record, which does no harm here because the test counts
            // a single name instead of comparing the list.
            mvl_error_t check_prewhere() override {
                context_.where_truth = 1;
                context_.asof_where_truth = 2;
                return MVL_SUCCESS;
            }
        };
        api::handle h;
        const ast::parsed_select select = every_clause();
        query_context context(&h);
        constant_where planner(h, select, context);
        EXPECT_EQ(plan_select(planner), MVL_SUCCESS);
        EXPECT_EQ(std::count(planner.steps.begin(), planner.steps.end(), "restrictions"), 0);
    }
}

}  // namespace
}  // namespace mvl::query
