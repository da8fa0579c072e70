// The SELECT executor: which paths run in which order, what ends the call, the plain path's
// per-table columns, and RESTRICT TO pruning before the evaluation.
#include "query/execution/select_executor.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "query/execution/select_statement_testing.h"
#include "query/tree/tree_testing.h"

namespace mvl::query::select_executor_test {
namespace {

using column_request_testing::at_seconds;
using column_request_testing::int64_column;
using column_request_testing::row_seconds;
using column_request_testing::row_values;
using select_statement_testing::select_statement;
using testing::eid;

// Non-zero but without severity bits, so is_error() lets execute_select() go on.
constexpr mvl_error_t not_an_error = static_cast<mvl_error_t>(0x00000005u);

// Paths that record their names and answer the status given for them.
struct recorded_paths {
    std::vector<std::string> ran;
    // What each path answers. A test sets one of these to make that path fail while the others
    // still succeed.
    mvl_error_t prune = MVL_SUCCESS, asof = MVL_SUCCESS, late = MVL_SUCCESS, aggregation = MVL_SUCCESS;

    select_paths paths() {
        // Takes the address of the status, not its value, so an answer changed after paths() still
        // counts. For the same reason the object must stay in place as long as the paths are in
        // use.
        const auto path = [this](const char* name, const mvl_error_t* status) -> select_path {
            return [this, name, status](statement_environment&, api::handle*, query_context&) {
                // Noted before the status is returned, so a failing path is the last name in the
                // list.
                ran.push_back(name);
                return *status;
            };
        };
        // Positional: the order must be that of the members of select_paths, or a path would be
        // recorded under the name of another.
        return {path("prune", &prune), path("asof", &asof), path("late", &late),
                path("aggregation", &aggregation)};
    }
};

// Every path applies: RESTRICT TO, a PIVOT column and client-side aggregation, over one column.
void every_path(select_statement& s, join_type kind) {
    s.select("v", eid("v"), 0);
    s.context.restriction_kind = static_cast<std::uint8_t>(aggregation_type::max);
    s.context.restriction_column = identifier("v");
    // No column "p" is filed below. The recorded late path looks nothing up, so the name alone is
    // enough to make the PIVOT branch apply.
    s.context.pivot.column = "p";
    s.context.aggregate_locally = true;
    // Chooses between the two middle paths: execute_select() runs the ASOF path or the late steps,
    // never both, even with a PIVOT column set.
    s.context.join.kind = kind;
    s.ready();
    // Just table a receives data, which is why the tests look for "a" in the outcome.
    s.add("a", "v", int64_column(at_seconds({1}), {7}));
}

// The two ASOF kinds are the ends of the range that is_asof() accepts, and the outer join is a
// kind outside it. In the ASOF cases "late" must be missing although the PIVOT column is set,
// since that work belongs to the ASOF path.
TEST(SelectExecutor, PathsRunInTheirOrder) {
    const struct {
        const char* what;
        join_type kind;
        std::vector<std::string> ran;
    } cases[] = {
        {"no join: the late steps here", join_type::none, {"prune", "late", "aggregation"}},
        {"an outer join is no ASOF join", join_type::outer, {"prune", "late", "aggregation"}},
        {"asof left runs its own path", join_type::asof_left, {"prune", "asof", "aggregation"}},
        {"asof right time", join_type::asof_right_time, {"prune", "asof", "aggregation"}},
    };
    for (const auto& c : cases) {
        select_statement s({"a", "b"});
        every_path(s, c.kind);
        recorded_paths r;
        // The paths are recorders, but the evaluation after them is the real one, so the outcome
        // still holds the filed column v.
        const select_outcome outcome = execute_select(s.environment(), nullptr, s.context, r.paths());
        EXPECT_EQ(r.ran, c.ran) << c.what;
        ASSERT_TRUE(outcome.has_value()) << c.what;
        ASSERT_EQ(outcome.value().count("a"), 1u) << c.what;
        EXPECT_EQ(outcome.value().at("a").front().name, "v") << c.what;
    }
}

TEST(SelectExecutor, TheFirstErrorEndsTheCallAndOtherStatusesGoOn) {
    const struct {
        const char* what;
        // A pointer to member selects which of the four answers the case replaces; the rest stay
        // MVL_SUCCESS.
        mvl_error_t recorded_paths::*failing;
        mvl_error_t status;
        std::vector<std::string> ran;
        bool evaluated;
    } cases[] = {
        {"pruning fails", &recorded_paths::prune, MVL_E_INTERNAL_LOCAL, {"prune"}, false},
        {"the late steps fail", &recorded_paths::late, MVL_E_NOT_IMPLEMENTED, {"prune", "late"}, false},
        {"aggregation fails",
         &recorded_paths::aggregation,
         MVL_E_INTERNAL_LOCAL,
         {"prune", "late", "aggregation"},
         false},
        {"pruning answers a status without severity",
         &recorded_paths::prune,
         not_an_error,
         {"prune", "late", "aggregation"},
         true},
    };
    for (const auto& c : cases) {
        select_statement s({"a", "b"});
        every_path(s, join_type::none);
        recorded_paths r;
        r.*c.failing = c.status;
        const select_outcome outcome = execute_select(s.environment(), nullptr, s.context, r.paths());
        EXPECT_EQ(r.ran, c.ran) << c.what;
        EXPECT_EQ(outcome.has_value(), c.evaluated) << c.what;
        // A status is compared for the failing cases alone. In the last case the 5 from pruning is
        // dropped and the outcome holds evaluated tables.
        if (!c.evaluated) {
            EXPECT_EQ(outcome.status(), c.status) << c.what;
        }
    }
}

// Each case starts from a statement to which the paths apply, so an empty `ran` shows that the
// early return came first, and not that there was nothing to do.
TEST(SelectExecutor, EmptyStatementsSucceedWithoutAnyPath) {
    const struct {
        const char* what;
        void (*change)(select_statement&);
        std::vector<std::string> ran;
    } cases[] = {
        {"a WHERE that is false", [](select_statement& s) { s.context.where_truth = 2; }, {}},
        {"no select items without PIVOT",
         [](select_statement& s) {
             s.context.pending_expressions.clear();
             // Needed for the early return: with a PIVOT column left, execute_select() skips its
             // check for empty lists and the paths run, as in the last case.
             s.context.pivot.column.clear();
         },
         {}},
        {"no output names without PIVOT",
         [](select_statement& s) {
             s.context.output_names.clear();
             s.context.pivot.column.clear();
         },
         {}},
        // With a PIVOT column the statement goes on without select items.
        {"no select items with PIVOT",
         [](select_statement& s) { s.context.pending_expressions.clear(); },
         {"prune", "late", "aggregation"}},
    };
    for (const auto& c : cases) {
        select_statement s({"a", "b"});
        every_path(s, join_type::none);
        c.change(s);
        // The change was made in the context after every_path() had readied the statement, while
        // execute_select() takes its early decisions from the environment. This brings the
        // environment up to date with the change.
        s.environment().refresh(s.context);
        s.add("a", "v", int64_column(at_seconds({1}), {7}));
        recorded_paths r;
        const select_outcome outcome = execute_select(s.environment(), nullptr, s.context, r.paths());
        EXPECT_EQ(r.ran, c.ran) << c.what;
        ASSERT_TRUE(outcome.has_value()) << c.what;
        EXPECT_TRUE(outcome.value().empty()) << c.what;
    }
    // No environment bound at all.
    select_statement unbound({"a"});
    // ready() was not called for this statement, and the call must still end in an empty success
    // before any path.
    recorded_paths r;
    const select_outcome outcome = execute_select(unbound.environment(), nullptr, unbound.context, r.paths());
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome.value().empty());
    EXPECT_TRUE(r.ran.empty());
}

// Runs the default paths. No column is filed, so the client-side aggregation gets nothing to work
// on, and that must count as success with no tables, not as an error.
TEST(SelectExecutor, AggregationWithNothingReceivedGoesOn) {
    select_statement empty({"a"});
    empty.select("v", eid("v"), 0);
    empty.context.aggregate_locally = true;
    empty.ready();
    const select_outcome outcome = execute_select(empty.environment(), nullptr, empty.context);
    ASSERT_TRUE(outcome.has_value()) << std::hex << outcome.status();
    EXPECT_TRUE(outcome.value().empty());
}

// The PIVOT path over one table: the late steps read nothing (no lookup), the PIVOT replaces a's
// columns by one per value, and the per-table evaluation yields them.
// Table a, pivoted on its int64 column k with the value column v.
void pivot_on_k(select_statement& s) {
    // No select items are added: with a PIVOT column the executor goes on without them, and the
    // PIVOT supplies the output.
    s.context.from.left.tables.insert(identifier("a"));
    s.context.pivot.column = "k";
    s.context.pivot.column_type = 2;
    s.context.pivot.value_columns.push_back(identifier("a", "v"));
    s.ready();
}

// Rows are split by the value of k: 7, -3, 7 beside v = 10, 20, 30 gives {20} for -3 and {10, 30}
// for 7. The columns follow the order of the values, not of their first appearance, so -3 takes
// position 0.
TEST(SelectExecutor, PivotPathYieldsAColumnPerValue) {
    select_statement s({"a"});
    pivot_on_k(s);
    s.add("a", "k", int64_column(at_seconds({1, 2, 3}), {7, -3, 7}));
    s.add("a", "v", int64_column(at_seconds({1, 2, 3}), {10, 20, 30}));
    const select_outcome outcome = execute_select(s.environment(), nullptr, s.context);
    ASSERT_TRUE(outcome.has_value()) << std::hex << outcome.status();
    // Collected by output position, whichever table an item is filed under; items without a
    // position or a column are passed over.
    std::map<std::uint32_t, std::vector<std::int64_t>> by_position;
    for (const auto& [table, items] : outcome.value())
        for (const evaluated_item& item : items)
            if (item.position && item.column)
                by_position[*item.position] = row_values<std::int64_t>(*item.column);
    // The names were not set by the test: the PIVOT writes them into the context, as the pivot
    // value followed by the value column.
    EXPECT_EQ(s.context.output_names, (std::vector<std::string>{"-3.v", "7.v"}));
    EXPECT_EQ(by_position, (std::map<std::uint32_t, std::vector<std::int64_t>>{{0, {20}}, {1, {10, 30}}}));
}

TEST(SelectExecutor, PivotFailureEndsTheCallWithItsText) {
    select_statement s({"a"});
    pivot_on_k(s);
    s.add("a", "k", int64_column(at_seconds({1, 2}), {7, -3}));
    // One row against the two of k, so the PIVOT cannot pair keys with values. Its failure has to
    // arrive as a status here, with the text kept in the environment's messages.
    s.add("a", "v", int64_column(at_seconds({1}), {10}));
    const select_outcome outcome = execute_select(s.environment(), nullptr, s.context);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.status(), MVL_E_INTERNAL_LOCAL);
    EXPECT_EQ(s.environment().messages,
              (std::vector<std::string>{"Unsupported PIVOT operation due to columns of different sizes"}));
}

