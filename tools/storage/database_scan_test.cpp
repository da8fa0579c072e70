/*
 * Runs the scan operation on small shard databases, sound or damaged in one chosen way, and checks
 * its error code and log. A test describes the versions of a shard with version_plan values,
 * writes them through a store that db.write supplies, and then calls run_scan, which parses real
 * command-line options and captures the log. Positions in the captured lines serve to check order
 * as well as presence, since the context of a damaged table has to follow the problem it explains.
 */
#include "tools/storage/database_scan.h"

#include <gtest/gtest.h>

#include <boost/system/errc.hpp>

#include "runtime/errors/layer_categories.h"
#include "tools/storage/shard_versions_testing.h"
#include "tools/storage/storage_tool_testing.h"

namespace mvl::dbtool {
namespace {

using mvl::log::level;
using testing::captured_log;
using testing::shard_database;
using testing::version_plan;
using testing::with_nul;

// The alias of table trades at offset 3'600'000. The offset is padded with zeros to 18 digits, so
// it must match the offset the tests write.
const std::string shard_alias = "..ts.trades.bkt.000000000003600000";

error_code kernel_error(kernel::kernel_error e) {
    return kernel::make_error(e);
}

// The outcome of one scan. The log lines are copied out of the capture, so they can be examined
// after it has ended.
struct scan_run {
    error_code result;
    std::vector<std::pair<level, std::string>> lines;

    // Returns the position of the first line with exactly this level and this prefix, or -1.
    // Comparing two positions therefore compares the order of the messages.
    long find(level lvl, const std::string& prefix) const {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].first == lvl && lines[i].second.compare(0, prefix.size(), prefix) == 0)
                return static_cast<long>(i);
        return -1;
    }
    long count(level at_least) const {
        long n = 0;
        for (const auto& line : lines) n += line.first >= at_least;
        return n;
    }
};

scan_run run_scan(const std::string& root, std::vector<const char*> extra = {}) {
    options record;
    // The fixed options go in front of the extra ones. The argument list holds plain pointers into
    // root, which stays alive for the whole call.
    extra.insert(extra.begin(), {"--database", root.c_str(), "--scan"});
    testing::parse(record, extra);
    // The capture starts after parsing, so the lines kept come from the scan alone.
    captured_log log;
    scan_run run;
    run.result = scan(record);
    run.lines = log.lines();
    return run;
}

TEST(Scan, SoundShardsPassAndReportProgress) {
    shard_database db;
    const std::string root = db.root();
    // Two default plans give each shard two sound versions.
    const version_plan plans[2];
    db.write([&](persistence::rocksdb_store& store) {
        testing::put_table_entry(store, "trades");
        testing::write_shard_versions(store, "trades", 3'600'000, plans);
        testing::write_shard_versions(store, "trades", 7'200'000, plans);
    });
    // One run sets a single job explicitly and the other visits all versions; both must pass and
    // report one thread.
    for (const char* all : {"--jobs=1", "--all-versions"}) {
        const scan_run run = run_scan(root, {all});
        EXPECT_FALSE(run.result) << run.result.message();
        // Between the header and the timing line (the storage's own lines are outside), nothing
        // above info.
        const long header = run.find(level::info, "scanning database in " + root);
        const long took = run.find(level::info, "processing took ");
        ASSERT_GE(header, 0);
        // Needed before the loop: the positions are cast to unsigned indices, and a -1 would
        // become a huge number.
        ASSERT_GT(took, header);
        for (auto i = static_cast<std::size_t>(header); i < static_cast<std::size_t>(took); ++i)
            EXPECT_LE(run.lines[i].first, level::info) << run.lines[i].second;
        // The table context is logged only for a damaged shard, so its absence means no problem
        // was reported.
        EXPECT_LT(run.find(level::info, "table alias"), 0) << all;
        EXPECT_GE(run.find(level::info, "scanning database in " + root), 0);
        EXPECT_GE(run.find(level::info, "scanning the database using 1 thread(s)"), 0);
        EXPECT_GE(run.find(level::info, "scanned 100%"), 0);
        EXPECT_GE(run.find(level::detailed, "entry '" + shard_alias + "'"), 0);
        // Columns are numbered from 0, so seeing 3 shows that the walk reached the last of the
        // four.
        EXPECT_GE(run.find(level::detailed, "column: 3"), 0);
        // The tracker is a detached key like the columns but is not one of the scanned column
        // types, so it is passed over with a debug line.
        EXPECT_GE(run.find(level::debug, "skipped column 'time_master' with underlying type 14"), 0);
        EXPECT_GE(run.find(level::info, "processing took "), 0);
    }
    EXPECT_GE(
        run_scan(root, {"--all-versions"}).find(level::debug, "entry '" + shard_alias + "' has 2 version(s)"),
        0);
}

