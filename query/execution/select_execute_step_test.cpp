// The SELECT execute step over recording sub-steps: which phases each shape of statement
// reaches, the statuses the step itself gives, and an error stopping every later phase.
#include "query/execution/select_execute_step.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/api/handle_testing.h"

namespace mvl::query {
namespace {

// The WHERE truth a shape has unless its row names another; the rows below also use 1
// (unrestricted), 2 (false) and 4 (unplanned).
constexpr int restricted_truth = 3;

// Gives the three parts of the token non-zero bytes. A fixture built with `token` false skips this
// call and keeps the token as constructed, which is what makes the readiness checks fail in the
// test without a token.
void set_test_token(client::transaction_token& token) {
    token.first_node.id.fill(1);
    token.timestamp_16.fill(2);
    token.timestamp_32.fill(3);
}

// The defaults are a statement over two tables without a shared qualifier, ASOF join or grouping,
// so a row names just what differs. Rows use designated initializers, which must follow the
// declaration order: moving a member here can stop rows from compiling.
struct statement_shape {
    std::size_t tables = 2;
    bool single_qualifier = false;
    bool asof = false;
    bool grouped = false;
    int where_truth = restricted_truth;
    std::uint8_t restriction_kind = no_restriction;
    bool aggregate_locally = false;
};

// A context of the shape; each phase records its number and answers `answers[n]` (0 else).
struct step_fixture {
    api::testing::opened_handle opened;
    query_context context{nullptr};
    statement_environment environment;
    // Refers to `context` above instead of copying it, so what the constructor body sets
    // afterwards is seen through the view. A copied fixture would still look at the context of the
    // original.
    select_execution_view view{context};
    std::vector<int> ran;
    std::map<int, mvl_error_t> answers;

    explicit step_fixture(const statement_shape& s, bool token = true) {
        if (token) set_test_token(context.token);
        // Three names, so a shape may ask for at most three tables; a larger count would index
        // past the array.
        static const char* const names[] = {"t1", "t2", "t3"};
        for (std::size_t i = 0; i < s.tables; ++i)
            insert_table_name(context.tables, api::entry_key(names[i]));
        context.single_qualifier = s.single_qualifier;
        view.join_kind = s.asof ? join_type::asof_left : join_type::none;
        if (s.grouped) context.group_by_columns[identifier("t1", "")].insert({1, "a"});
        context.where_truth = s.where_truth;
        context.restriction_kind = s.restriction_kind;
        context.aggregate_locally = s.aggregate_locally;
        // A time range and, below, a column request: without both, `joined.applies` turns down an
        // ungrouped statement, and the "unrestricted" row would not reach phase 2.
        context.time_ranges = {{{0, 0}, {3600, 0}}};
        column_request_key key;
        key.column.table = "t1";
        key.column.column = "a";
        context.columns_by_table[table_key{{}, "t1"}].emplace(
            key, planned_column_request{0, column_info{0, 1, {}}});
    }

    mvl_error_t record(int phase) {
        // Recorded before the answer is looked up, so a phase that fails still shows in `ran`. The
        // list is not cleared between runs.
        ran.push_back(phase);
        const auto found = answers.find(phase);
        return found == answers.end() ? MVL_SUCCESS : found->second;
    }

    // The numbers stand for 1 restrictions, 2 joined selection, 3 extraction, 4 plain columns and
    // 5 per shard. The functions capture this fixture, so they must not be called once it is gone.
    select_step_phases phases() {
        select_step_phases p;
        const auto recorder = [this](int n) {
            return [this, n](api::handle&, const select_execution_view&, statement_environment&) {
                return record(n);
            };
        };
        p.restrictions = recorder(1);
        // The joined selection's own condition: a true WHERE without RESTRICT TO; grouped, when
        // the client aggregates or the join is ASOF; else time ranges and column requests.
        p.joined.applies = [](const selection_work& w) {
            const query_context& c = w.view.context;
            if (c.where_truth != 1 || c.restriction_kind != no_restriction) return false;
            // Grouped on the nodes without an ASOF join this gives false and leaves the statement
            // to extraction: `{.grouped = true, .where_truth = 1}` runs phase 3, and adding
            // `aggregate_locally` turns that into phase 2.
            if (!c.group_by_columns.empty()) return c.aggregate_locally || is_asof_join(w.view.join_kind);
            return !c.time_ranges.empty() && !c.columns_by_table.empty();
        };
        p.joined.ready = [](const selection_work& w) { return transaction_ready(w.view); };
        p.joined.select = [this](selection_work&) { return record(2); };
        // The whole default entry is copied first and its work function replaced after; the other
        // way round the copy would overwrite the recorder.
        p.extraction = select_step_defaults().extraction;  // the real condition and readiness
        p.extraction.extract = [this](extraction_workspace&) { return record(3); };
        p.plain_columns = recorder(4);
        p.per_shard = recorder(5);
        return p;
    }