// The unqualified v is filed for both tables, while w is written with its table and goes to t2
// alone. Hence one item for t1 and two for t2.
TEST(SelectExecutor, PlainPathFilesEachTablesColumns) {
    select_statement s({"t1", "t2"});
    s.select("v", eid("v"), 0);
    s.select("w", eid("t2", "w"), 1);
    s.ready();
    const auto v1 = s.add("t1", "v", int64_column(at_seconds({1, 2}), {1, 2}));
    const auto v2 = s.add("t2", "v", int64_column(at_seconds({1}), {3}));
    const auto w2 = s.add("t2", "w", int64_column(at_seconds({1}), {4}));
    const select_outcome outcome = execute_select(s.environment(), nullptr, s.context);
    ASSERT_TRUE(outcome.has_value()) << std::hex << outcome.status();
    const evaluated_tables& tables = outcome.value();
    ASSERT_EQ(tables.size(), 2u);
    ASSERT_EQ(tables.at("t1").size(), 1u);
    // Compared with what add() returned, so a plain select item must yield the received column
    // itself.
    EXPECT_EQ(tables.at("t1")[0].column, v1);
    ASSERT_EQ(tables.at("t2").size(), 2u);
    EXPECT_EQ(tables.at("t2")[0].column, v2);
    EXPECT_EQ(tables.at("t2")[1].column, w2);
    // The position given in select(), not the index within the table's list.
    EXPECT_EQ(tables.at("t2")[1].position, 1u);
}