TEST(Scan, EmptyDatabaseAndRefusals) {
    shard_database db;
    const std::string root = db.root();
    // The empty callback creates a database without any shard. Scanning it succeeds and logs no
    // progress line.
    db.write([](persistence::rocksdb_store&) {});
    scan_run run = run_scan(root);
    EXPECT_FALSE(run.result);
    EXPECT_LT(run.find(level::info, "scanned"), 0);

    run = run_scan(root, {"--jobs", "4"});
    EXPECT_EQ(run.result, boost::system::errc::make_error_code(boost::system::errc::operation_not_supported));
    EXPECT_GE(run.find(level::error, "multithreading not supported"), 0);

    run = run_scan(root, {"--shard-id", "nope"});
    EXPECT_EQ(run.result, persistence::make_error(persistence::persistence_error::not_found));
    EXPECT_GE(run.find(level::error, "cannot find table shard with id nope: "), 0);
    // Looks at the very end of the message, which the prefix search above does not cover.
    EXPECT_EQ(run.lines[run.find(level::error, "cannot find table shard")].second.back(), '\n');

    run = run_scan((db.path() / "none").string());
    EXPECT_TRUE(run.result.failed());
    EXPECT_GE(run.find(level::error, "cannot open the database in " + (db.path() / "none").string() + ": "),
              0);
}

