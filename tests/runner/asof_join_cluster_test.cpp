// ASOF join planning against three stand-in nodes: the driving side's timestamps read from the
// rows the nodes keep, the joins that read none, and the time points of a join over ranges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/requests/table_requests.h"
#include "query/planning/asof_join_planning.h"
#include "query/planning/planning_testing.h"
#include "query/planning/select_planning.h"
#include "query/planning/statement_transaction.h"
#include "query/runner/query_context.h"
#include "tests/entries/entry_ring_testing.h"

namespace mvl::query::asof_join_cluster_test {
namespace {

using mvl::entries::testing::entry_ring;
using std::string_view_literals::operator""sv;

// Counting this message shows whether planning read stored rows: one request per node when it did,
// none when it could do without.
constexpr std::uint16_t timestamps_message = 133;

// Keeps the order and repeats of the list, which the expected {5, 5, 10} further down depends on.
std::vector<mvl::timespec> seconds(std::initializer_list<std::int64_t> values) {
    std::vector<mvl::timespec> out;
    for (const std::int64_t s : values) out.push_back({s, 0});
    return out;
}

// `r` must stay declared before `context`, which is built from the ring's handle and destroyed
// before it.
struct asof_ring {
    entry_ring r{3};
    query_context context{&r.h()};

    // EXPECT rather than ASSERT, because a fatal assertion returns from the function and cannot be
    // used in a constructor.
    asof_ring() { EXPECT_EQ(prepare_transaction(r.h(), context), MVL_SUCCESS); }