// Traced by time: a has v 5 at 10 s and 1 at 20 s, b has 2 at 20 s and 6 at 30 s. The maximum at
// 20 s is b's 2, so a keeps just 10 s and b keeps both rows. The w values are ten times v, which
// shows that whole rows were dropped and not v alone.
TEST(SelectExecutor, RestrictToPrunesTheLosingRowsAndTheHiddenColumn) {
    select_statement s({"a", "b"});
    s.select("w", eid("w"), 0);
    // Both v requests serve the restriction and share position 1; the last argument marks them as
    // hidden.
    s.select("v", eid("a", "v"), 1, true);
    s.select("v", eid("b", "v"), 1, true);
    s.context.restriction_kind = static_cast<std::uint8_t>(aggregation_type::max);
    s.context.restriction_column = identifier("v");
    s.ready();
    // At 20 s both tables hold a row: b's larger v keeps it, a loses it in every column.
    s.add("a", "v", int64_column(at_seconds({10, 20}), {5, 1}));
    s.add("a", "w", int64_column(at_seconds({10, 20}), {50, 10}));
    s.add("b", "v", int64_column(at_seconds({20, 30}), {2, 6}));
    s.add("b", "w", int64_column(at_seconds({20, 30}), {20, 60}));
    const select_outcome outcome = execute_select(s.environment(), nullptr, s.context);
    ASSERT_TRUE(outcome.has_value()) << std::hex << outcome.status();
    const evaluated_tables& tables = outcome.value();
    ASSERT_EQ(tables.size(), 2u);
    // Only w is filed: the hidden restriction requests are gone.
    ASSERT_EQ(tables.at("a").size(), 1u);
    ASSERT_EQ(tables.at("b").size(), 1u);
    EXPECT_EQ(row_seconds(*tables.at("a")[0].column), (std::vector<std::int64_t>{10}));
    EXPECT_EQ(row_values<std::int64_t>(*tables.at("a")[0].column), (std::vector<std::int64_t>{50}));
    EXPECT_EQ(row_seconds(*tables.at("b")[0].column), (std::vector<std::int64_t>{20, 30}));
    // Four columns were filed and the two w columns remain: pruning works on the environment in
    // place, so the hidden v columns are gone there too.
    EXPECT_EQ(s.environment().columns.size(), 2u);
}

}  // namespace
}  // namespace mvl::query::select_executor_test