// Each row damages one shard in a different way and names the error code, the level and the start
// of the line expected for it.
TEST(Scan, SeededDamageFailsWithItsTableContext) {
    version_plan short_offsets;
    // The plan keeps its default of 10 values, so 9 offsets leave the column one short.
    short_offsets.offsets = 9;
    version_plan no_tracker;
    no_tracker.tracker = false;
    version_plan in_flight;
    in_flight.state = 0;
    version_plan undecodable;
    // The length is given because the bytes contain a zero: without it the string would end after
    // two of the four.
    undecodable.extra = {{"4", kernel::directory_type::int64_column, std::string("\x01\x02\x00\x05", 4)}};
    version_plan unparsed;
    // The key is typed as a column but its name is not a number, so the index fails to parse
    // before the record is read.
    unparsed.extra = {{"x", kernel::directory_type::double_column, "\x01"}};
    // The table flag tells whether the table entry is written too. Without it, the context cannot
    // give a table name and must warn instead.
    struct row {
        const char* label;
        version_plan plan;
        bool table;
        error_code expected;
        level lvl;
        std::string line;
    };
    const row rows[] = {
        {"offsets", short_offsets, true, kernel_error(kernel::kernel_error::unexpected_value), level::info,
         "corrupted table shard " + shard_alias + ", column 0: loaded 9 time offsets and 10 values"},
        {"no tracker", no_tracker, true, kernel_error(kernel::kernel_error::entry_not_found), level::error,
         "cannot load time vector tracker of entry '" + shard_alias + "': "},
        {"in flight", in_flight, false, kernel_error(kernel::kernel_error::conflict), level::info,
         "ignoring inflight version of entry '" + shard_alias + "' ("},
        {"undecodable", undecodable, true, persistence::unexpected_end(), level::info,
         "cannot load column '4' from directory " + shard_alias + ": "},
        {"unparsed", unparsed, true,
         boost::system::errc::make_error_code(boost::system::errc::invalid_argument), level::info,
         "cannot parse column index 'x': Invalid argument"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        shard_database db;
        const std::string root = db.root();
        // Sound shards lie on both sides of the damaged one, at offsets 0 and 7'200'000, so the
        // test also shows that the walk carries on after an error and reports nothing for its
        // neighbours.
        const version_plan healthy[1];
        db.write([&](persistence::rocksdb_store& store) {
            if (r.table) testing::put_table_entry(store, "trades");
            testing::write_shard_versions(store, "trades", 0, healthy);
            testing::write_shard_versions(store, "trades", 3'600'000, std::span(&r.plan, 1));
            testing::write_shard_versions(store, "trades", 7'200'000, healthy);
        });
        const scan_run run = run_scan(root);
        EXPECT_EQ(run.result, r.expected) << run.result.message();
        const long at = run.find(r.lvl, r.line);
        ASSERT_GE(at, 0);
        const long alias = run.find(level::info, "table alias : trades (");
        // The context comes after the problem as three lines in a row: alias, shard offset, then
        // the table name or a warning that the table was not found.
        EXPECT_GT(alias, at);
        EXPECT_EQ(run.find(level::info, "shard offset: 3600000"), alias + 1);
        if (r.table)
            EXPECT_EQ(run.find(level::info, "table name  : 'trades'"), alias + 2);
        else
            EXPECT_EQ(run.find(level::warning, "cannot find table trades: "), alias + 2);
        // Only the damaged shard reports; the whole walk ran.
        EXPECT_GE(run.find(level::info, "scanned 100%"), 0);
        EXPECT_EQ(run.find(level::info, "table alias"), alias);
        long contexts = 0;
        // Counts the context lines at every level, as find would stop at the first one and miss a
        // second.
        for (const auto& line : run.lines) contexts += line.second.rfind("table alias", 0) == 0;
        EXPECT_EQ(contexts, 1);
    }
}

TEST(Scan, MismatchedTrackerTypeAndSkippedEntries) {
    shard_database db;
    const std::string root = db.root();
    version_plan wrong;
    // Leaves out the regular tracker so that the extra record can take its name with a different
    // type. The key is then found but has the wrong type, which gives a different error from a
    // missing tracker.
    wrong.tracker = false;
    wrong.extra = {{"time_master", kernel::directory_type::time_offsets, std::string("\x00\x00", 2)}};
    version_plan blob;
    // This entry is a blob without a directory, so there are no columns to check. It is skipped
    // with a debug line and does not affect the result, which comes from the trades shard alone.
    blob.type = 0;
    blob.directory = false;
    db.write([&](persistence::rocksdb_store& store) {
        testing::write_shard_versions(store, "trades", 3'600'000, std::span(&wrong, 1));
        testing::write_shard_versions(store, "blobs", 0, std::span(&blob, 1));
    });
    const scan_run run = run_scan(root);
    EXPECT_EQ(run.result, kernel_error(kernel::kernel_error::incompatible_type));
    EXPECT_GE(run.find(level::error, "directory entry 'time_master' ({..ts.trades.col.time_master.bkt."), 0);
    EXPECT_GE(run.find(level::debug, "skipping entry '..ts.blobs.bkt.000000000000000000' ("), 0);
    const long skipped = run.find(level::debug, "skipping entry '..ts.blobs");
    EXPECT_TRUE(run.lines[skipped].second.ends_with(" of type blob"));
}

// Covers a tracker, a column, a directory and an entry whose bytes do not decode. Each must come
// back as an ordinary error code from the scan, not as a crash or an exception.
TEST(Scan, GarbageRecordsFailWithoutCrashing) {
    version_plan garbage_tracker;
    garbage_tracker.tracker = false;
    garbage_tracker.extra = {
        {"time_master", kernel::directory_type::time_vector_tracker, "\x05\xff\xff\xff\xff\xff"}};
    version_plan lying_column;
    // The explicit length of 10 keeps the zero bytes inside the record; a plain literal would be
    // cut at the first of them.
    lying_column.extra = {{"4", kernel::directory_type::blob_column,
                           std::string("\x01\x02\x00\x01\x00\x00\xff\xff\xff\x0f", 10)}};
    struct row {
        const char* label;
        version_plan plan;
        std::string directory;  // replaces the directory record when not empty
        std::string entry;      // replaces the entry record when not empty
        error_code expected;
    };
    const error_code corrupted = persistence::make_error(persistence::persistence_error::corrupted);
    const row rows[] = {
        {"tracker", garbage_tracker, "", "", persistence::unexpected_end()},
        {"column count", lying_column, "", "", persistence::unexpected_end()},
        {"directory", version_plan{}, std::string("\xff\xff\xff\xff\x01", 5), "",
         persistence::unexpected_end()},
        {"entry", version_plan{}, "", std::string(40, '\x7f'), corrupted},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        shard_database db;
        const std::string root = db.root();
        db.write([&](persistence::rocksdb_store& store) {
            // The shard is written whole first, because the alias and the version's xmin returned
            // here are needed to address the record that is replaced.
            const auto shard =
                testing::write_shard_versions(store, "trades", 3'600'000, std::span(&r.plan, 1));
            if (!r.directory.empty())
                persistence::fixtures::put_blob_record(store, shard.alias, shard.versions[0].xmin,
                                                       r.directory);
            // The entry record lives in the meta family under the alias with a trailing NUL, so
            // the key needs that byte to overwrite the entry and not add another one.
            if (!r.entry.empty())
                store.db()->Put({}, store.family(persistence::column_family::meta), with_nul(shard.alias),
                                r.entry);
        });
        const scan_run run = run_scan(root);
        EXPECT_EQ(run.result, r.expected) << run.result.message();
    }
}

TEST(Scan, AllVersionsReachesEarlierDamage) {
    shard_database db;
    const std::string root = db.root();
    version_plan in_flight;
    in_flight.state = 0;
    // The plans run from the older version to the newer one: the earlier is in flight and the
    // latest is sound.
    const version_plan plans[] = {in_flight, version_plan{}};
    db.write([&](persistence::rocksdb_store& store) {
        testing::write_shard_versions(store, "trades", 3'600'000, plans);
    });
    // By default only the latest version is checked, so the damage in the earlier one stays unseen
    // and the scan passes.
    EXPECT_FALSE(run_scan(root).result);
    const scan_run run = run_scan(root, {"--all-versions"});
    EXPECT_EQ(run.result, kernel_error(kernel::kernel_error::conflict));
    EXPECT_GE(run.find(level::info, "ignoring inflight version of entry"), 0);
    // No table entry was written in this test, so the context of the damaged shard carries the
    // warning in place of the table name.
    EXPECT_GE(run.find(level::warning, "cannot find table trades: "), 0);
}

}  // namespace
}  // namespace mvl::dbtool
