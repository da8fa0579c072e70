// The firehose read over a stand-in source: both formats and the fallback between them, the
// window's cut at a shared stamp, the newest stamp, damaged rows, and the operations of a window
// with range sizing asking the source for counts.
#include "tools/replicate/cluster_firehose.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tools/replicate/replicate_errors.h"
#include "tools/replicate/replicate_testing.h"
#include "tools/replicate/replication_clusters_testing.h"

namespace mvl::replicate {
namespace {

const std::string firehose_name = "$mvl.firehose";

// Flattens each row to seconds, message id, table, column, range and new column, so that whole
// windows compare as text. Nanoseconds are dropped, and an empty field keeps its separator: a row
// of message 0 for T at second 1 reads "1 0 T  0-0 ", with two spaces where the column would be.
std::vector<std::string> texts(const firehose_rows& rows) {
    std::vector<std::string> out;
    for (const firehose_row& r : rows.rows)
        out.push_back(std::to_string(r.timestamp.seconds) + " " + std::to_string(r.message_id) + " " +
                      r.table + " " + r.column + " " + std::to_string(r.begin.seconds) + "-" +
                      std::to_string(r.end.seconds) + " " + r.new_column);
    return out;
}

// The same read is made against a firehose of seven columns and one of six. The log lines prove
// which path was taken: with seven, neither fallback line may appear; with six, both must, and the
// rows still arrive with column_count 6.
TEST(ClusterFirehose, ReadsSevenColumnsAndFallsBackToSixWhenTheClusterRefuses) {
    struct format_case {
        std::size_t columns;
        bool retried;
        std::vector<std::string> rows;
    };
    const std::vector<format_case> cases = {
        {7, false, {"1 0 T  0-0 ", "2 2 T c 10-20 ", "3 6 T c 0-0 d"}},
        {6, true, {"1 0 T  0-0 ", "2 2 T c 10-20 ", "3 5 T  0-0 "}},
    };
    for (const format_case& fc : cases) {
        SCOPED_TRACE(fc.columns);
        mvl::testing::log_capture log(mvl::log::level::debug);
        // Only the seven-column table has a place for a rename's new name, so the third change is
        // a rename there and a message without a new name in the six-column case.
        replication_clusters c;
        c.create_firehose(firehose_name, fc.columns);
        c.add_changes(
            firehose_name,
            {change({1, 0}, 0, "T"), change({2, 0}, 2, "T", "c", {10, 0}, {20, 0}),
             fc.columns == 7 ? change({3, 0}, 6, "T", "c", {0, 0}, {0, 0}, "d") : change({3, 0}, 5, "T")},
            fc.columns);
        cluster_firehose_reader reader(c.source, firehose_name);
        const firehose_rows rows = reader.read({0, 0}, {100, 0}, std::nullopt);
        EXPECT_EQ(rows.column_count, fc.columns);
        EXPECT_EQ(texts(rows), fc.rows);
        EXPECT_EQ(log.contains("Retrying firehose query with format v1..."), fc.retried);
        EXPECT_EQ(log.contains("Cannot use firehose query with format v2: "), fc.retried);
    }
}

// With a limit of 3, a stamp that goes on past the limit must be left out whole or read whole.
// Stamps 1,2,2,2,3 give one message and reach 1, as stamp 2 would be cut. Stamps 5,5,5,5,6 leave
// nothing before the cut, so all four rows of stamp 5 are read despite the limit, with a warning.
// Stamps 1,2 stay under the limit, and the whole window counts as read.
TEST(ClusterFirehose, WindowsNeverEndInsideOneStamp) {
    struct window_case {
        std::vector<std::int64_t> stamps;
        std::size_t messages;
        std::int64_t reached;
        bool warned;
    };
    const std::vector<window_case> cases = {
        {{1, 2, 2, 2, 3}, 1, 1, false},
        {{5, 5, 5, 5, 6}, 4, 5, true},
        {{1, 2}, 2, 99, false},
    };
    for (const window_case& wc : cases) {
        SCOPED_TRACE(wc.stamps.size());
        mvl::testing::log_capture log(mvl::log::level::warning);
        replication_clusters c(2, 1);
        c.create_firehose(firehose_name);
        std::vector<seeded_change> changes;
        // The position goes into the table's name (T0, T1, ...), so that rows sharing a stamp stay
        // distinct changes.
        for (std::size_t i = 0; i < wc.stamps.size(); ++i)
            changes.push_back(change({wc.stamps[i], 0}, 0, std::string("T").append(std::to_string(i))));
        c.add_changes(firehose_name, changes);
        cluster_firehose_reader reader(c.source, firehose_name);
        const firehose_batch batch = get_firehose_updates(reader, {0, 0}, {100, 0}, 3, firehose_name);
        EXPECT_EQ(batch.messages.size(), wc.messages);
        // 99 marks the case that drains the window: the end {100, 0} is exclusive, so the position
        // reached is the last nanosecond before it, not the stamp of the last row.
        if (wc.reached == 99)
            EXPECT_EQ(batch.reached, (mvl::timespec{99, 999'999'999}));
        else
            EXPECT_EQ(batch.reached, (mvl::timespec{wc.reached, 0}));
        EXPECT_EQ(log.contains("Batch size too small to query updates with different timestamps"), wc.warned);
    }
}

TEST(ClusterFirehose, NewestStampAndEmptyFirehose) {
    replication_clusters c(1, 1);
    c.create_firehose(firehose_name);
    // EXPECT_THROW would check the type alone; the catch lets the text be compared too.
    try {
        last_firehose_timestamp(c.source, firehose_name);
        ADD_FAILURE() << "an empty firehose was read";
    } catch (const replicate_error& e) {
        EXPECT_STREQ(e.what(), "Got empty firehose");
    }
    // The older row has the larger nanoseconds (7 against 3), so the expected {9, 3} also shows
    // that seconds decide first and that the nanoseconds come back with them.
    c.add_changes(firehose_name, {change({4, 7}, 0, "A"), change({9, 3}, 1, "B")});
    EXPECT_EQ(last_firehose_timestamp(c.source, firehose_name), (mvl::timespec{9, 3}));
    // A firehose that does not exist surfaces as the API's own exception, not as the empty
    // firehose's message.
    EXPECT_THROW(last_firehose_timestamp(c.source, "$mvl.missing"), api::exception);
}

// Ids just outside the range on both sides, 7 and -1, are refused, and the text must show -1 with
// its sign. Id 6 is valid in itself, but in six columns the rename has no new name to read, so it
// is refused for that format.
TEST(ClusterFirehose, DamagedRowsStopTheRead) {
    struct damage_case {
        std::size_t columns;
        std::int64_t message_id;
        std::string text;
    };
    const std::vector<damage_case> cases = {
        {7, 7, "Corrupted entry $mvl.firehose: got invalid message_id (7)"},
        {7, -1, "Corrupted entry $mvl.firehose: got invalid message_id (-1)"},
        {6, 6, "Corrupted entry $mvl.firehose: column rename expects new_column column, got only 6 columns"},
    };
    for (const damage_case& dc : cases) {
        SCOPED_TRACE(dc.message_id);
        replication_clusters c(1, 1);
        c.create_firehose(firehose_name, dc.columns);
        c.add_changes(firehose_name, {change({1, 0}, dc.message_id, "T", "a", {0, 0}, {0, 0}, "b")},
                      dc.columns);
        cluster_firehose_reader reader(c.source, firehose_name);
        try {
            get_firehose_updates(reader, {0, 0}, {10, 0}, 10, firehose_name);
            ADD_FAILURE() << "a damaged row was read";
        } catch (const corruption_error& e) {
            EXPECT_EQ(std::string(e.what()), dc.text);
        }
    }
}

// Four changes give a single operation. The points 10, 11, 12 and 30 of T.x are few enough to
// share one copy with two ranges; the changes on the missing table and the missing column only
// leave warnings.
TEST(ClusterFirehose, PointChangesBecomeSizedCopiesAndGoneTablesAreSkipped) {
    mvl::testing::log_capture log(mvl::log::level::warning);
    replication_clusters c(2, 1);
    c.create_firehose(firehose_name);
    create_seeded_table(c.source, "T", 1'000, {{"x", 2, ""}});
    insert_points(c.source, "T", {"x", 2, ""}, {10, 11, 12, 30});
    c.add_changes(firehose_name, {change({1, 0}, 2, "T", "x", {10, 0}, {12, 0}),
                                  change({2, 0}, 3, "T", "x", {30, 0}, {30, 999'999'999}),
                                  change({3, 0}, 2, "Gone", "x", {1, 0}, {2, 0}),
                                  change({4, 0}, 2, "T", "nope", {1, 0}, {2, 0})});
    auto workers = make_replication_workers(api::cluster::connect(c.source_nodes->uri(), "", ""),
                                            api::cluster::connect(c.destination_nodes->uri(), "", ""), 1);
    // The window [0, 10) and the limit of 100 take in all four changes, so what is missing from
    // the result was skipped by the rules and not cut off.
    const firehose_operations ops =
        get_firehose_operations(workers.pool->environment(), firehose_name, {0, 0}, {10, 0}, 100, 7);
    const auto& copies = ops.operations.of<update_type::update_points>();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].index, 7u);
    EXPECT_EQ(copies[0].table, "T");
    EXPECT_EQ(copies[0].column, "x");
    // The first range begins at its first point, the last ends just after its last point.
    EXPECT_EQ(copies[0].ranges, (std::vector<time_range>{{{10, 0}, {12, 1}}, {{30, 0}, {30, 1}}}));
    // Skipped changes use up no number: the one copy takes 7, and the next window may start at 8.
    // A gap or a reuse here would show in the log, where the number is the point's time.
    EXPECT_EQ(ops.next_index, 8u);
    EXPECT_TRUE(log.contains("Got firehose operations on non-existing table 'Gone'."));
    EXPECT_TRUE(log.contains("Unknown column 'T.nope'."));
}

}  // namespace
}  // namespace mvl::replicate
