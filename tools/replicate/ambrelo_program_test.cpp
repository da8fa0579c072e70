// ambrelo through its binary: the command line's answers, a first pass and a replay from a
// three-node source to a two-node destination, and the runs refused on bad input with nothing
// written.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "query/tree/tree_printer.h"
#include "tests/support/closed_port.h"
#include "tests/support/null_edge_rows.h"
#include "tools/replicate/cluster_steps.h"
#include "tools/replicate/log_record.h"
#include "tools/replicate/replicate_options.h"
#include "tools/replicate/replication_clusters_testing.h"
#include "tools/replicate/replication_log.h"
#include "tools/replicate/synchronized_timestamp_text.h"
#include "tools/stress/program_run_testing.h"

namespace mvl::replicate {
namespace {

using stress::testing::banner_of;
using stress::testing::program_run;
using stress::testing::program_runner;

std::string console(const program_run& r) {
    return r.out + r.err;
}

mvl_timespec_t now() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return {ns / 1'000'000'000, ns % 1'000'000'000};
}

struct program_clusters : replication_clusters {
    explicit program_clusters(const std::string& firehose = "$mvl.firehose") {
        for (std::size_t i = 0; i < source_nodes->size(); ++i)
            source_nodes->node(i).configuration().global.cluster.persisted_firehose = firehose;
    }
    std::vector<std::string> arguments(std::vector<std::string> more = {}) const {
        std::vector<std::string> all = {"--source", source_nodes->uri(), "--destination",
                                        destination_nodes->uri()};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
};

TEST(AmbreloProgram, CommandLineAnswersAndRefusals) {
    program_runner ambrelo(AMBRELO_PROGRAM);
    const std::string prefix = "Invalid command line: ";
    struct row {
        std::vector<std::string> args;
        int status;
        std::string err;  // "" with the banner on standard output
    };
    const std::vector<std::string> both = {"--source", "mvl://127.0.0.1:1", "--destination",
                                           "mvl://127.0.0.1:2"};
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = both;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const std::vector<row> rows = {
        {{}, 1, prefix + "You must specify the '--destination' parameter.\n"},
        {{"--max-threads", "0", "--version"}, 0, ""},
        {with({"--max-threads", "0"}), 1, prefix + "'--max-threads' should be equal to at least 1.\n"},
        // A minus sign would wrap to the largest count.
        {with({"--operations-batch-size", "-1"}), 1,
         prefix + "the argument ('-1') for option '--operations-batch-size' is invalid\n"},
        {with({"--max-threads=-1"}), 1,
         prefix + "the argument ('-1') for option '--max-threads' is invalid\n"},
        {with({"--max-threads", "-1"}), 1,
         prefix + "the argument ('-1') for option '--max-threads' is invalid\n"},
        {with({"stray"}), 1,
         prefix + "unexpected argument 'stray': the programs take no positional arguments\n"},
        {with({"--user-security-file", "u", "--source-user-security-file", "s"}), 1,
         prefix + "You can't specify '--user-security-file' and '--source-user-security-file' at the same "
                  "time.\n"},
        {with({"--destination-user-security-file", "u"}), 1,
         prefix +
             "Either neither or both the destination security file and the public key file must be set.\n"},
        {with({"--log-level", "INFO"}), 1,
         prefix +
             "Tried to parse log level 'INFO'. It must be detailed/0, debug/1, info/2, warning/3, error/4 or "
             "panic/5.\n"},
        {with({"--resync", "--sync-timestamp", "not a time"}), 1,
         prefix + "'--resync' cannot be specified with '--sync-timestamp'.\n"},
        {{"--source", "mvl://127.0.0.1:1", "--destination", "mvl://127.0.0.1:1", "--resync"},
         1,
         prefix + "'--source' and '--destination' name the same cluster: a cluster cannot be replicated "
                  "into itself.\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args.empty() ? std::string("no arguments") : r.args.back());
        const program_run run = ambrelo.run(r.args);
        EXPECT_EQ(run.status, r.status);
        if (r.err.empty()) {
            EXPECT_EQ(run.out, banner_of(replicate_title) + "\n");
        } else {
            EXPECT_EQ(run.err, r.err);
            EXPECT_EQ(run.out, replicate_usage_text());
        }
    }
}

TEST(AmbreloProgram, FirstPassCopiesAndTheNextReplays) {
    program_runner ambrelo(AMBRELO_PROGRAM);
    program_clusters c;
    c.create_firehose("$mvl.firehose");
    create_seeded_table(c.source, "A", 1'000, every_column_type);
    for (const seeded_column& col : every_column_type) insert_points(c.source, "A", col, {1, 2, 3'000});
    create_seeded_table(c.source, "B", 60'000, {{"x", 2, ""}});
    insert_points(c.source, "B", {"x", 2, ""}, {7});
    c.source.attach_tags("B", std::vector<const char*>{"blue"}.data(), 1);
    c.add_changes("$mvl.firehose", {change({10, 0}, 0, "A"), change({11, 0}, 0, "B")});

    program_run run = ambrelo.run(c.arguments({"--max-threads", "4"}));
    ASSERT_EQ(run.status, 0) << console(run);
    expect_same_tables(c);
    EXPECT_NE(console(run).find("Replication completed in "), std::string::npos) << console(run);

    // Changes after the first pass's time: points of one column and a new table.
    insert_points(c.source, "A", {"i", 2, ""}, {4, 5}, 100);
    create_seeded_table(c.source, "C", 1'000, {{"q", 4, ""}});
    insert_points(c.source, "C", {"q", 4, ""}, {8, 9});
    mvl_timespec_t t = now();
    c.add_changes("$mvl.firehose",
                  {change(t, 2, "A", "i", {4, 0}, {5, 0}), change({t.tv_sec, t.tv_nsec + 1}, 0, "C"),
                   change({t.tv_sec, t.tv_nsec + 2}, 2, "C", "q", {8, 0}, {9, 0})});
    run = ambrelo.run(c.arguments());
    ASSERT_EQ(run.status, 0) << console(run);
    expect_same_tables(c);

    // Nothing new: only the closing lines.
    run = ambrelo.run(c.arguments());
    ASSERT_EQ(run.status, 0) << console(run);
    EXPECT_NE(console(run).find("Got 0 messages from firehose."), std::string::npos) << console(run);
    EXPECT_EQ(console(run).find("Updated "), std::string::npos) << console(run);
}

// Null points (NaN) before the first value and after the last are copied, and a value set to
// null at the source is replaced at the destination.
TEST(AmbreloProgram, NullPointsAtTheEdgesOfARangeAreReplicated) {
    program_runner ambrelo(AMBRELO_PROGRAM);
    program_clusters c;
    c.create_firehose("$mvl.firehose");
    const seeded_column d{"d", 0, ""};
    create_seeded_table(c.source, "N", 1'000, {d});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto put = [&](const std::vector<mvl_ts_double_point>& points) {
        const mvl_ts_range span = covering(points);
        ASSERT_EQ(mvl_ts_double_insert_truncate(c.source.handle(), "N", "d", &span, 1, points.data(),
                                                points.size()),
                  MVL_SUCCESS);
    };
    put({{{1, 0}, nan}, {{2, 0}, 2.5}, {{3, 0}, 3.5}, {{4, 0}, nan}});
    c.add_changes("$mvl.firehose", {change({10, 0}, 0, "N")});
    program_run run = ambrelo.run(c.arguments());
    ASSERT_EQ(run.status, 0) << console(run);
    ASSERT_EQ(read_points(c.source, "N", d).size(), 4u);
    expect_same_tables(c);

    put({{{3, 0}, nan}});
    const mvl_timespec_t t = now();
    c.add_changes("$mvl.firehose", {change(t, 2, "N", "d", {2, 0}, {5, 0})});
    run = ambrelo.run(c.arguments());
    ASSERT_EQ(run.status, 0) << console(run);
    EXPECT_EQ(read_points(c.destination, "N", d),
              (std::vector<std::string>{"1.0 nan", "2.0 2.500000", "3.0 nan", "4.0 nan"}));
    expect_same_tables(c);
}

// One nanosecond at each time: a truncating write over these replaces nothing else.
std::vector<mvl_ts_range> around(const std::vector<mvl_timespec_t>& times) {
    std::vector<mvl_ts_range> out;
    for (const mvl_timespec_t& t : times) out.push_back({t, {t.tv_sec, t.tv_nsec + 1}});
    return out;
}

// Shards are time buckets: a few points a billion shards apart make a table that no truncating
// write can cover whole. The first pass copies every point; the next, replaying a change over the
// whole span after a point was removed at the source, removes it at the destination; a third
// pass has nothing to do.
TEST(AmbreloProgram, SparseTablesOverMoreThanAMillionShardsAreReplicated) {
    program_runner ambrelo(AMBRELO_PROGRAM);
    program_clusters c;
    c.create_firehose("$mvl.firehose");
    const seeded_column x{"x", 2, ""};
    create_seeded_table(c.source, "S", 1'000, {x});
    const std::vector<mvl_timespec_t> times = {
        {-5'000'000'000, 0}, {1, 0}, {1, 5}, {1'500'000'000, 0}, {3'000'000'000, 999'999'999}};
    std::vector<mvl_ts_int64_point> points;
    std::vector<std::string> written;
    for (std::size_t k = 0; k < times.size(); ++k) {
        points.push_back({times[k], static_cast<std::int64_t>(k) * 11 - 20});
        written.push_back(time_text(times[k]) + " " + std::to_string(points.back().value));
    }
    const std::vector<mvl_ts_range> spots = around(times);
    ASSERT_EQ(mvl_ts_int64_insert_truncate(c.source.handle(), "S", "x", spots.data(), spots.size(),
                                           points.data(), points.size()),
              MVL_SUCCESS);
    ASSERT_EQ(read_points(c.source, "S", x), written);
    c.add_changes("$mvl.firehose", {change({10, 0}, 0, "S")});

    program_run run = ambrelo.run(c.arguments());
    ASSERT_EQ(run.status, 0) << console(run);
    EXPECT_EQ(read_points(c.destination, "S", x), written);

    EXPECT_EQ(c.source.ts_erase_ranges("S", "x", &spots[3], 1), 1u);
    written.erase(written.begin() + 3);
    c.add_changes("$mvl.firehose", {change(now(), 2, "S", "x", {-6'000'000'000, 0}, {4'000'000'000, 0})});
    run = ambrelo.run(c.arguments());
    ASSERT_EQ(run.status, 0) << console(run);
    EXPECT_EQ(read_points(c.destination, "S", x), written);

    run = ambrelo.run(c.arguments());
    ASSERT_EQ(run.status, 0) << console(run);
    EXPECT_NE(console(run).find("Got 0 messages from firehose."), std::string::npos) << console(run);
    expect_same_tables(c);
}

// Rows of nothing but nulls first, last and between values, points before 1970, before year 0
// and after year 9999: the full copy covers the whole time line, and a value set to null at the
// source is null at the destination after the next pass. Compared with what was written.
TEST(AmbreloProgram, NullsAtEveryPositionAndFarTimesAreReplicated) {
    program_runner ambrelo(AMBRELO_PROGRAM);
    program_clusters c;
    c.create_firehose("$mvl.firehose");
    using point_row = mvl::testing::null_edge_row;
    std::vector<point_row> rows = mvl::testing::null_edge_rows();
    const seeded_column d{"d", 0, ""}, i{"i", 2, ""}, b{"b", 1, ""};
    create_seeded_table(c.source, "N", 1'000, {d, i, b});
    const auto write = [&](const std::vector<point_row>& these) {
        std::vector<mvl_timespec_t> times;
        std::vector<mvl_ts_double_point> ds;
        std::vector<mvl_ts_int64_point> is;
        std::vector<mvl_ts_blob_point> bs;
        for (const point_row& r : these) {
            times.push_back(r.time);
            ds.push_back({r.time, r.d});
            is.push_back({r.time, r.i});
            bs.push_back({r.time, r.b.data(), r.b.size()});
        }
        const std::vector<mvl_ts_range> spots = around(times);
        const mvl_handle_t h = c.source.handle();
        ASSERT_EQ(
            mvl_ts_double_insert_truncate(h, "N", "d", spots.data(), spots.size(), ds.data(), ds.size()),
            MVL_SUCCESS);
        ASSERT_EQ(mvl_ts_int64_insert_truncate(h, "N", "i", spots.data(), spots.size(), is.data(), is.size()),
                  MVL_SUCCESS);
        ASSERT_EQ(mvl_ts_blob_insert_truncate(h, "N", "b", spots.data(), spots.size(), bs.data(), bs.size()),
                  MVL_SUCCESS);
    };
    const auto expect_rows_at = [&](const api::cluster& on) {
        std::vector<std::string> ds, is, bs;
        for (const point_row& r : rows) {
            ds.push_back(time_text(r.time) + " " + std::to_string(r.d));
            is.push_back(time_text(r.time) + " " + std::to_string(r.i));
            bs.push_back(time_text(r.time) + " " + r.b);
        }
        EXPECT_EQ(read_points(on, "N", d), ds);
        EXPECT_EQ(read_points(on, "N", i), is);
        EXPECT_EQ(read_points(on, "N", b), bs);
    };
    write(rows);
    expect_rows_at(c.source);
    c.add_changes("$mvl.firehose", {change({10, 0}, 0, "N")});
    program_run run = ambrelo.run(c.arguments());
    ASSERT_EQ(run.status, 0) << console(run);
    expect_rows_at(c.destination);

    rows[3].d = std::numeric_limits<double>::quiet_NaN();  // a value between values set to null
    write({rows[3]});
    const mvl_timespec_t t = now();
    c.add_changes("$mvl.firehose", {change(t, 2, "N", "d", rows[3].time, {rows[3].time.tv_sec + 1, 0})});
    run = ambrelo.run(c.arguments());
    ASSERT_EQ(run.status, 0) << console(run);
    expect_rows_at(c.destination);
}

TEST(AmbreloProgram, BadInputStopsTheRunWithNothingWritten) {
    program_runner ambrelo(AMBRELO_PROGRAM);
    struct bad_case {
        const char* name;
        std::string firehose;
        std::optional<std::string> configuration_text;
        bool source_down;
        std::string message;
    };
    const std::vector<bad_case> cases = {
        {"unreachable", "$mvl.firehose", std::nullopt, true, "While connecting"},
        {"no firehose", "", std::nullopt, false,
         "The source cluster does not have a firehose (needed by ambrelo)"},
        // The client library reads the node's text into its configuration model: a text that is not
        // JSON fails the call (the library's own log line quotes the text, so no value is put in
        // it here), and missing keys take their defaults (no firehose).
        {"not JSON", "$mvl.firehose", std::string("{\"key\": "), false,
         "While getting the node configuration from "},
        {"no cluster key", "$mvl.firehose", std::string(R"({"global": {"key": "s3cr3t"}})"), false,
         "The source cluster does not have a firehose (needed by ambrelo)"},
        {"quote in the name", "$mvl.\"fire", std::nullopt, false,
         "holds a double quote or a control character"},
    };
    for (const bad_case& bc : cases) {
        SCOPED_TRACE(bc.name);
        program_clusters c(bc.firehose);
        std::vector<std::string> args = c.arguments();
        if (bc.source_down)
            args[1] = std::string("mvl://127.0.0.1:").append(std::to_string(mvl::testing::closed_port()));
        if (bc.configuration_text)
            for (std::size_t i = 0; i < c.source_nodes->size(); ++i)
                c.source_nodes->node(i).answer_configuration_with(bc.configuration_text);
        const program_run run = ambrelo.run(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(console(run).find(bc.message), std::string::npos) << console(run);
        EXPECT_EQ(console(run).find("s3cr3t"), std::string::npos) << console(run);
        EXPECT_TRUE(c.destination.list_tables().empty());
    }
}

// Two URIs naming different nodes of one ring: a resync would remove every table of the source.
TEST(AmbreloProgram, OneClusterUnderTwoUrisIsRefusedWithNothingWritten) {
    program_runner ambrelo(AMBRELO_PROGRAM);
    program_clusters c;
    c.create_firehose("$mvl.firehose");
    create_seeded_table(c.source, "A", 1'000, {{"x", 2, ""}});
    insert_points(c.source, "A", {"x", 2, ""}, {1, 2, 3});
    const std::vector<std::string> tables = c.source.list_tables();
    const std::vector<std::string> points = read_points(c.source, "A", {"x", 2, ""});
    ASSERT_EQ(points.size(), 3u);
    const auto endpoints = c.source_nodes->endpoints();
    const std::string first = mvl::testing::uri_of({endpoints[0]});
    const std::string second = mvl::testing::uri_of({endpoints[1]});
    for (const std::vector<std::string>& extra : {std::vector<std::string>{"--resync"}, {}}) {
        std::vector<std::string> args = {"--source", first, "--destination", second};
        args.insert(args.end(), extra.begin(), extra.end());
        const program_run run = ambrelo.run(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(console(run).find("The source " + first + " and the destination " + second +
                                    " are the same cluster: a cluster cannot be replicated into itself."),
                  std::string::npos)
            << console(run);
        EXPECT_EQ(c.source.list_tables(), tables);
        EXPECT_EQ(read_points(c.source, "A", {"x", 2, ""}), points);
    }
}

TEST(AmbreloProgram, DamagedProgressEntriesStopTheRunAndStay) {
    program_runner ambrelo(AMBRELO_PROGRAM);
    struct damage_case {
        const char* name;
        std::string timestamp;
        std::string log_text;  // "" for no log point
        std::string message;
    };
    const std::vector<damage_case> cases = {
        {"timestamp", "12x5", "",
         "Corrupted entry $mvl.replication_logs.synchronized_timestamp: expected '<sec>.<nsec>', got "
         "'12x5'."},
        {"log point", "12.5", "not base64!",
         "Corrupted entry $mvl.replication_logs.remaining_operations: invalid base64 encoded operation."},
    };
    for (const damage_case& dc : cases) {
        SCOPED_TRACE(dc.name);
        program_clusters c;
        c.create_firehose("$mvl.firehose");
        c.add_changes("$mvl.firehose", {change({10, 0}, 0, "A")});
        const std::string entry(synchronized_timestamp_entry);
        const std::string log_table(remaining_operations_table);
        c.destination.blob_put(entry, dc.timestamp);
        create_seeded_table(c.destination, log_table, 7'200'000, {{"operations", 4, ""}});
        if (!dc.log_text.empty()) {
            const mvl_ts_string_point p{{3, 0}, dc.log_text.data(), dc.log_text.size()};
            ASSERT_EQ(mvl_ts_string_insert(c.destination.handle(), log_table.c_str(), "operations", &p, 1),
                      MVL_SUCCESS);
        }
        const program_run run = ambrelo.run(c.arguments());
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(console(run).find(dc.message), std::string::npos) << console(run);
        const api::api_buffer kept = c.destination.blob_get(entry);
        EXPECT_EQ(std::string(kept.as<char>(), kept.count()), dc.timestamp);
        const std::vector<std::string> logged = read_points(c.destination, log_table, {"operations", 4, ""});
        EXPECT_EQ(logged, dc.log_text.empty()
                              ? std::vector<std::string>{}
                              : std::vector<std::string>{std::string("3.0 ").append(dc.log_text)});
    }
}

// The lines insert_points writes for an int64 or a string column at the seconds, salt 0.
std::vector<std::string> written_lines(const seeded_column& column,
                                       const std::vector<std::int64_t>& seconds) {
    std::vector<std::string> lines;
    for (std::size_t k = 0; k < seconds.size(); ++k)
        lines.push_back(time_text({seconds[k], 0}) + " " +
                        (column.type == 2 ? std::to_string(-static_cast<std::int64_t>(k))
                                          : std::string("v").append(std::to_string(k))));
    return lines;
}

// True once a destination node stored rows of the table.
bool holds_rows(const program_clusters& c, const std::string& table) {
    const std::string prefix = "..ts." + table + ".bkt.";
    for (std::size_t i = 0; i < c.destination_nodes->size(); ++i)
        for (const std::string& bucket : c.destination_nodes->node(i).shards().buckets())
            if (bucket.rfind(prefix, 0) == 0 && !c.destination_nodes->node(i).shards().bucket(bucket).empty())
                return true;
    return false;
}

// A first pass stopped while it copies table after table, by one stop signal, by a second one
// that ends the process at once, or by a kill: a graceful stop leaves whole tables and the log
// holding the copies still to do, and says so; whatever the stop, the next run gives the
// destination every row written to the source exactly once.
TEST(AmbreloProgram, APassStoppedMidwayLeavesWhatTheNextRunCompletesOnce) {
    struct stop_case {
        const char* name;
        std::vector<int> signals;  // the second sent once the first was acknowledged
        bool graceful;
        const char* errors = "";  // where standard error goes ("" its file)
    };
    const std::vector<stop_case> cases = {{"SIGINT", {SIGINT}, true},
                                          {"SIGTERM", {SIGTERM}, true},
                                          {"SIGTERM twice", {SIGTERM, SIGTERM}, false},
                                          {"SIGKILL", {SIGKILL}, false},
                                          // The stop's lines are lost, not the stop.
                                          {"SIGINT, standard error full", {SIGINT}, true, "/dev/full"}};
    const std::vector<seeded_column> columns = {{"i", 2, ""}, {"s", 4, ""}};
    std::vector<std::int64_t> seconds;
    for (std::int64_t k = 0; k < 30; ++k) seconds.push_back(k * 7);
    constexpr int table_count = 6;
    const std::string log_table(remaining_operations_table);
    const seeded_column log_column{std::string(replication_log_column), 4, ""};
    for (const stop_case& sc : cases) {
        SCOPED_TRACE(sc.name);
        program_clusters c;
        c.create_firehose("$mvl.firehose");
        std::vector<seeded_change> changes;
        for (int t = 0; t < table_count; ++t) {
            const std::string table = std::string("T").append(std::to_string(t));
            create_seeded_table(c.source, table, 10'000, columns);
            for (const seeded_column& col : columns) insert_points(c.source, table, col, seconds);
            changes.push_back(change({10, t}, 0, table));
        }
        c.add_changes("$mvl.firehose", changes);
        // Every frame the destination reads answered late: the pass is still copying at the signal.
        for (std::size_t i = 0; i < c.destination_nodes->size(); ++i)
            c.destination_nodes->node(i).faults().delay(10, mvl::testing::fault_trigger::any(-1));
        program_runner ambrelo(AMBRELO_PROGRAM);
        ambrelo.errors_into(sc.errors);
        ambrelo.start(c.arguments({"--operations-batch-size", "1", "--max-threads", "2"}));
        const auto wait_for = [&](const std::string& text) {
            for (int i = 0; i < 6000 && ambrelo.output().find(text) == std::string::npos; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        };
        // The first copy's rows reached the destination.
        for (int i = 0; i < 6000 && !holds_rows(c, "T0"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(ambrelo.running()) << ambrelo.finish().err;
        ambrelo.signal(sc.signals[0]);
        if (sc.signals.size() > 1) {
            wait_for("Stopping on signal");
            ambrelo.signal(sc.signals[1]);
        }
        const program_run stopped = ambrelo.finish();
        if (sc.signals[0] == SIGKILL) {
            EXPECT_EQ(stopped.status, -1);
        } else {
            EXPECT_EQ(stopped.status, 128 + sc.signals[0]) << console(stopped);
        }
        EXPECT_EQ(console(stopped).find("Replication completed"), std::string::npos) << console(stopped);
        for (std::size_t i = 0; i < c.destination_nodes->size(); ++i)
            c.destination_nodes->node(i).faults().clear();
        const bool said = *sc.errors == 0;
        // A signal that came while the pass only read ends it at once, as gracefully.
        const std::string number = std::to_string(sc.signals[0]);
        const bool at_once =
            stopped.err.rfind(
                "Stopping on signal " + number + " at once: nothing written waits for an answer.\n", 0) == 0;
        if (said) {
            EXPECT_EQ(
                at_once || stopped.err.rfind("Stopping on signal " + number +
                                                 " once the operations in progress are applied; a second "
                                                 "signal ends the program at once.\n",
                                             0) == 0,
                sc.signals[0] != SIGKILL)
                << stopped.err;
        }
        const bool graceful = sc.graceful || at_once;
        if (!graceful) {
            EXPECT_EQ(stopped.err.find("Interrupted"), std::string::npos) << stopped.err;
        }
        if (graceful) {
            if (said) {
                EXPECT_EQ(
                    stress::testing::occurrences(
                        stopped.err,
                        "Interrupted: synchronized up to the firehose's timestamp "
                        "1970-01-01T00:00:10.000000005, but for the operations left in the replication log; "
                        "the next run applies them and goes on from there.\n"),
                    1u)
                    << console(stopped);
            }
            // Whole tables only, and one log entry for each table still to copy.
            const std::vector<std::string> copied = user_tables(c.destination);
            EXPECT_GE(copied.size(), 1u);
            EXPECT_LT(copied.size(), static_cast<std::size_t>(table_count));
            for (const std::string& table : copied)
                for (const seeded_column& col : columns)
                    EXPECT_EQ(read_points(c.destination, table, col), written_lines(col, seconds)) << table;
            EXPECT_EQ(read_points(c.destination, log_table, log_column).size(), table_count - copied.size());
        }

        ambrelo.errors_into("");
        const program_run rest = ambrelo.run(c.arguments({"--operations-batch-size", "1"}));
        ASSERT_EQ(rest.status, 0) << console(rest);
        EXPECT_EQ(user_tables(c.destination), user_tables(c.source));
        for (int t = 0; t < table_count; ++t)
            for (const seeded_column& col : columns)
                EXPECT_EQ(read_points(c.destination, std::string("T").append(std::to_string(t)), col),
                          written_lines(col, seconds))
                    << t;
        expect_same_tables(c);
        EXPECT_TRUE(read_points(c.destination, log_table, log_column).empty());
    }
}

// A replay stopped between firehose windows: the line names the firehose timestamp that the
// destination's synchronized timestamp holds, the destination holds every change up to it and
// none after, and the next run replays the rest once.
TEST(AmbreloProgram, AReplayStoppedBetweenWindowsNamesTheTimestampItHolds) {
    program_clusters c;
    c.create_firehose("$mvl.firehose");
    const seeded_column column{"i", 2, ""};
    create_seeded_table(c.source, "P", 10'000, {column});
    insert_points(c.source, "P", column, {0, 1, 2});
    c.add_changes("$mvl.firehose", {change({10, 0}, 0, "P")});
    program_runner ambrelo(AMBRELO_PROGRAM);
    const program_run first = ambrelo.run(c.arguments());
    ASSERT_EQ(first.status, 0) << console(first);
    const std::string entry(synchronized_timestamp_entry);
    const auto synchronized = [&] {
        const api::api_buffer held = c.destination.blob_get(entry);
        return read_synchronized_timestamp_text(std::string_view(held.as<char>(), held.count()));
    };
    const mvl::timespec after_first = synchronized();

    // One point a change (the end is included), each in a window of its own: a window read with
    // a limit of two rows keeps the first stamp only.
    constexpr int changes = 12;
    const mvl_timespec_t t = now();
    std::vector<seeded_change> rows;
    std::vector<mvl_timespec_t> stamps;
    for (int k = 0; k < changes; ++k) {
        insert_points(c.source, "P", column, {100 + k}, 100 + k);
        stamps.push_back({t.tv_sec, t.tv_nsec + k});
        rows.push_back(change(stamps.back(), 2, "P", "i", {100 + k, 0}, {100 + k, 0}));
    }
    c.add_changes("$mvl.firehose", rows);
    for (std::size_t i = 0; i < c.destination_nodes->size(); ++i)
        c.destination_nodes->node(i).faults().delay(10, mvl::testing::fault_trigger::any(-1));
    // Both streams in one file: the line comes after every line the pass logged.
    ambrelo.errors_into("&1");
    ambrelo.start(c.arguments({"--operations-batch-size", "2"}));
    for (int i = 0; i < 6000 && synchronized() == after_first; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(ambrelo.running()) << ambrelo.finish().out;
    ambrelo.signal(SIGTERM);
    const program_run stopped = ambrelo.finish();
    ambrelo.errors_into("");
    for (std::size_t i = 0; i < c.destination_nodes->size(); ++i)
        c.destination_nodes->node(i).faults().clear();
    EXPECT_EQ(stopped.status, 128 + SIGTERM) << stopped.out;
    const mvl::timespec position = synchronized();
    const std::string line = "Interrupted: synchronized up to the firehose's timestamp " +
                             mvl::query::format_time_point(position) + ", but for the operations left";
    EXPECT_EQ(stress::testing::occurrences(stopped.out, line), 1u) << stopped.out;
    const std::size_t at = stopped.out.find(line);
    ASSERT_NE(at, std::string::npos);
    for (const char* logged : {"Applied ", "Got ", "Updated "})
        EXPECT_EQ(stopped.out.find(logged, at), std::string::npos) << logged << "\n" << stopped.out;
    // The initial points, then those whose change is at or before the position.
    std::vector<std::string> expected = {"0.0 0", "1.0 -1", "2.0 -2"};
    int replayed = 0;
    for (int k = 0; k < changes; ++k) {
        if (mvl::timespec{stamps[k].tv_sec, stamps[k].tv_nsec} <= position) {
            expected.push_back(time_text({100 + k, 0}) + " " + std::to_string(-(100 + k)));
            ++replayed;
        }
    }
    EXPECT_GE(replayed, 1);
    EXPECT_LT(replayed, changes);
    // A stop between windows leaves no operation in the replication log; one that meets a window
    // under way (a loaded machine) leaves that window's operations there, as the line says, and
    // the destination holds the changes before them.
    const std::vector<std::string> held = read_points(c.destination, "P", column);
    if (read_points(c.destination, std::string(remaining_operations_table),
                    {std::string(replication_log_column), 4, ""})
            .empty()) {
        EXPECT_EQ(held, expected);
    } else {
        ASSERT_LT(held.size(), expected.size());
        EXPECT_EQ(held, std::vector<std::string>(
                            expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(held.size())));
    }

    const program_run rest = ambrelo.run(c.arguments({"--operations-batch-size", "2"}));
    ASSERT_EQ(rest.status, 0) << console(rest);
    EXPECT_EQ(read_points(c.destination, "P", column).size(), 3u + changes);
    expect_same_tables(c);
}

// A stop while the pass only reads, waiting on a source that does not answer its queries: the run
// ends at once (not after the connection's five-minute time-out) and says where the destination
// stands: nothing written yet at a first pass, the stored timestamp at a replay. The next run,
// with the source answering, completes the replication.
TEST(AmbreloProgram, AStopWhileThePassOnlyReadsEndsItAtOnce) {
    // The messages the source's firehose reads carry (its last stamp, its rows); connecting and
    // the node configuration use none of them.
    const std::vector<std::uint16_t> firehose_reads = {115, 117, 121};
    program_clusters c;
    c.create_firehose("$mvl.firehose");
    create_seeded_table(c.source, "A", 1'000, {{"x", 2, ""}});
    insert_points(c.source, "A", {"x", 2, ""}, {1, 2, 3});
    c.add_changes("$mvl.firehose", {change({10, 0}, 0, "A")});
    program_runner ambrelo(AMBRELO_PROGRAM);
    const std::string entry(synchronized_timestamp_entry);
    for (const bool replay : {false, true}) {
        SCOPED_TRACE(replay ? "replay" : "first pass");
        std::string expected =
            "Interrupted: nothing is written to the destination yet; the same command starts the pass "
            "again.\n";
        if (replay) {
            const program_run first = ambrelo.run(c.arguments());
            ASSERT_EQ(first.status, 0) << console(first);
            const api::api_buffer held = c.destination.blob_get(entry);
            const mvl::timespec stored =
                read_synchronized_timestamp_text(std::string_view(held.as<char>(), held.count()));
            expected = interrupted_line(stored);
            const mvl_timespec_t t = now();
            insert_points(c.source, "A", {"x", 2, ""}, {50}, 50);
            c.add_changes("$mvl.firehose", {change(t, 2, "A", "x", {50, 0}, {50, 0})});
        }
        const auto fetches = [&] {
            std::size_t n = 0;
            for (std::size_t i = 0; i < c.source_nodes->size(); ++i)
                for (const auto& e : c.source_nodes->node(i).log().entries(mvl::testing::direction::in))
                    for (const std::uint16_t id : firehose_reads)
                        n += std::count(e.message_ids.begin(), e.message_ids.end(), id);
            return n;
        };
        const std::size_t before = fetches();
        for (std::size_t i = 0; i < c.source_nodes->size(); ++i)
            for (const std::uint16_t id : firehose_reads)
                c.source_nodes->node(i).faults().silence(mvl::testing::fault_trigger::on_message(id, -1));
        ambrelo.start(c.arguments());
        for (int i = 0; i < 6000 && fetches() == before && ambrelo.running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(ambrelo.running()) << ambrelo.finish().out;
        ambrelo.signal(SIGINT);
        for (int i = 0; i < 3000 && ambrelo.running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_FALSE(ambrelo.running()) << "still waiting 30 s after the signal";
        const program_run stopped = ambrelo.finish();
        for (std::size_t i = 0; i < c.source_nodes->size(); ++i) c.source_nodes->node(i).faults().clear();
        EXPECT_EQ(stopped.status, 128 + SIGINT) << console(stopped);
        EXPECT_EQ(stopped.err,
                  "Stopping on signal 2 at once: nothing written waits for an answer.\n" + expected);
        if (!replay) {
            EXPECT_TRUE(user_tables(c.destination).empty());
            EXPECT_FALSE(c.destination.entry_type(entry));
        }
    }
    const program_run rest = ambrelo.run(c.arguments());
    ASSERT_EQ(rest.status, 0) << console(rest);
    expect_same_tables(c);
}

// --version, --help and a whole replication whose output cannot be written: the run fails and
// says why, though the table was replicated.
TEST(AmbreloOutput, AnUnwritableStandardErrorKeepsTheStatus) {
    mvl::stress::testing::expect_unwritable_errors_keep_the_status(
        AMBRELO_PROGRAM, {{{}, 1},
                          {{"--source", "mvl://127.0.0.1:1", "--destination", "mvl://127.0.0.1:1"}, 1},
                          {{"--version"}, 0}});
}

TEST(AmbreloOutput, AnUnwritableStandardOutputFailsTheRun) {
    program_clusters c;
    c.create_firehose("$mvl.firehose");
    create_seeded_table(c.source, "A", 1'000, {{"x", 2, ""}});
    insert_points(c.source, "A", {"x", 2, ""}, {1, 2, 3'000});
    c.add_changes("$mvl.firehose", {change({10, 0}, 0, "A")});
    mvl::stress::testing::expect_unwritable_output_fails(AMBRELO_PROGRAM, {c.arguments()});
    expect_same_tables(c);
}

}  // namespace
}  // namespace mvl::replicate
