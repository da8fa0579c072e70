// vorlisk through its binary: the frame's answers, the command-line checks with the usage text,
// the runs that end before the first chunk query, and copies whose chunks the program finds with
// its chunk query through mvl_query.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/null_edge_rows.h"
#include "tests/support/temp_directory.h"
#include "tools/clone/clone_cluster_testing.h"
#include "tools/clone/clone_options.h"
#include "tools/common/time_argument.h"
#include "tools/stress/program_run_testing.h"

namespace mvl::clone {
namespace {

using stress::testing::banner_of;
using stress::testing::program_run;
using stress::testing::program_runner;

// The log shares the console with the program's own output.
std::string console(const program_run& r) {
    return r.out + r.err;
}

std::string usage_text() {
    std::ostringstream options;
    options << make_clone_options();
    return "\nvorlisk\nCopies a table into another within the same cluster, assuming:\n"
           " - the source table is NOT written to during the operation.\n"
           " - this application is the only writer to the destination table.\n\nOptions:\n" +
           options.str() + "\n";
}

TEST(VorliskProgram, CommandLineAnswersAndRefusals) {
    program_runner vorlisk(VORLISK_PROGRAM);
    const std::string prefix = "Invalid command line: ";
    const std::vector<std::string> base = {"--cluster", "mvl://127.0.0.1:1"};
    const auto with_base = [&](std::vector<std::string> more) {
        std::vector<std::string> all = base;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    struct row {
        std::vector<std::string> args;
        int status;
        std::string out;  // "" for the usage text, "banner" for the banner
        std::string err;
    };
    const std::vector<row> rows = {
        {{}, 1, "", prefix + "You must specify the '--cluster' parameter.\n"},
        {{"--bogus", "--batch-count", "x", "-v"}, 0, "banner", ""},
        {{"-h", "--version"}, 0, "banner", ""},
        {{"--source", "-h", "--cluster"}, 0, "", ""},
        {{"--help-hidden"}, 0, "", ""},
        {with_base({"--user-security-file", "user.json", "--source", "a", "--dest", "b"}), 1, "",
         prefix + "Neither or both of the destination security file and the public key file must be set.\n"},
        // Either date may stand alone: the next check speaks.
        {with_base({"--start-date", "2020-01-01"}), 1, "", prefix + "'--source' and '--dest' must be set.\n"},
        {with_base({"--end-date", "2020-01-01"}), 1, "", prefix + "'--source' and '--dest' must be set.\n"},
        {with_base({"--start-date", "2020-01-01x", "--end-date", "2020-01-02"}), 1, "",
         prefix + "'--start-date' argument could not be parsed: expected 'YYYY-mm-ddTHH:MM:SS.nsec', got "
                  "'2020-01-01x'.\n2020-01-01x\n          ^.\n"},
        {with_base({"--start-date", "2020-01-01", "--end-date", "zz"}), 1, "",
         prefix + "'--end-date' argument could not be parsed: expected 'YYYY-mm-ddTHH:MM:SS.nsec', got "
                  "'zz'.\nzz\n^.\n"},
        {with_base({"--log-level", "6"}), 1, "",
         prefix +
             "Tried to parse log level '6'. It must be detailed/0, debug/1, info/2, warning/3, error/4 or "
             "panic/5.\n"},
        {with_base({"--source", "a"}), 1, "", prefix + "'--source' and '--dest' must be set.\n"},
        {with_base({"--source", "a", "--dest", "b", "c"}), 1, "",
         prefix + "unexpected argument 'c': the programs take no positional arguments\n"},
        {with_base({"--source", "a\"b", "--dest", "b"}), 1, "",
         prefix + "'--source' must not hold a double quote or a control character.\n"},
        {with_base({"--source", "a\tb", "--dest", "b"}), 1, "",
         prefix + "'--source' must not hold a double quote or a control character.\n"},
        // The copy would read back the points it writes.
        {with_base({"--source", "t", "--dest", "t"}), 1, "",
         prefix + "'--source' and '--dest' name the same table: a table cannot be copied into itself.\n"},
        {with_base(
             {"--start-date", "2020-01-02", "--end-date", "2020-01-01", "--source", "a", "--dest", "b"}),
         1, "", prefix + "'--start-date' must not come after '--end-date'.\n"},
        {with_base({"--source", "a", "--dest", "b", "--batch-count", "0"}), 1, "",
         prefix + "'--batch-count' must be at least 1, got 0.\n"},
        {with_base({"--source", "a", "--dest", "b", "--batch-count", "-3"}), 1, "",
         prefix + "'--batch-count' must be at least 1, got -3.\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::PrintToString(r.args));
        const program_run result = vorlisk.run(r.args);
        EXPECT_EQ(result.status, r.status);
        EXPECT_EQ(result.out, r.out == "banner" ? banner_of("morvalen clone") + "\n" : usage_text());
        EXPECT_EQ(result.err, r.err);
    }
    // The library's own conversion error, after the prefix.
    const program_run bad_count =
        vorlisk.run(with_base({"--source", "a", "--dest", "b", "--batch-count", "two"}));
    EXPECT_EQ(bad_count.status, 1);
    EXPECT_EQ(bad_count.err.rfind(prefix, 0), 0u);
    EXPECT_NE(bad_count.err.find("batch-count"), std::string::npos) << bad_count.err;
    EXPECT_EQ(bad_count.out, usage_text());
}

// A stand-in cluster of three nodes holding the tables the run reads, and vorlisk run on it.
struct cloning_cluster : testing::clone_cluster {
    void add_table(const std::string& name, std::vector<mvl::testing::stored_column> columns) {
        clone_cluster::add_table(name, 1000, std::move(columns));
    }
    program_run clone(const std::string& source, const std::string& dest,
                      std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"--cluster", nodes->uri(), "--source", source, "--dest", dest};
        args.insert(args.end(), more.begin(), more.end());
        return program_runner(VORLISK_PROGRAM).run(args);
    }
};

TEST(VorliskProgram, RunsThatEndBeforeTheFirstChunk) {
    cloning_cluster c;
    c.add_table("three", {{"a", 0, ""}, {"b", 2, ""}, {"c", 4, ""}});
    c.add_table("four", {{"a", 0, ""}, {"b", 2, ""}, {"c", 4, ""}, {"d", 1, ""}});
    c.add_table("swapped", {{"b", 2, ""}, {"a", 0, ""}, {"c", 4, ""}});
    c.add_table("bare1", {});
    c.add_table("bare2", {});

    const program_run counts = c.clone("three", "four");
    EXPECT_EQ(counts.status, 1);
    EXPECT_NE(console(counts).find("source column count (3) differs from destination column count (4)"),
              std::string::npos)
        << console(counts);
    EXPECT_EQ(stress::testing::occurrences(console(counts), "differs"), 1u);

    const program_run order = c.clone("three", "swapped");
    EXPECT_EQ(order.status, 1);
    EXPECT_EQ(stress::testing::occurrences(console(order),
                                           "source column name (a) differs from destination column name (b)"),
              1u);
    EXPECT_EQ(stress::testing::occurrences(console(order),
                                           "source column name (b) differs from destination column name (a)"),
              1u);
    EXPECT_EQ(stress::testing::occurrences(console(order),
                                           "source column type (0) differs from destination column type (2)"),
              1u);
    EXPECT_EQ(stress::testing::occurrences(console(order),
                                           "source column type (2) differs from destination column type (0)"),
              1u);
    EXPECT_EQ(stress::testing::occurrences(console(order), "differs"), 4u) << console(order);
    EXPECT_EQ(console(order).find("Pushing"), std::string::npos);

    const program_run bare = c.clone("bare1", "bare2");
    EXPECT_EQ(bare.status, 1);
    EXPECT_NE(console(bare).find(
                  "exception caught: While initializing the timeseries 'bare2' batch table: MVL API "),
              std::string::npos)
        << console(bare);

    const program_run missing = c.clone("nothing", "three");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(console(missing).find(
                  std::string("exception caught: While retrieving the timeseries 'nothing' columns info "
                              "in the cluster at ") +
                  c.nodes->uri() + ": MVL API "),
              std::string::npos)
        << console(missing);

    // Nothing listens there any more.
    const std::string gone = c.nodes->uri();
    c.nodes.reset();
    const program_run unreachable =
        program_runner(VORLISK_PROGRAM).run({"--cluster", gone, "--source", "a", "--dest", "b"});
    EXPECT_EQ(unreachable.status, 1);
    EXPECT_NE(console(unreachable)
                  .find("exception caught: While connecting to the cluster at '" + gone + "': MVL API "),
              std::string::npos)
        << console(unreachable);
}

TEST(VorliskProgram, CopiesChunkByChunkFromEachChunksFirstPoint) {
    using testing::every_type;
    using testing::read_all;
    constexpr std::int64_t day_s = 86'400;
    const std::vector<mvl::testing::stored_column> one = {{"v", 2, ""}};
    // Points over eight seconds; the string column skips seconds 2 to 5, so some chunks hold
    // none of its points.
    std::vector<mvl_timespec_t> eight_seconds, sparse;
    for (int k = 0; k < 16; ++k) {
        const mvl_timespec_t t{k / 2, (k % 2) * 500'000'000 + k};
        eight_seconds.push_back(t);
        if (t.tv_sec < 2 || t.tv_sec > 5) sparse.push_back(t);
    }
    struct row {
        const char* name;
        std::int64_t shard_ms;
        std::vector<mvl::testing::stored_column> columns;
        std::vector<std::string> args;
        mvl_ts_range read;         // the source range the destination must equal
        std::size_t copied;        // points of the first column in the destination
        std::size_t pushes;        // "Pushing" lines
        const char* pushed;        // a "Pushing" line that must be there, or ""
        std::size_t shard_writes;  // 0: not checked
    };
    const std::vector<row> rows = {
        {"every type, no dates", 1000, every_type, {"--batch-count", "2"}, {{0, 0}, {100, 0}}, 16, 4, "", 0},
        {"every type between two dates",
         1000,
         every_type,
         {"--batch-count", "2", "--start-date", "1970-01-01T00:00:01", "--end-date",
          "1970-01-01T00:00:06.500000000"},
         {{1, 0}, {6, 500'000'000}},
         11,
         3,
         "",
         0},
        // A chunk of one day from noon holds the afternoon's shard and the next morning's.
        {"one-day shards from noon",
         day_s * 1000,
         one,
         {},
         {{0, 0}, {20 * day_s, 0}},
         3,
         1,
         "Pushing 3 points",
         2},
        {"an empty range",
         1000,
         one,
         {"--start-date", "1970-01-01T00:00:01", "--end-date", "1970-01-01T00:00:02"},
         {{1, 0}, {2, 0}},
         0,
         0,
         "",
         0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        testing::clone_cluster c;
        c.add_table("src", r.shard_ms, r.columns);
        c.add_table("dst", r.shard_ms, r.columns);
        if (r.shard_ms == 1000 && r.columns.size() > 1) {
            for (const auto& column : r.columns)
                c.insert("src", column, column.name == "s" ? sparse : eight_seconds);
        } else if (r.copied == 0) {
            c.insert("src", r.columns[0], {{50, 0}});
        } else {
            c.insert("src", r.columns[0],
                     {{10 * day_s + day_s / 2, 0}, {10 * day_s + 20 * 3600, 5}, {11 * day_s + 3600, 9}});
        }
        std::vector<std::string> args = {"--cluster", c.nodes->uri(), "--source", "src", "--dest", "dst"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        const program_run run = program_runner(VORLISK_PROGRAM).run(args);
        EXPECT_EQ(run.status, 0) << console(run);
        const auto copied = read_all(c.opened.h, "dst", r.columns, {{-100, 0}, {30 * day_s, 0}});
        EXPECT_EQ(copied, read_all(c.opened.h, "src", r.columns, r.read));
        EXPECT_EQ(copied[0].size(), r.copied);
        EXPECT_EQ(stress::testing::occurrences(console(run), "Pushing"), r.pushes) << console(run);
        if (*r.pushed != 0) {
            EXPECT_NE(console(run).find(r.pushed), std::string::npos) << console(run);
        }
        if (r.shard_writes != 0 || r.copied == 0) {
            EXPECT_EQ(c.shard_writes("dst"), r.shard_writes);
        }
        // A chunk without points of the string column pins nothing for it.
        if (r.columns.size() > 1) {
            EXPECT_GE(stress::testing::occurrences(console(run), "Got 0 points"), 1u);
        }
    }
}

// Rows whose values are all null where chunks begin and end, and points before 1970, before
// year 0 and after 9999: without dates the copy covers the whole time line, row by row.
TEST(VorliskProgram, CopiesNullRowsAndTheWholeTimeLine) {
    using testing::read_all;
    using point_row = mvl::testing::null_edge_row;
    const std::vector<point_row> rows = mvl::testing::null_edge_rows();
    const std::vector<mvl::testing::stored_column> columns = {{"d", 0, ""}, {"i", 2, ""}, {"b", 1, ""}};
    testing::clone_cluster c;
    c.add_table("src", 1000, columns);
    c.add_table("dst", 1000, columns);
    std::vector<mvl_ts_range> around;  // one nanosecond at each row: nothing else is truncated
    std::vector<mvl_ts_double_point> d;
    std::vector<mvl_ts_int64_point> i;
    std::vector<mvl_ts_blob_point> b;
    for (const point_row& r : rows) {
        around.push_back({r.time, {r.time.tv_sec, r.time.tv_nsec + 1}});
        d.push_back({r.time, r.d});
        i.push_back({r.time, r.i});
        b.push_back({r.time, r.b.data(), r.b.size()});
    }
    const mvl_handle_t h = c.opened.h;
    ASSERT_EQ(mvl_ts_double_insert_truncate(h, "src", "d", around.data(), around.size(), d.data(), d.size()),
              MVL_SUCCESS);
    ASSERT_EQ(mvl_ts_int64_insert_truncate(h, "src", "i", around.data(), around.size(), i.data(), i.size()),
              MVL_SUCCESS);
    ASSERT_EQ(mvl_ts_blob_insert_truncate(h, "src", "b", around.data(), around.size(), b.data(), b.size()),
              MVL_SUCCESS);
    const mvl_ts_range everything{{-9'223'372'036'854'775, 0}, {9'223'372'036'854'775, 0}};
    // Row by row what was written, nulls in place: d, i, b.
    std::vector<std::vector<std::string>> written(3);
    for (const point_row& r : rows) {
        const std::string time = std::to_string(r.time.tv_sec) + "." + std::to_string(r.time.tv_nsec) + " ";
        written[0].push_back(time + std::to_string(r.d));
        written[1].push_back(time + std::to_string(r.i));
        written[2].push_back(time + r.b);
    }
    const auto source = read_all(h, "src", columns, everything);
    ASSERT_EQ(source, written);

    const program_run run =
        program_runner(VORLISK_PROGRAM)
            .run({"--cluster", c.nodes->uri(), "--source", "src", "--dest", "dst", "--batch-count", "1"});
    EXPECT_EQ(run.status, 0) << console(run);
    EXPECT_EQ(read_all(h, "dst", columns, everything), written);
    // Each row is a chunk of its own.
    EXPECT_EQ(stress::testing::occurrences(console(run), "Copying data in range"), rows.size())
        << console(run);
    EXPECT_NE(console(run).find("Copying table src into dst in range (-292275055-05-16T16:47:04.192000000Z, "
                                "292278994-08-17T07:12:55.807000000Z)"),
              std::string::npos)
        << console(run);
}

// The first line of a first stop: it waits for the push in progress, or ends the run at once.
const std::regex stopping_line(
    "^Stopping on signal [0-9]+ (once the chunk in progress is pushed; a second signal ends the program at "
    "once|at once: nothing written waits for an answer)\\.\n");

// A stop signal while the chunks are pushed: the chunk in progress is pushed whole, the copy stops
// before the next one and names the point from which nothing is copied, after every line the run
// logged; the command its line gives (the run's end where it had one) then gives the destination
// every source row exactly once.
TEST(VorliskProgram, AStopSignalEndsTheCopyBetweenChunksAndTheRestCopiesFromWhereItStopped) {
    using testing::read_all;
    constexpr std::uint16_t table_shard_push = 128;
    constexpr int seconds = 40;
    const std::vector<mvl::testing::stored_column> columns = {{"i", 2, ""}, {"s", 4, ""}};
    const std::string start = "1970-01-01T00:00:00.000000000Z", end = "1970-01-01T00:01:00.000000000Z";
    const mvl_ts_range everything{{-100, 0}, {100, 0}};
    // Two points a second: a chunk of one one-second shard each.
    std::vector<mvl_timespec_t> times;
    for (int k = 0; k < 2 * seconds; ++k) times.push_back({k / 2, (k % 2) * 400'000'000 + k});
    const std::regex dated_line(
        "Interrupted: the rows of 'src' before (\\S+) are copied into 'dst', those from there to (\\S+) are "
        "not; --start-date (\\S+) --end-date (\\S+) copies them.\n");
    const std::regex open_line(
        "Interrupted: the rows of 'src' before (\\S+) are copied into 'dst', those from there on are not; "
        "--start-date (\\S+) copies them.\n");
    struct stop_case {
        int number;
        bool dated;
    };
    for (const stop_case sc : {stop_case{SIGINT, true}, stop_case{SIGTERM, true}, stop_case{SIGINT, false}}) {
        SCOPED_TRACE(::testing::Message() << sc.number << (sc.dated ? " dated" : " without dates"));
        testing::clone_cluster c;
        c.add_table("src", 1000, columns);
        c.add_table("dst", 1000, columns);
        for (const auto& column : columns) c.insert("src", column, times);
        // Every push answered late: the copy is still pushing when the signal comes.
        for (std::size_t i = 0; i < c.nodes->size(); ++i)
            c.nodes->node(i).faults().delay(150,
                                            mvl::testing::fault_trigger::on_message(table_shard_push, -1));
        program_runner vorlisk(VORLISK_PROGRAM);
        vorlisk.errors_into("&1");
        std::vector<std::string> args = {"--cluster", c.nodes->uri(), "--source", "src", "--dest", "dst"};
        if (sc.dated) args.insert(args.end(), {"--start-date", start, "--end-date", end});
        vorlisk.start(args);
        for (int i = 0; i < 6000 && c.shard_writes("dst") == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(vorlisk.running()) << vorlisk.finish().out;
        vorlisk.signal(sc.number);
        const program_run stopped = vorlisk.finish();
        const std::string& text = stopped.out;
        EXPECT_EQ(stopped.status, 128 + sc.number) << text;
        std::smatch line;
        ASSERT_TRUE(std::regex_search(text, line, sc.dated ? dated_line : open_line)) << text;
        EXPECT_EQ(stress::testing::occurrences(text, "Interrupted"), 1u);
        const std::size_t stopping_at = text.find("Stopping on signal " + std::to_string(sc.number));
        ASSERT_NE(stopping_at, std::string::npos) << text;
        EXPECT_TRUE(std::regex_search(text.substr(stopping_at), stopping_line)) << text;
        // The run's own log lines all come before its last line; only the frame's end follows.
        const std::string after = text.substr(static_cast<std::size_t>(line.position(0)));
        for (const char* logged : {"Pushing", "Got ", "Copying"})
            EXPECT_EQ(after.find(logged), std::string::npos) << logged << "\n" << text;
        EXPECT_EQ(line[sc.dated ? 3 : 2], line[1]);
        if (sc.dated) {
            EXPECT_EQ(line[2], end);
            EXPECT_EQ(line[4], end);
        }
        const auto from = api::parse_time_argument(line[1].str());
        ASSERT_TRUE(std::holds_alternative<mvl::timespec>(from)) << line[1];
        const mvl_timespec_t at{std::get<mvl::timespec>(from).seconds,
                                std::get<mvl::timespec>(from).nanoseconds};
        // Every row before the point is there once, none after it: the chunks pushed were whole.
        std::size_t before = 0;
        for (const mvl_timespec_t& t : times)
            before += t.tv_sec < at.tv_sec || (t.tv_sec == at.tv_sec && t.tv_nsec < at.tv_nsec) ? 1 : 0;
        EXPECT_GT(before, 0u);
        EXPECT_LT(before, times.size());
        const auto copied = read_all(c.opened.h, "dst", columns, everything);
        EXPECT_EQ(copied, read_all(c.opened.h, "src", columns, {{0, 0}, at}));
        EXPECT_EQ(copied[0].size(), before);
        EXPECT_EQ(stress::testing::occurrences(text, "Pushing"), before / 2) << text;

        for (std::size_t i = 0; i < c.nodes->size(); ++i) c.nodes->node(i).faults().clear();
        std::vector<std::string> rest_args = {
            "--cluster", c.nodes->uri(), "--source",     "src",
            "--dest",    "dst",          "--start-date", line[sc.dated ? 3 : 2].str()};
        if (sc.dated) rest_args.insert(rest_args.end(), {"--end-date", line[4].str()});
        const program_run rest = vorlisk.run(rest_args);
        EXPECT_EQ(rest.status, 0) << console(rest);
        const auto all = read_all(c.opened.h, "dst", columns, everything);
        EXPECT_EQ(all, read_all(c.opened.h, "src", columns, everything));
        EXPECT_EQ(all[0].size(), times.size());
        EXPECT_EQ(all[1].size(), times.size());
    }
}

// A stop while the run waits on a cluster that does not answer, before anything is written: the
// run ends at once (not after the connection's five-minute time-out) and says that its own
// command copies everything, whatever standard error takes.
TEST(VorliskProgram, AStopWhileNothingWrittenWaitsEndsTheRunAtOnce) {
    for (const char* errors : {"", "/dev/full"}) {
        SCOPED_TRACE(errors);
        testing::clone_cluster c;
        c.add_table("src", 1000, {{"i", 2, ""}});
        c.add_table("dst", 1000, {{"i", 2, ""}});
        c.insert("src", {"i", 2, ""}, {{1, 0}, {2, 0}});
        std::size_t before = 0;
        for (std::size_t i = 0; i < c.nodes->size(); ++i) {
            before += c.nodes->node(i).log().entries(mvl::testing::direction::in).size();
            c.nodes->node(i).faults().silence(mvl::testing::fault_trigger::any(-1));
        }
        const auto frames_in = [&] {
            std::size_t n = 0;
            for (std::size_t i = 0; i < c.nodes->size(); ++i)
                n += c.nodes->node(i).log().entries(mvl::testing::direction::in).size();
            return n;
        };
        program_runner vorlisk(VORLISK_PROGRAM);
        vorlisk.errors_into(errors);
        vorlisk.start({"--cluster", c.nodes->uri(), "--source", "src", "--dest", "dst"});
        // Its first frame is read and never answered.
        for (int i = 0; i < 6000 && frames_in() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(vorlisk.running()) << vorlisk.finish().err;
        vorlisk.signal(SIGINT);
        for (int i = 0; i < 3000 && vorlisk.running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_FALSE(vorlisk.running()) << "still waiting 30 s after the signal";
        const program_run stopped = vorlisk.finish();
        EXPECT_EQ(stopped.status, 128 + SIGINT) << console(stopped);
        if (*errors == 0) {
            EXPECT_EQ(stopped.err,
                      "Stopping on signal 2 at once: nothing written waits for an answer.\n"
                      "Interrupted: no row of 'src' is copied into 'dst' yet; the same command copies them "
                      "all.\n");
        }
        EXPECT_EQ(c.shard_writes("dst"), 0u);
    }
}

// A failure in the middle of the copy (a push the nodes refuse) names the point from which a new
// run takes up the copy: the destination holds every row before it, and the command of the line
// copies the rest, each row once.
TEST(VorliskProgram, AFailureInTheMiddleNamesWhereTheCopyTakesUp) {
    using testing::read_all;
    constexpr std::uint16_t table_shard_push = 128;
    const std::vector<mvl::testing::stored_column> columns = {{"i", 2, ""}};
    const mvl_ts_range everything{{-100, 0}, {100, 0}};
    std::vector<mvl_timespec_t> times;
    for (int k = 0; k < 12; ++k) times.push_back({k, 5});
    testing::clone_cluster c;
    c.add_table("src", 1000, columns);
    c.add_table("dst", 1000, columns);
    c.insert("src", columns[0], times);
    // Each node refuses its pushes after the second, without acting on them: some chunks are
    // pushed first.
    for (std::size_t i = 0; i < c.nodes->size(); ++i)
        c.nodes->node(i).faults().error_result(
            5, mvl::testing::fault_trigger::on_message_after(table_shard_push, 2, -1));
    const program_run failed = program_runner(VORLISK_PROGRAM)
                                   .run({"--cluster", c.nodes->uri(), "--source", "src", "--dest", "dst"});
    EXPECT_EQ(failed.status, 1) << console(failed);
    const std::regex failed_line(
        "Failed: the rows of 'src' before (\\S+) are copied into 'dst', those from there to (\\S+) may be in "
        "part \\(their push failed\\), those after are not; once the rows of 'dst' from (\\S+) to (\\S+) are "
        "removed, --start-date (\\S+) copies them.\n");
    std::smatch line;
    ASSERT_TRUE(std::regex_search(failed.err, line, failed_line)) << console(failed);
    EXPECT_EQ(line[3], line[1]);
    EXPECT_EQ(line[4], line[2]);
    EXPECT_EQ(line[5], line[1]);
    EXPECT_NE(console(failed).find("exception caught: While pushing"), std::string::npos) << console(failed);
    const auto from = api::parse_time_argument(line[1].str());
    ASSERT_TRUE(std::holds_alternative<mvl::timespec>(from)) << line[1];
    const mvl::timespec at = std::get<mvl::timespec>(from);
    EXPECT_GT(at.seconds, 0);
    const auto copied = read_all(c.opened.h, "dst", columns, everything);
    EXPECT_EQ(copied, read_all(c.opened.h, "src", columns, {{0, 0}, {at.seconds, at.nanoseconds}}));
    EXPECT_EQ(copied[0].size(), static_cast<std::size_t>(at.seconds));

    for (std::size_t i = 0; i < c.nodes->size(); ++i) c.nodes->node(i).faults().clear();
    const program_run rest =
        program_runner(VORLISK_PROGRAM)
            .run({"--cluster", c.nodes->uri(), "--source", "src", "--dest", "dst", "--start-date", line[5]});
    EXPECT_EQ(rest.status, 0) << console(rest);
    EXPECT_EQ(read_all(c.opened.h, "dst", columns, everything),
              read_all(c.opened.h, "src", columns, everything));
}

// A second signal ends the program at once, even while a push waits for its answer: no chunk
// boundary is waited for and no interrupted line is written. With standard error on /dev/full the
// first signal's line is lost, not the stop: the program goes on waiting for the push.
TEST(VorliskProgram, ASecondStopSignalEndsTheProgramAtOnce) {
    constexpr std::uint16_t table_shard_push = 128;
    const std::vector<mvl::testing::stored_column> columns = {{"i", 2, ""}};
    std::vector<mvl_timespec_t> times;
    for (int k = 0; k < 10; ++k) times.push_back({k, 0});
    for (const char* errors : {"", "/dev/full"}) {
        SCOPED_TRACE(errors);
        testing::clone_cluster c;
        c.add_table("src", 1000, columns);
        c.add_table("dst", 1000, columns);
        c.insert("src", columns[0], times);
        // No push is ever answered: the copy waits in its first.
        for (std::size_t i = 0; i < c.nodes->size(); ++i)
            c.nodes->node(i).faults().silence(mvl::testing::fault_trigger::on_message(table_shard_push, -1));
        const auto pushes = [&] {
            std::size_t n = 0;
            for (std::size_t i = 0; i < c.nodes->size(); ++i)
                for (const auto& entry : c.nodes->node(i).log().entries(mvl::testing::direction::in))
                    n += std::count(entry.message_ids.begin(), entry.message_ids.end(), table_shard_push);
            return n;
        };
        program_runner vorlisk(VORLISK_PROGRAM);
        vorlisk.errors_into(errors);
        vorlisk.start({"--cluster", c.nodes->uri(), "--source", "src", "--dest", "dst"});
        for (int i = 0; i < 6000 && pushes() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(vorlisk.running()) << vorlisk.finish().err;
        vorlisk.signal(SIGINT);
        if (*errors == 0) {
            for (int i = 0; i < 6000 && vorlisk.output().find("Stopping on signal") == std::string::npos; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        ASSERT_TRUE(vorlisk.running()) << vorlisk.finish().err;
        vorlisk.signal(SIGINT);
        const program_run stopped = vorlisk.finish();
        EXPECT_EQ(stopped.status, 128 + SIGINT) << console(stopped);
        if (*errors == 0) {
            EXPECT_EQ(stopped.err.find("Stopping on signal 2 once the chunk in progress is pushed"), 0u)
                << stopped.err;
            EXPECT_EQ(stopped.err.find("Interrupted"), std::string::npos) << stopped.err;
        }
        EXPECT_EQ(console(stopped).find("shutting down"), std::string::npos) << console(stopped);
    }
}

// With the stand-in's security files the session is encrypted and authenticated; without them
// the nodes refuse it and nothing is written.
TEST(VorliskProgram, CopiesOverAnEncryptedSession) {
    testing::secured_clone_cluster c;
    const auto failure_line_of = [](const std::string& text) {
        const std::size_t caught = text.find("exception caught: ");
        return caught == std::string::npos ? text : text.substr(caught, text.find('\n', caught) - caught);
    };
    // Without the files: the line says what the reset likely means.
    const program_run refused = program_runner(VORLISK_PROGRAM)
                                    .run({"--cluster", c.nodes->uri(), "--source", "src", "--dest", "dst"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(failure_line_of(console(refused)),
              "exception caught: While connecting to the cluster at '" + c.nodes->uri() +
                  "': MVL API error from connection: Connection reset by peer. (The cluster at " +
                  c.nodes->uri() +
                  " closed the connection at the handshake: if it is secured, the user security file and the "
                  "cluster public key file are needed)");
    EXPECT_TRUE(c.read("dst")[0].empty());

    // Another cluster's files: the program's failure line says what the cluster refused, not only
    // that the connection was reset.
    mvl::testing::temp_directory other;
    mvl::testing::node_security stranger;
    const auto foreign = mvl::testing::write_security_files(other.path(), "stranger", stranger);
    const program_run wrong =
        program_runner(VORLISK_PROGRAM)
            .run({"--cluster", c.nodes->uri(), "--source", "src", "--dest", "dst", "--user-security-file",
                  foreign.user_security.string(), "--public-key-file", foreign.cluster_public_key.string()});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(failure_line_of(console(wrong)),
              "exception caught: While connecting to the cluster at '" + c.nodes->uri() +
                  "': MVL API error from connection: Connection reset by peer. (at mvl_connect: The "
                  "cluster at " +
                  c.nodes->uri() +
                  " closed the connection during the secured handshake: check that it knows user "
                  "'stranger' and that the cluster public key is its own)");
    EXPECT_TRUE(c.read("dst")[0].empty());

    const program_run run =
        program_runner(VORLISK_PROGRAM)
            .run({"--cluster", c.nodes->uri(), "--source", "src", "--dest", "dst", "--user-security-file",
                  c.files.user_security.string(), "--public-key-file", c.files.cluster_public_key.string()});
    EXPECT_EQ(run.status, 0) << console(run);
    const auto copied = c.read("dst");
    EXPECT_EQ(copied, c.read("src"));
    EXPECT_EQ(copied[0].size(), 3u);
}

// --version, --help and a whole copy whose output cannot be written: the run fails and says why,
// though the rows were copied.
TEST(VorliskOutput, AnUnwritableStandardErrorKeepsTheStatus) {
    mvl::stress::testing::expect_unwritable_errors_keep_the_status(
        VORLISK_PROGRAM, {{{}, 1},
                          {{"--cluster", "mvl://127.0.0.1:1", "--source", "a", "--dest", "a"}, 1},
                          {{"--cluster", "mvl://127.0.0.1:1", "--bogus"}, 1},
                          {{"--version"}, 0}});
}

TEST(VorliskOutput, AnUnwritableStandardOutputFailsTheRun) {
    testing::secured_clone_cluster c;
    mvl::stress::testing::expect_unwritable_output_fails(
        VORLISK_PROGRAM,
        {{"--cluster", c.nodes->uri(), "--source", "src", "--dest", "dst", "--user-security-file",
          c.files.user_security.string(), "--public-key-file", c.files.cluster_public_key.string()}});
    EXPECT_EQ(c.read("dst"), c.read("src"));
}

}  // namespace
}  // namespace mvl::clone
