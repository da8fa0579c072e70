// The copy on three stand-in nodes, each chunk's first point found by the chunk query through
// mvl_query; its chunk arithmetic and its query text.
#include "tools/clone/clone_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/temp_directory.h"
#include "tools/clone/clone_cluster_testing.h"
#include "tools/common/time_argument.h"

namespace mvl::clone {
namespace {

using mvl::testing::stored_column;
using testing::clone_cluster;
using testing::every_type;
using testing::read_all;

// Seconds in a day; multiplied by 1000 where a shard size in milliseconds is needed.
constexpr std::int64_t day_s = 86'400;
constexpr std::int64_t max64 = std::numeric_limits<std::int64_t>::max();

// The dated run must leave out points on both sides of its range, the undated one must take them
// all. Both compare what the destination holds with the source over the same span.
TEST(CloneRun, CopiesEveryColumnTypeWithAndWithoutDates) {
    for (const bool dated : {false, true}) {
        SCOPED_TRACE(dated);
        clone_cluster c;
        c.add_table("src", 1000, every_type);
        c.add_table("dst", 1000, every_type);
        // Points over eight seconds; the string column skips seconds 2 to 5, so some chunks hold
        // none of its points.
        std::vector<mvl_timespec_t> times;
        // Two points a second, each k nanoseconds late so that no two fractions repeat: {0, 0},
        // {0, 500'000'001}, {1, 2} up to {7, 500'000'015}. Chunk starts therefore drift off the
        // whole seconds.
        for (int k = 0; k < 16; ++k) times.push_back({k / 2, (k % 2) * 500'000'000 + k});
        for (const stored_column& column : every_type) {
            std::vector<mvl_timespec_t> mine = times;
            if (column.name == "s")
                mine.erase(
                    std::remove_if(mine.begin(), mine.end(),
                                   [](const mvl_timespec_t& t) { return t.tv_sec >= 2 && t.tv_sec <= 5; }),
                    mine.end());
            c.insert("src", column, mine);
        }
        clone_options o = c.options("src", "dst");
        // Two shards of 1000 ms make chunks of two seconds, short enough for some to fall wholly
        // into the string column's gap.
        o.batch_count = 2;
        if (dated) {
            o.start = mvl::timespec{1, 0};
            // The end lies 13 ns before the point {6, 500'000'013}, which checks that the end cuts
            // within a second.
            o.end = mvl::timespec{6, 500'000'000};
        }
        mvl::testing::log_capture logs(mvl::log::level::info);
        EXPECT_EQ(run_clone(o), 0);
        const mvl_ts_range read =
            dated ? mvl_ts_range{{1, 0}, {6, 500'000'000}} : mvl_ts_range{{0, 0}, {100, 0}};
        const auto source = read_all(c.opened.h, "src", every_type, read);
        // Read over far more than the run covered, so a row that landed at a wrong time or outside
        // the dates would show as a difference.
        EXPECT_EQ(read_all(c.opened.h, "dst", every_type, {{-100, 0}, {100, 0}}), source);
        // Dated, the points k = 2 to 12 lie in the range, from {1, 2} to {6, 12}: 11 of the 16.
        EXPECT_EQ(source[0].size(), dated ? 11u : 16u);
        // The gap's chunks still read the string column and get nothing, which must not disturb
        // the other columns of the same push.
        EXPECT_GE(logs.count("Got 0 points"), 1u);
        EXPECT_TRUE(logs.contains("Destination shard size: 1000 ms"));
    }
}

// The chunk starts at its first point, not at a shard's edge, so a chunk as long as one shard can
// touch two. The points must be split by shard while the push stays single.
TEST(CloneRun, OneDayShardsFromNoonPinTwoShardsInOnePush) {
    clone_cluster c;
    const std::vector<stored_column> columns = {{"v", 2, ""}};
    c.add_table("src", day_s * 1000, columns);
    c.add_table("dst", day_s * 1000, columns);
    // Noon of day 10, the evening, and the next morning: one chunk of one day.
    c.insert("src", columns[0],
             {{10 * day_s + day_s / 2, 0}, {10 * day_s + 20 * 3600, 5}, {11 * day_s + 3600, 9}});
    mvl::testing::log_capture logs(mvl::log::level::info);
    EXPECT_EQ(run_clone(c.options("src", "dst")), 0);
    EXPECT_EQ(logs.count("Pushing"), 1u);
    // Counts the points of both shards: two from day 10 and one from day 11.
    EXPECT_TRUE(logs.contains("Pushing 3 points"));
    EXPECT_EQ(c.shard_writes("dst"), 2u);  // the afternoon's shard and the morning's
    EXPECT_EQ(read_all(c.opened.h, "dst", columns, {{0, 0}, {20 * day_s, 0}}),
              read_all(c.opened.h, "src", columns, {{0, 0}, {20 * day_s, 0}}));
}

TEST(CloneRun, PointsBeforeTheEpochLandAtTheirOwnTime) {
    clone_cluster c;
    const std::vector<stored_column> columns = {{"v", 0, ""}};
    c.add_table("src", 1000, columns);
    c.add_table("dst", 1000, columns);
    // {-3, 250'000'000} is 2.75 s before the epoch. Rounding toward zero would place it in the
    // shard at -2 s; it belongs to the one at -3 s, 250 ms in.
    c.insert("src", columns[0], {{-3, 250'000'000}, {-2, 999'000'001}, {0, 1}});
    clone_options o = c.options("src", "dst");
    o.start = mvl::timespec{-10, 0};
    o.end = mvl::timespec{10, 0};
    EXPECT_EQ(run_clone(o), 0);
    const auto copied = read_all(c.opened.h, "dst", columns, {{-10, 0}, {10, 0}});
    EXPECT_EQ(copied, read_all(c.opened.h, "src", columns, {{-10, 0}, {10, 0}}));
    // Guards the index below, and shows that no point was lost on the way across the epoch.
    ASSERT_EQ(copied[0].size(), 3u);
    // The text shows seconds and nanoseconds side by side, so this is -3 s plus 250'000'000 ns,
    // not -3.25 s.
    EXPECT_EQ(copied[0][0].substr(0, 12), "-3.250000000");
}

TEST(CloneRun, AnEmptyRangePushesNothing) {
    clone_cluster c;
    const std::vector<stored_column> columns = {{"v", 0, ""}};
    c.add_table("src", 1000, columns);
    c.add_table("dst", 1000, columns);
    // The only point lies well outside the run's range [1, 2), so the source is not empty but the
    // range is.
    c.insert("src", columns[0], {{50, 0}});
    clone_options o = c.options("src", "dst");
    o.start = mvl::timespec{1, 0};
    o.end = mvl::timespec{2, 0};
    mvl::testing::log_capture logs(mvl::log::level::info);
    EXPECT_EQ(run_clone(o), 0);
    EXPECT_FALSE(logs.contains("Pushing"));
    // No read at all is expected, not even an empty one: the finder returns nothing and the copy
    // ends before it reaches a column.
    EXPECT_FALSE(logs.contains("Got "));
    EXPECT_EQ(c.shard_writes("dst"), 0u);
}

// The same run with a user file and a cluster key set, to show that both options reach the
// connection.
TEST(CloneRun, CopiesOverEncryptedSessionsWithTheStandInsFiles) {
    testing::secured_clone_cluster c;
    clone_options o;
    o.cluster = c.nodes->uri();
    o.user_security_file = c.files.user_security.string();
    o.public_key_file = c.files.cluster_public_key.string();
    o.source = "src";
    o.dest = "dst";
    EXPECT_EQ(run_clone(o), 0);
    const auto copied = c.read("dst");
    EXPECT_EQ(copied, c.read("src"));
    EXPECT_EQ(copied[0].size(), 3u);
    // Without the files the nodes refuse to serve.
    o.user_security_file.clear();
    o.public_key_file.clear();
    // The failure must leave run_clone as an exception; a returned status would not satisfy this.
    EXPECT_ANY_THROW(run_clone(o));
}

// A stop asked before chunk n + 1: n whole chunks pushed, the point returned is where the last one
// ended, and a copy from there copies the rest once (nothing after the sixth, the last); a copy
// never asked to stop is complete.
TEST(CloneRun, AStopEndsTheCopyBetweenChunksAtThePointItReturns) {
    const std::vector<stored_column> columns = {{"v", 2, ""}, {"s", 4, ""}};
    // Three points a second over six seconds: with one one-second shard a chunk, six chunks
    // from (0, 0), (1, 3), (2, 6) ...
    std::vector<mvl_timespec_t> times;
    // Each time is again k nanoseconds late, so a chunk's first point gives away its place: k = 3
    // is {1, 3}, k = 6 is {2, 6}.
    for (int k = 0; k < 18; ++k) times.push_back({k / 3, (k % 3) * 300'000'000 + k});
    const mvl_ts_range everything{{-10, 0}, {10, 0}};
    // -1: never asked to stop.
    for (const int chunks : {0, 1, 4, 6, -1}) {
        SCOPED_TRACE(chunks);
        clone_cluster c;
        c.add_table("src", 1000, columns);
        c.add_table("dst", 1000, columns);
        for (const stored_column& column : columns) c.insert("src", column, times);
        const api::cluster cluster = api::cluster::connect(c.nodes->uri(), "", "");
        const api::api_buffer list = cluster.ts_column_list("src");
        const auto* listed = list.as<mvl_ts_column_t>();
        api::batch_state batch = cluster.init_batch_table("dst", listed, list.count());
        // Takes the same shard size and count as copy_range below, so the window it searches is as
        // long as the chunk that is then copied.
        const first_point_finder first = query_finder(cluster, "src", listed, list.count(), 1000, 1);
        int asked = 0;
        copy_watch watch;
        // `asked` counts from 0, so the question after `chunks` whole chunks is the one answered
        // with true. It never equals -1.
        watch.stopped = [&] { return asked++ == chunks; };
        const std::optional<mvl::timespec> left =
            copy_range(cluster, "src", listed, list.count(), batch, 1000, {0, 0}, {10, 0}, 1, first, watch);
        const auto copied = read_all(c.opened.h, "dst", columns, everything);
        // Without a stop the result is empty, and both tables have to match in full.
        if (chunks < 0) {
            EXPECT_FALSE(left.has_value());
            EXPECT_EQ(copied, read_all(c.opened.h, "src", columns, everything));
            continue;
        }
        ASSERT_TRUE(left.has_value());
        // The first chunk starts at {0, 0} and ends at {1, 0}. The second starts at its first
        // point {1, 3} and ends at {2, 3}, the third runs from {2, 6} to {3, 6}; after n chunks
        // the end is {n, 3(n - 1)}, for n = 4 {4, 9}.
        const mvl::timespec expected =
            chunks == 0 ? mvl::timespec{0, 0} : mvl::timespec{chunks, 3 * (chunks - 1)};
        EXPECT_EQ(left->seconds, expected.seconds);
        EXPECT_EQ(left->nanoseconds, expected.nanoseconds);
        // The point returned is an exact border: the destination holds what the source has before
        // it, and the next line checks that this is three points a chunk.
        EXPECT_EQ(copied, read_all(c.opened.h, "src", columns, {{0, 0}, {left->seconds, left->nanoseconds}}));
        EXPECT_EQ(copied[0].size(), static_cast<std::size_t>(3 * chunks));
        // The second copy uses this batch again, so no count may be left over from the first.
        EXPECT_EQ(batch.pending, 0);

        // Starts from the point returned and passes no watch, so it also covers callbacks that are
        // not set.
        const std::optional<mvl::timespec> rest =
            copy_range(cluster, "src", listed, list.count(), batch, 1000, *left, {10, 0}, 1, first);
        EXPECT_FALSE(rest.has_value());
        const auto all = read_all(c.opened.h, "dst", columns, everything);
        EXPECT_EQ(all, read_all(c.opened.h, "src", columns, everything));
        // Pushes append, so a chunk copied twice would give more than 18 here. Column 1 is the
        // string column, while the count above used column 0.
        EXPECT_EQ(all[1].size(), times.size());
    }
}

// The command a stopped or failed run's line gives is one the command line takes, and it names the
// rows left: from the point on, to the run's own end, or to the end of the time line when the run
// had none; a run stopped where it began copies the rest with its own command.
TEST(CloneRun, TheEndLinesGiveACommandTheOptionsTakeForTheRowsLeft) {
    using std::nullopt;
    // One run that ended early: its own dates, where it stopped and which kind of line is due.
    struct row {
        std::optional<mvl::timespec> start, end;   // the run's dates
        mvl::timespec from;                        // where nothing is copied any more
        std::optional<mvl::timespec> in_doubt_to;  // a failed push's chunk end
        bool same_command;                         // nothing copied: the run's own command
    };
    // The cases vary which dates the run had, as each one given must come back in the command and
    // an end not given must stay out. The second row has a time before 1970 and the last
    // nanosecond of year 9999, and the last two stopped where they began, with and without dates.
    const std::vector<row> rows = {
        {mvl::timespec{1'614'816'000, 0},
         mvl::timespec{1'614'902'400, 0},
         {1'614'816'001, 3},
         nullopt,
         false},
        {mvl::timespec{-86'400, 0},
         mvl::timespec{253'402'300'799, 999'999'999},
         {-86'400, 999'999'999},
         nullopt,
         false},
        {nullopt, nullopt, {5, 7}, nullopt, false},
        {nullopt, mvl::timespec{100, 0}, {5, 7}, nullopt, false},
        {mvl::timespec{3, 0}, nullopt, {5, 7}, nullopt, false},
        {nullopt, nullopt, {5, 7}, mvl::timespec{6, 0}, false},
        {nullopt, nullopt, default_start, nullopt, true},
        {mvl::timespec{3, 0}, mvl::timespec{9, 0}, {3, 0}, nullopt, true},
    };
    for (const row& r : rows) {
        clone_options o;
        o.source = "src";
        o.dest = "dst";
        o.start = r.start;
        o.end = r.end;
        // A chunk in doubt exists only after a failed push, so its presence chooses the function.
        const std::string line =
            r.in_doubt_to ? failed_line(o, r.from, r.in_doubt_to) : interrupted_line(o, r.from);
        SCOPED_TRACE(line);
        // Searching backwards from position 0 can match only at the start, so this asks for the
        // prefix.
        ASSERT_EQ(line.rfind(r.in_doubt_to ? "Failed: " : "Interrupted: ", 0), 0u);
        // The line's only newline is its last character, so it prints as a single line.
        EXPECT_EQ(line.find('\n'), line.size() - 1);
        if (r.same_command) {
            EXPECT_NE(
                line.find("no row of 'src' is copied into 'dst' yet; the same command copies them all."),
                std::string::npos);
            continue;
        }
        if (r.in_doubt_to) {
            const std::string doubt = format_query_time(*r.in_doubt_to);
            EXPECT_NE(line.find("those from there to " + doubt + " may be in part"), std::string::npos);
        }
        // The words between "; " (after ", " when rows are in doubt) and " copies them." are options.
        const std::size_t last = line.rfind(" copies them.");
        ASSERT_NE(last, std::string::npos);
        // Searches backwards from the closing words, so the options nearest to them are taken.
        const std::size_t first = line.rfind("--start-date ", last);
        ASSERT_NE(first, std::string::npos);
        // Stands in for the rest of the command line: the program's name and the options the
        // printed line leaves to the reader. Nothing connects to the cluster named here; the words
        // are only parsed.
        std::vector<std::string> words = {"vorlisk", "--cluster", "mvl://127.0.0.1:1", "--source", "src",
                                          "--dest",  "dst"};
        // Splitting on blanks is enough because the times are written without any.
        std::istringstream command(line.substr(first, last - first));
        for (std::string w; command >> w;) words.push_back(w);
        // Filled only after the last word is added: growing `words` would move its strings and
        // leave these pointers dangling.
        std::vector<const char*> argv;
        for (const std::string& w : words) argv.push_back(w.c_str());
        clone_options rest;
        ASSERT_NO_THROW(rest = validate_clone_options(static_cast<int>(argv.size()), argv.data()));
        ASSERT_TRUE(rest.start.has_value());
        // The time has to survive being written and parsed to the nanosecond. One lost would copy
        // a row twice or miss it.
        EXPECT_EQ(rest.start->seconds, r.from.seconds);
        EXPECT_EQ(rest.start->nanoseconds, r.from.nanoseconds);
        // An end that the run did not have must not appear, or the command would stop short of the
        // rows left.
        ASSERT_EQ(rest.end.has_value(), r.end.has_value());
        if (r.end) {
            EXPECT_EQ(rest.end->seconds, r.end->seconds);
            EXPECT_EQ(rest.end->nanoseconds, r.end->nanoseconds);
        }
    }
}

TEST(CloneRun, ColumnChecks) {
    // The second columns of `a` and `b` differ in both name and type, so one call has to log both.
    const mvl_ts_column_t a[] = {{"x", MVL_TS_COLUMN_DOUBLE}, {"y", MVL_TS_COLUMN_INT64}};
    const mvl_ts_column_t b[] = {{"x", MVL_TS_COLUMN_DOUBLE}, {"yy", MVL_TS_COLUMN_STRING}};
    mvl::testing::log_capture logs(mvl::log::level::info);
    // Null pointers are fine with a count of 0, since no element is touched.
    EXPECT_TRUE(validate_columns(nullptr, 0, nullptr, 0));
    EXPECT_TRUE(validate_columns(a, 2, a, 2));
    EXPECT_FALSE(validate_columns(a, 2, b, 2));
    EXPECT_TRUE(logs.contains("source column name (y) differs from destination column name (yy)"));
    EXPECT_TRUE(logs.contains("source column type (2) differs from destination column type (4)"));
    // The shorter list matches as far as it goes, so only the count can tell the two apart.
    EXPECT_FALSE(validate_columns(a, 2, a, 1));
    EXPECT_TRUE(logs.contains("source column count (2) differs from destination column count (1)"));

    // The numbers just outside 0 to 5 on both sides, and one further. The odd column comes second,
    // so the check has to look past a good one.
    for (const int type : {-1, 6, 7}) {
        const mvl_ts_column_t odd[] = {{"x", MVL_TS_COLUMN_DOUBLE},
                                       {"q", static_cast<mvl_ts_column_type_t>(type)}};
        EXPECT_THROW(check_copyable_types("t", odd, 2), std::runtime_error) << type;
    }
    EXPECT_NO_THROW(check_copyable_types("t", a, 2));
}

TEST(CloneRun, ChunkEndsSaturateAtTheRunsEnd) {
    // One call of chunk_end and the time it must return.
    struct row {
        mvl::timespec start, end;
        std::int64_t shard_ms, count;
        mvl::timespec expected;
    };
    // In the second row 1 ms carries into the next second: 10.999999999 s becomes {11, 999'999}.
    // The third crosses whole seconds below zero, from -4.5 s to -1.5 s. The last two sit on
    // either side of the end: 9'223'372'036'854 ms times a million still fits before it, one
    // millisecond more per shard passes it and gives the end itself.
    const std::vector<row> rows = {
        {{10, 0}, {100, 0}, 1000, 2, {12, 0}},
        {{10, 999'999'999}, {100, 0}, 1, 1, {11, 999'999}},
        {{-5, 500'000'000}, {100, 0}, 1000, 3, {-2, 500'000'000}},
        {{10, 0}, {11, 0}, 1000, 2, {11, 0}},
        {{10, 0}, default_end, max64, max64, default_end},
        {default_end, default_end, 1, 1, default_end},
        {{0, 0}, default_end, 9'223'372'036'854, 1'000'000, {9'223'372'036'854'000, 0}},
        {{0, 0}, default_end, 9'223'372'036'855, 1'000'000, default_end},
    };
    for (const row& r : rows) {
        const mvl::timespec got = chunk_end(r.start, r.end, r.shard_ms, r.count);
        // The start and count are printed on a failure, since the rows have no names.
        EXPECT_EQ(got.seconds, r.expected.seconds) << r.start.seconds << " " << r.count;
        EXPECT_EQ(got.nanoseconds, r.expected.nanoseconds) << r.start.seconds << " " << r.count;
    }
}

TEST(CloneRun, TheChunkQueryIsTextTheTimeGrammarReads) {
    // The first and last times the query can write. Year 0 must keep four digits, and the fraction
    // all nine.
    EXPECT_EQ(chunk_query_text("src", {-62'167'219'200, 0}, {253'402'300'799, 999'999'999}),
              "SELECT $timestamp, FIRST(*) FROM \"src\" IN RANGE(0000-01-01T00:00:00.000000000Z, "
              "9999-12-31T23:59:59.999999999Z);");
    // A start before 1970 with 5 ns: the second is 23:59:59 and the fraction counts up from it.
    EXPECT_EQ(rows_query_text("src", {-1, 5}, {0, 0}),
              "SELECT $timestamp, * FROM \"src\" IN RANGE(1969-12-31T23:59:59.000000005Z, "
              "1970-01-01T00:00:00.000000000Z) LIMIT 1;");
    // A table name with a space stays one name because of the quotes.
    EXPECT_EQ(chunk_query_text("a b", {1'614'816'000, 5}, {1'614'816'001, 0}),
              "SELECT $timestamp, FIRST(*) FROM \"a b\" IN RANGE(2021-03-04T00:00:00.000000005Z, "
              "2021-03-04T00:00:01.000000000Z);");
    for (const mvl::timespec t :
         {mvl::timespec{0, 0}, mvl::timespec{253'402'300'799, 999'999'999}, mvl::timespec{-62'167'219'200, 0},
          mvl::timespec{-86'400, 1}, mvl::timespec{1'614'816'000, 123'456'789}}) {
        // The command line's own parser reads the text back, so a time printed in an end line can
        // be given as an argument unchanged. Covered are zero, both ends of the writable span, a
        // time before 1970 and a full nine-digit fraction.
        const auto parsed = api::parse_time_argument(format_query_time(t));
        // The parser returns a variant; the lines below may take the time out only once it is
        // known to hold one.
        ASSERT_TRUE(std::holds_alternative<mvl::timespec>(parsed)) << format_query_time(t);
        EXPECT_EQ(std::get<mvl::timespec>(parsed).seconds, t.seconds);
        EXPECT_EQ(std::get<mvl::timespec>(parsed).nanoseconds, t.nanoseconds);
    }
}

}  // namespace
}  // namespace mvl::clone