    // One stored write of `table` at the node: columns 0 to 3 at the given seconds of one shard.
    void keep(std::size_t node, const std::string& table, std::int64_t start_s,
              std::vector<std::int64_t> offsets_s) {
        mvl::testing::shard_write w;
        w.table = entries::testing::with_nul(table);
        // The bucket is made of table and shard start only, so two nodes given the same pair hold
        // the same shard.
        w.bucket = table + std::to_string(start_s);
        // The shard start is in milliseconds, while the offsets are nanoseconds relative to it:
        // start 100 with offset 0 is a row at 100 s.
        w.shard_start_ms = start_s * 1000;
        for (const std::int64_t o : offsets_s) w.offsets.push_back(o * 1'000'000'000);
        for (std::int64_t index = 0; index < 4; ++index) {
            mvl::testing::shard_column column;
            column.index = index;
            // One zero per offset: the values don't matter here, but each column needs as many as
            // there are rows.
            column.values = std::vector<std::int64_t>(w.offsets.size());
            w.columns.push_back(std::move(column));
        }
        r.cluster->node(node).shards().keep(std::move(w));
    }
    // The sides as the FROM resolution leaves them, their tables described, the statement's ranges.
    void sides(std::initializer_list<const char*> left, std::initializer_list<const char*> right,
               std::vector<time::interval> ranges) {
        // Describes the tables of both sides; in a self join the same name comes up twice.
        for (const auto* sets : {&left, &right})
            for (const char* name : *sets) testing::add_table(context, name, {{"a", 0}, {"x", 1}});
        for (const char* name : left) context.from.left.tables.insert(identifier(name));
        for (const char* name : right) context.from.right.tables.insert(identifier(name));
        context.time_ranges = std::move(ranges);
    }
    // Runs the join step alone, on the shared context. A second call replaces the timelines of the
    // first, so one test can plan several statements in a row.
    mvl_error_t plan(const std::string& text) {
        return plan_join_tables(r.h(), testing::parse_select(text), context);
    }
};

// t1's rows over two nodes (one shard on both), a third node's rows of t1 past the range, and t2's
// rows, which a left join never reads.
void seed_rows(asof_ring& ring) {
    // The row at 3 s is on both nodes and node 1 lists its rows out of order, so a correct
    // timeline needs both sorting and removal of repeats.
    ring.keep(0, "t1", 0, {1, 3});
    ring.keep(1, "t1", 0, {3, 2});
    ring.keep(2, "t1", 100, {0});
    ring.keep(2, "t2", 0, {4});
}

TEST(AsofJoinTables, LeftJoinReadsTheLeftTablesStampsWithinTheRanges) {
    asof_ring ring;
    seed_rows(ring);
    // The second range lets in the third node's row at 100 s; the gap between the ranges holds no
    // rows.
    ring.sides({"t1"}, {"t2"}, {{{0, 0}, {10, 0}}, {{100, 0}, {101, 0}}});
    ASSERT_EQ(ring.plan("SELECT t1.a, t2.x FROM t1 LEFT ASOF JOIN t2 INTERPOLATE(method=linear, "
                        "limit_direction=both) WITH LOOKBACK 10min"),
              MVL_SUCCESS);
    const join_plan& plan = ring.context.join;
    EXPECT_EQ(plan.kind, join_type::asof_left);
    EXPECT_EQ(plan.interpolation,
              (interpolation_spec{interpolation_type::linear, interpolation_direction::both}));
    EXPECT_FALSE(plan.lookback == time::duration{});
    // Nodes 0, 1 and 2 send {1, 3}, {3, 2} and {100}; 3 s appears once.
    EXPECT_EQ(plan.left.timeline, seconds({1, 2, 3, 100}));
    EXPECT_TRUE(plan.right.timeline.empty());
    EXPECT_EQ(plan.left.tables, (identifier_set{identifier("t1")}));
    EXPECT_EQ(plan.right.tables, (identifier_set{identifier("t2")}));
    EXPECT_EQ(ring.r.received(timestamps_message), 3u);  // one per node

    // A range short of the third node's rows leaves them out.
    ring.context.time_ranges = {{{0, 0}, {3, 0}}};
    ASSERT_EQ(ring.plan("SELECT t1.a FROM t1 LEFT ASOF JOIN t2"), MVL_SUCCESS);
    // The end of a range is exclusive: the row at 3 s is dropped by a range ending at 3 s.
    EXPECT_EQ(ring.context.join.left.timeline, seconds({1, 2}));
}

TEST(AsofJoinTables, RightAndFullJoinsReadTheirDrivingSides) {
    struct join_case {
        const char* text;
        std::vector<mvl::timespec> left, right;
    };
    // A full join keeps one timeline per side instead of merging them. The row at 100 s is missing
    // because the only range ends at 10 s.
    const join_case cases[] = {
        {"SELECT t1.a FROM t1 RIGHT ASOF JOIN t2", {}, seconds({4})},
        {"SELECT t1.a FROM t1 FULL ASOF JOIN t2", seconds({1, 2, 3}), seconds({4})},
    };
    for (const join_case& c : cases) {
        SCOPED_TRACE(c.text);
        asof_ring ring;
        seed_rows(ring);
        ring.sides({"t1"}, {"t2"}, {{{0, 0}, {10, 0}}});
        ASSERT_EQ(ring.plan(c.text), MVL_SUCCESS);
        EXPECT_EQ(ring.context.join.left.timeline, c.left);
        EXPECT_EQ(ring.context.join.right.timeline, c.right);
    }
}

TEST(AsofJoinTables, SelfJoinAndRowDependentWhereReadNothing) {
    {
        asof_ring ring;
        seed_rows(ring);
        ring.sides({"t1"}, {"t1"}, {{{0, 0}, {10, 0}}});
        // A full join of two different tables reads both sides, as the test above shows; with the
        // same table on both sides no node is asked.
        ASSERT_EQ(ring.plan("SELECT t1.a FROM t1 FULL ASOF JOIN t1"), MVL_SUCCESS);
        EXPECT_TRUE(ring.context.join.left.timeline.empty());
        EXPECT_TRUE(ring.context.join.right.timeline.empty());
        EXPECT_EQ(ring.r.received(timestamps_message), 0u);
    }
    {
        asof_ring ring;
        seed_rows(ring);
        ring.sides({"t1"}, {"t2"}, {{{0, 0}, {10, 0}}});
        // plan() runs only the join step, so the verdict on the WHERE is put into the context by
        // hand.
        ring.context.where_truth = 3;
        ASSERT_EQ(ring.plan("SELECT t1.a FROM t1 LEFT ASOF JOIN t2 WHERE t1.a > 1"), MVL_SUCCESS);
        EXPECT_TRUE(ring.context.join.left.timeline.empty());
        EXPECT_EQ(ring.r.received(timestamps_message), 0u);
    }
}

TEST(AsofJoinTables, JoinOverRangesTakesEveryRangesBeginInOrderWithRepeats) {
    asof_ring ring;
    seed_rows(ring);
    ring.sides({"t1"}, {}, {{{0, 0}, {10, 0}}});
    ast::parsed_select select;
    select.from.kind = join_type::asof_right_time;
    // The begins come as 10, 5, 5 and are sorted to 5, 5, 10. Unlike stamps read from rows, equal
    // begins are kept, one point per range. The statement's own range of 0 to 10 s does not cut
    // off the point at 10.
    select.from.time_ranges.ranges = {{{10, 0}, {20, 0}}, {{5, 0}, {6, 0}}, {{5, 0}, {7, 0}}};
    ASSERT_EQ(plan_join_tables(ring.r.h(), select, ring.context), MVL_SUCCESS);
    EXPECT_EQ(ring.context.join.right.timeline, seconds({5, 5, 10}));
    EXPECT_TRUE(ring.context.join.left.timeline.empty());

    // A generated interval: the begin of every hour of the day.
    ASSERT_EQ(ring.plan("SELECT t1.a FROM t1 ASOF JOIN RANGE(2021-01-01, 2021-01-02, 1h)"), MVL_SUCCESS);
    const std::vector<mvl::timespec>& hours = ring.context.join.right.timeline;
    // The end of the day is exclusive, so the last point is 23:00 and not the next midnight.
    ASSERT_EQ(hours.size(), 24u);
    EXPECT_EQ(hours.front(), (mvl::timespec{1'609'459'200, 0}));
    EXPECT_EQ(hours.back(), (mvl::timespec{1'609'459'200 + 23 * 3600, 0}));
    EXPECT_EQ(ring.r.received(timestamps_message), 0u);
}

TEST(AsofJoinTables, AFailedReadIsTheStepsStatus) {
    asof_ring ring;
    // Fills the sides directly instead of calling sides(), which would also describe the tables
    // and remove the failure under test.
    ring.context.from.left.tables.insert(identifier("t1"));
    ring.context.from.right.tables.insert(identifier("t2"));
    ring.context.time_ranges = {{{0, 0}, {10, 0}}};
    // No description of t1: nothing to ask the nodes for.
    EXPECT_EQ(ring.plan("SELECT t1.a FROM t1 LEFT ASOF JOIN t2"), MVL_E_ALIAS_NOT_FOUND);
    EXPECT_EQ(ring.context.messages.back(), "Missing information about table 't1'");
    EXPECT_EQ(ring.r.received(timestamps_message), 0u);
}

// The whole planning of a statement: row 17 reads the left table's rows once the tables are known.
TEST(AsofJoinTables, PlanningAStatementFillsTheJoinPlan) {
    asof_ring ring;
    // The names carry their terminating zero as part of the view; the sv suffix keeps it, where
    // conversion from a plain C string would stop before it.
    const client::column_definition columns[] = {{"a\0"sv, 2, {}}, {"x\0"sv, 0, {}}};
    for (const char* name : {"t1", "t2"})
        ASSERT_EQ(client::create_table(ring.r.h(), api::entry_key(name),
                                       {entries::testing::with_nul(name), 1000, columns}, 0),
                  MVL_SUCCESS);
    seed_rows(ring);
    // The range covers 0 to 10 s, so t1's row at 100 s stays out of the timeline. Sides and ranges
    // come from the statement here, not from sides().
    const ast::parsed_select select =
        testing::parse_select("SELECT t1.a, t2.x FROM t1 LEFT ASOF JOIN t2 IN RANGE(1970-01-01, +10s)");
    select_planner planner(&ring.r.h(), select, ring.context);
    const mvl_error_t status = plan_select(planner);
    ASSERT_FALSE(is_error(status)) << (ring.context.messages.empty() ? "" : ring.context.messages.back());
    EXPECT_EQ(ring.context.join.kind, join_type::asof_left);
    EXPECT_EQ(ring.context.join.left.timeline, seconds({1, 2, 3}));
    EXPECT_EQ(ring.r.received(timestamps_message), 3u);
}

}  // namespace
}  // namespace mvl::query::asof_join_cluster_test