    mvl_error_t run(mvl_error_t incoming = MVL_SUCCESS) {
        const execution_chain in{incoming, &opened.object(), &view, &environment};
        const execution_chain out = execute_select_requests(in, phases());
        // The step may change the status alone: the three pointers have to come back as they went
        // in.
        EXPECT_EQ(out.client, in.client);
        EXPECT_EQ(out.view, in.view);
        EXPECT_EQ(out.environment, in.environment);
        return out.status;
    }
};

struct phase_row {
    const char* name;
    statement_shape shape;
    std::vector<int> phases;
};

// The expected list is in running order, so it checks sequence as well as choice. The default
// shape runs 1 then 4; an ASOF join makes that 4 then 5, and grouping on top of the join leaves 5
// alone.
TEST(SelectExecuteStep, EachShapeReachesItsPhases) {
    const int unrestricted = 1;
    const std::vector<phase_row> rows = {
        // Restricted statements.
        {"one table", {.tables = 1, .single_qualifier = true}, {5}},
        {"one table, ASOF, grouped", {.tables = 1, .asof = true, .grouped = true}, {5}},
        {"two tables, one qualifier", {.single_qualifier = true}, {1, 5}},
        {"two tables, one qualifier, grouped", {.single_qualifier = true, .grouped = true}, {1, 5}},
        {"two tables, one qualifier, ASOF", {.single_qualifier = true, .asof = true}, {5}},
        {"two tables", {}, {1, 4}},
        {"two tables, grouped", {.grouped = true}, {1, 3}},
        {"two tables, grouped at the client", {.grouped = true, .aggregate_locally = true}, {1, 4}},
        {"two tables, ASOF, grouped at the client",
         {.asof = true, .grouped = true, .aggregate_locally = true},
         {5}},
        {"two tables, ASOF", {.asof = true}, {4, 5}},
        {"two tables, ASOF, grouped", {.asof = true, .grouped = true}, {5}},
        {"three tables by RESTRICT TO alone",
         {.tables = 3, .where_truth = unrestricted, .restriction_kind = 1},
         {1, 4}},
        // Unrestricted statements.
        {"unrestricted", {.where_truth = unrestricted}, {2}},
        {"unrestricted, grouped on the nodes", {.grouped = true, .where_truth = unrestricted}, {3}},
        {"unrestricted, grouped at the client",
         {.grouped = true, .where_truth = unrestricted, .aggregate_locally = true},
         {2}},
        {"unrestricted, grouped, ASOF", {.asof = true, .grouped = true, .where_truth = unrestricted}, {2}},
        {"unrestricted single table",
         {.tables = 1, .single_qualifier = true, .where_truth = unrestricted},
         {2}},
        // Neither.
        {"WHERE false", {.where_truth = 2}, {}},
        {"WHERE false, one table", {.tables = 1, .single_qualifier = true, .where_truth = 2}, {}},
        {"WHERE unplanned", {.where_truth = 4}, {}},
        {"WHERE false, grouped on the nodes", {.grouped = true, .where_truth = 2}, {3}},
    };
    for (const phase_row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new fixture for each row, because `ran` keeps growing over the life of one.
        step_fixture f(row.shape);
        EXPECT_EQ(f.run(), MVL_SUCCESS);
        EXPECT_EQ(f.ran, row.phases);
    }
}

// The expected lists are empty because readiness is asked before a phase does its work: the phase
// that applies is never called, and the step itself answers with the local error.
TEST(SelectExecuteStep, WithoutTokenThePhasesThatApplyFailLocally) {
    const std::vector<phase_row> rows = {
        {"restriction phase", {}, {}},
        {"per-shard phase", {.tables = 1, .single_qualifier = true}, {}},
        {"plain-column phase after an ASOF join", {.asof = true}, {}},
        {"extraction", {.grouped = true, .where_truth = 1}, {}},
        {"joined selection", {.where_truth = 1}, {}},
    };
    for (const phase_row& row : rows) {
        SCOPED_TRACE(row.name);
        step_fixture f(row.shape, false);
        // The streamed second run is evaluated just when the expectation fails. It then appends to
        // `ran` as well, so the comparison below would see both runs.
        EXPECT_EQ(f.run(), MVL_E_INTERNAL_LOCAL) << std::hex << f.run();
        EXPECT_EQ(f.ran, row.phases);
    }
    // A restricted statement over no table at all.
    step_fixture none({.tables = 0});
    // This fixture has its token, so the error comes from the missing tables and not from
    // readiness.
    EXPECT_EQ(none.run(), MVL_E_INTERNAL_LOCAL);
    EXPECT_TRUE(none.ran.empty());
}

TEST(SelectExecuteStep, OneTableWithoutASharedQualifierIsAnInvalidQuery) {
    step_fixture f({.tables = 1, .single_qualifier = false});
    // Refused by the step before any phase, although the token is set and the WHERE restricts the
    // statement.
    EXPECT_EQ(f.run(), MVL_E_INVALID_QUERY);
    EXPECT_TRUE(f.ran.empty());
    // With an ASOF join the same table is sent.
    step_fixture asof({.tables = 1, .single_qualifier = false, .asof = true});
    EXPECT_EQ(asof.run(), MVL_SUCCESS);
    EXPECT_EQ(asof.ran, (std::vector<int>{5}));
}

TEST(SelectExecuteStep, AnErrorStopsEveryLaterPhase) {
    step_fixture incoming({});
    EXPECT_EQ(incoming.run(MVL_E_ALIAS_NOT_FOUND), MVL_E_ALIAS_NOT_FOUND);
    EXPECT_TRUE(incoming.ran.empty());

    step_fixture restriction({});
    restriction.answers[1] = MVL_E_COLUMN_NOT_FOUND;
    EXPECT_EQ(restriction.run(), MVL_E_COLUMN_NOT_FOUND);
    // Without the error this shape goes on to phase 4.
    EXPECT_EQ(restriction.ran, (std::vector<int>{1}));

    // A status without severity bits is an outcome, not an error: the next phase runs and
    // replaces it.
    step_fixture outcome({.asof = true});
    outcome.answers[4] = static_cast<mvl_error_t>(0x00000001);
    EXPECT_EQ(outcome.run(), MVL_SUCCESS);
    EXPECT_EQ(outcome.ran, (std::vector<int>{4, 5}));

    step_fixture plain({.asof = true});
    // Same shape as `outcome`, with severity bits in the answer this time: phase 5 stays out and
    // the status of phase 4 is the result.
    plain.answers[4] = MVL_E_INCOMPATIBLE_TYPE;
    EXPECT_EQ(plain.run(), MVL_E_INCOMPATIBLE_TYPE);
    EXPECT_EQ(plain.ran, (std::vector<int>{4}));
}

TEST(SelectExecuteStep, WithoutJoinedSelectionFunctionsPhaseTwoNeverApplies) {
    step_fixture f({.where_truth = 1});
    select_step_phases p = f.phases();
    // Clears the condition along with the work function, so the step has to take a missing
    // condition as "does not apply". With the functions in place this shape runs phase 2.
    p.joined = {};
    const execution_chain out =
        execute_select_requests({MVL_SUCCESS, &f.opened.object(), &f.view, &f.environment}, p);
    EXPECT_EQ(out.status, MVL_SUCCESS);
    EXPECT_TRUE(f.ran.empty());
}

}  // namespace
}  // namespace mvl::query
