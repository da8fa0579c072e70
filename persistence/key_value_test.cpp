/*
 * Tests the engine's settings rules, its start and stop against real databases in temporary
 * directories, and the records it leaves behind. Table-driven cases change one default
 * configuration or stored value per row and compare the outcome. Start-up behaviour is observed
 * mostly through captured log lines, so a log_recorder is created before the engine whose lines
 * are counted. Several tests first prepare a database through a bare rocksdb_store, which must go
 * out of scope before an engine opens the same directory.
 */
#include "persistence/key_value.h"

#include <gtest/gtest.h>
#include <rocksdb/db.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "persistence/log_recorder_testing.h"
#include "persistence/store_access.h"
#include "persistence/store_settings_testing.h"
#include "runtime/errors/layer_categories.h"
#include "tests/support/temp_directory.h"

namespace mvl::persistence {
namespace {

// Matches the start of a line, not any part of it: "schema version number" does not count "no
// schema version number recorded". A line shorter than the prefix does not match.
std::size_t count_lines(log_level level, const std::string& prefix) {
    const auto& lines = log_recorder::lines();
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
        return l.first == level && l.second.compare(0, prefix.size(), prefix) == 0;
    }));
}

// Reads the local column family directly, bypassing statistics_recorder, so the key must include
// the type letter that the recorder appends. A failed read is reported as a test failure and gives
// an empty string.
std::string local_value(rocksdb_store& store, std::string_view key) {
    std::string value;
    EXPECT_TRUE(
        store.db()
            ->Get({}, store.family(column_family::local), rocksdb::Slice(key.data(), key.size()), &value)
            .ok());
    return value;
}

// Boundary values come in pairs where possible, such as 49 and 50 for the warning level, so that a
// shifted comparison fails one of the rows.
TEST(KeyValue, SettingsRules) {
    struct row {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change)(config::node_configuration&);
        bool valid;
    };
    const row rows[] = {
        {"defaults", [](config::node_configuration&) {}, true},
        {"read only and create",
         [](config::node_configuration& s) { s.local.depot.rocksdb.read_only = true; }, false},
        {"read only alone",
         [](config::node_configuration& s) {
             // Creation is on by default, as the row above shows, so read-only mode is valid only
             // when it is switched off too.
             s.local.depot.rocksdb.read_only = true;
             s.local.depot.rocksdb.create_if_missing = false;
         },
         true},
        {"warning level 49",
         [](config::node_configuration& s) { s.local.depot.rocksdb.storage_warning_level = 49; }, false},
        {"warning level 50",
         [](config::node_configuration& s) { s.local.depot.rocksdb.storage_warning_level = 50; }, true},
        {"warning level 100",
         [](config::node_configuration& s) { s.local.depot.rocksdb.storage_warning_level = 100; }, true},
        {"warning level 101",
         [](config::node_configuration& s) { s.local.depot.rocksdb.storage_warning_level = 101; }, false},
        {"flush deadline 0",
         [](config::node_configuration& s) { s.local.depot.async_ts.flush_deadline = config::duration{0}; },
         false},
        {"flush deadline 3600000",
         [](config::node_configuration& s) {
             // The upper bound of one hour in milliseconds is inclusive; the next row is one above
             // it.
             s.local.depot.async_ts.flush_deadline = config::duration{3600000};
         },
         true},
        {"flush deadline 3600001",
         [](config::node_configuration& s) {
             s.local.depot.async_ts.flush_deadline = config::duration{3600001};
         },
         false},
        {"old cutoff 0 ignores deadlines",
         [](config::node_configuration& s) {
             // An old deadline of 1 would break the ordering rule, but with the default cutoff of
             // 0 that rule is not applied.
             s.local.depot.async_ts.flush_old_deadline = config::duration{1};
         },
         true},
        {"old cutoff 5000",
         [](config::node_configuration& s) { s.local.depot.async_ts.old_cutoff = config::duration{5000}; },
         true},
        {"old cutoff above old deadline",
         [](config::node_configuration& s) {
             // The row above accepts a cutoff of 5000 with the default deadlines, so the lowered
             // old deadline alone causes the rejection: 4500 < 5000.
             s.local.depot.async_ts.old_cutoff = config::duration{5000};
             s.local.depot.async_ts.flush_old_deadline = config::duration{4500};
         },
         false},
        {"compaction case",
         [](config::node_configuration& s) { s.local.depot.rocksdb.compaction = "Universal"; }, false},
        {"universal", [](config::node_configuration& s) { s.local.depot.rocksdb.compaction = "universal"; },
         true},
        {"small cache", [](config::node_configuration& s) { s.local.depot.rocksdb.data_cache = 4194303; },
         false},
        {"small cache without root",
         [](config::node_configuration& s) {
             // The same field fails at 4194303 in the row above; here the cleared root skips the
             // cache minimum.
             s.local.depot.rocksdb.data_cache = 1;
             s.local.depot.rocksdb.root.clear();
         },
         true},
        {"no threads", [](config::node_configuration& s) { s.local.depot.rocksdb.threads = 0; }, false},
        {"block size 511", [](config::node_configuration& s) { s.local.depot.rocksdb.block_size = 511; },
         false},
        {"persistent cache without size",
         [](config::node_configuration& s) { s.local.depot.rocksdb.persistent_cache_path = "/pc"; }, false},
        {"1000 pipelines", [](config::node_configuration& s) { s.local.depot.async_ts.pipelines = 1000; },
         false},
        {"short queue",
         [](config::node_configuration& s) { s.local.depot.async_ts.pipeline_queue_length = 99; }, false},
        {"aws with file and key",
         [](config::node_configuration& s) {
             // A configuration file together with even one key is rejected, because the file
             // requires both keys to be empty.
             s.local.depot.rocksdb.cloud.provider = "aws";
             s.local.depot.rocksdb.cloud.aws.config_file = "/c";
             s.local.depot.rocksdb.cloud.aws.access_key_id = config::secret_text{"k"};
         },
         false},
        {"aws with keys",
         [](config::node_configuration& s) {
             // Both keys without a configuration file pass. The row also relies on the default
             // region and transfer manager values being acceptable.
             s.local.depot.rocksdb.cloud.provider = "aws";
             s.local.depot.rocksdb.cloud.aws.access_key_id = config::secret_text{"k"};
             s.local.depot.rocksdb.cloud.aws.secret_key = config::secret_text{"s"};
         },
         true},
        {"aws instance auth, no region",
         [](config::node_configuration& s) {
             // Instance authentication skips the credential rules, which leaves the empty region
             // as the reason for the rejection.
             s.local.depot.rocksdb.cloud.provider = "aws";
             s.local.depot.rocksdb.cloud.aws.use_instance_auth = true;
             s.local.depot.rocksdb.cloud.bucket.region.clear();
         },
         false},
        {"other provider needs a region",
         [](config::node_configuration& s) { s.local.depot.rocksdb.cloud.provider = "x"; }, true},
    };
    for (const row& r : rows) {
        // A fresh configuration per row keeps one row's change from leaking into the next.
        config::node_configuration s;
        r.change(s);
        EXPECT_EQ(valid_depot_settings(s), r.valid) << r.name;
    }
}

// The settings check has to come first in run(): neither the settings report nor the database open
// may happen when it fails.
TEST(KeyValue, InvalidSettingsFailBeforeAnyOtherLine) {
    mvl::testing::temp_directory dir;
    config::node_configuration settings = small_store_settings(dir.path());
    // Creation stays on in these settings, so this single change makes the pair contradictory.
    settings.local.depot.rocksdb.read_only = true;
    log_recorder recorder;
    key_value engine(settings);
    EXPECT_EQ(engine.start(), boost::system::errc::make_error_code(boost::system::errc::invalid_argument));
    EXPECT_EQ(count_lines(log_level::panic, "invalid depot configuration options"), 1u);
    // The settings report would log a line starting with "database" whatever max_bytes is, so zero
    // such lines means that it did not run.
    EXPECT_EQ(count_lines(log_level::info, "database"), 0u);
    // A missing root directory shows that the store was not opened.
    EXPECT_FALSE(std::filesystem::exists(settings.local.depot.rocksdb.root));
}

// Runs two engines one after the other on the same directory; the second must find the startup and
// shutdown times of the first.
TEST(KeyValue, FirstStartThenGracefulRestart) {
    mvl::testing::temp_directory dir;
    const config::node_configuration settings = small_store_settings(dir.path());
    {
        log_recorder recorder;
        key_value engine(settings);
        // start() returns an error code that converts to true on failure, so ASSERT_FALSE means
        // that the start succeeded.
        ASSERT_FALSE(engine.start());
        EXPECT_EQ(count_lines(log_level::info, "schema version number: 3"), 1u);
        // A new database has no startup record, so report_previous_run() returns before logging
        // anything.
        EXPECT_EQ(count_lines(log_level::info, "previous startup time"), 0u);
        EXPECT_EQ(count_lines(log_level::error, "ungraceful"), 0u);
        EXPECT_EQ(
            count_lines(log_level::info, "database size is not limited on disk - block size is 64.0 KiB"),
            1u);
        EXPECT_EQ(count_lines(log_level::warning, "the max number of open files is 0 - "), 1u);
        // The final "b" is the type letter of a blob record, not part of the name; integer records
        // end in "i", as in the startup key below.
        const std::string info = local_value(engine.store(), "$mvl.statistics.persistence.infob");
        // The stored text includes a terminating NUL, added here as a separate one-character
        // string because a NUL inside a plain literal would end the conversion to std::string.
        EXPECT_EQ(info, std::string("RocksDB " + std::to_string(ROCKSDB_MAJOR) + "." +
                                    std::to_string(ROCKSDB_MINOR)) +
                            std::string(1, '\0'));
        EXPECT_EQ(local_value(engine.store(), "$mvl.statistics.startup_timei").size(), 8u);
        // Writes the shutdown time and closes the database. RocksDB locks an open database
        // directory, so the second engine could not open it otherwise.
        engine.stop();
    }
    log_recorder recorder;
    key_value engine(settings);
    ASSERT_FALSE(engine.start());
    EXPECT_EQ(count_lines(log_level::info, "previous startup time was "), 1u);
    EXPECT_EQ(count_lines(log_level::error, "ungraceful"), 0u);
}

// A child process starts the engine and exits without stopping it, then the parent checks which of
// the two ungraceful messages the next start logs.
TEST(KeyValue, ProcessThatEndsWithoutStopIsReportedAtNextStart) {
    struct row {
        const char* name;
        // When true, a complete run leaves a shutdown record behind, so the message must quote
        // that time instead of saying that none was found.
        bool graceful_run_first;
        const char* expected;
    };
    const row rows[] = {
        {"no shutdown record", false, "and no shutdown timestamp was found"},
        {"older shutdown record", true,
         "and last known graceful shutdown time is 1970-01-01T00:16:40.000000000"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        mvl::testing::temp_directory dir;
        const config::node_configuration settings = small_store_settings(dir.path());
        if (r.graceful_run_first) {
            key_value engine(settings);
            ASSERT_FALSE(engine.start());
            engine.stop();
            // Move the graceful shutdown back in time so the child's start-up is after it.
            rocksdb_store store("data", settings.local.logger.log_directory, settings.local.depot.rocksdb);
            // A bare store is used because starting another engine would also write a new startup
            // time and, on stop, a new shutdown time.
            ASSERT_FALSE(store.start());
            statistics_recorder records(settings.local.depot.rocksdb, store);
            // 1000 seconds after the epoch is 16 minutes 40 seconds, the 00:16:40 expected in the
            // table.
            ASSERT_FALSE(records.record_integer(shutdown_time_record, 1000));
        }
        // The parent has no database open at this point, as the block above has closed its own.
        // The child therefore inherits no open store and can take the directory lock.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            key_value engine(settings);
            ::_exit(engine.start() ? 1 : 0);  // no stop: the shutdown record is not written
        }
        int status = 0;
        // Waiting for the child's exit also ensures that its lock on the database is released
        // before the parent opens the directory.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // Exit code 0 means that the child's start succeeded; without this check a failed child
        // start could be mistaken for a wrong message.
        ASSERT_EQ(WEXITSTATUS(status), 0);

        log_recorder recorder;
        key_value engine(settings);
        ASSERT_FALSE(engine.start());
        ASSERT_EQ(count_lines(log_level::error, "ungraceful shutdown detected - node was started at "), 1u);
        const auto& lines = log_recorder::lines();
        // The count asserted above guarantees a match, so the iterator can be dereferenced
        // afterwards.
        const auto line = std::find_if(lines.begin(), lines.end(), [](const auto& l) {
            return l.second.find("ungraceful") != std::string::npos;
        });
        EXPECT_NE(line->second.find(r.expected), std::string::npos) << line->second;
    }
}

// The version is stored as decimal text. Each row plants one text and checks which of the info,
// warning and error lines the start logs.
TEST(KeyValue, StoredSchemaVersions) {
    struct row {
        std::string stored;
        const char* info;     // the version line, or nullptr
        const char* warning;  // the old-schema warning, or nullptr
        bool unreadable;
    };
    // The whole text must be a number that fits 32 bits: trailing letters, a leading space, a sign
    // and 4294967296 (2^32, one above the maximum) are errors. An empty value is an error too,
    // unlike a missing record.
    const row rows[] = {
        {"2", "schema version number: 2", "opening old data schema v2 - behavior is now undefined", false},
        {"4", "schema version number: 4", nullptr, false},
        {"3x", nullptr, nullptr, true},
        {" 3", nullptr, nullptr, true},
        {"-1", nullptr, nullptr, true},
        {"", nullptr, nullptr, true},
        {"4294967296", nullptr, nullptr, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.stored);
        mvl::testing::temp_directory dir;
        const config::node_configuration settings = small_store_settings(dir.path());
        {
            // Starting the store creates the database, then the Put replaces its version text. The
            // inner scope closes the store before the engine opens the same directory.
            rocksdb_store store("data", settings.local.logger.log_directory, settings.local.depot.rocksdb);
            ASSERT_FALSE(store.start());
            ASSERT_TRUE(
                store.db()
                    ->Put({}, store.family(column_family::default_family), "mvl.schema.version", r.stored)
                    .ok());
        }
        log_recorder recorder;
        key_value engine(settings);
        ASSERT_FALSE(engine.start());  // the version never stops the start
        if (r.info) {
            EXPECT_EQ(count_lines(log_level::info, r.info), 1u);
        }
        // The shared prefix is counted for every row, so version 4 and the unreadable texts are
        // also checked for not giving this warning.
        EXPECT_EQ(count_lines(log_level::warning, "opening old data schema"), r.warning ? 1u : 0u);
        if (r.warning) {
            EXPECT_EQ(count_lines(log_level::warning, r.warning), 1u);
        }
        EXPECT_EQ(
            count_lines(
                log_level::error,
                "Could not read the schema version number, database may be corrupted: " +
                    boost::system::errc::make_error_code(boost::system::errc::invalid_argument).message()),
            r.unreadable ? 1u : 0u);
        // An unreadable version must give the error line instead of the info line, never both.
        EXPECT_EQ(count_lines(log_level::info, "schema version number"), r.unreadable ? 0u : 1u);
    }
}

// Covers the branch of run() where the read succeeds but nothing is recorded.
TEST(KeyValue, ReadOnlyWithoutSchemaRecordStillStarts) {
    mvl::testing::temp_directory dir;
    config::node_configuration settings = small_store_settings(dir.path());
    {
        // The database has to be created in writable mode first, since the read-only open below
        // may not create it.
        rocksdb_store store("data", settings.local.logger.log_directory, settings.local.depot.rocksdb);
        ASSERT_FALSE(store.start());
        ASSERT_TRUE(
            store.db()->Delete({}, store.family(column_family::default_family), "mvl.schema.version").ok());
    }
    // Both settings change together, because read-only with creation enabled would be rejected
    // before the open.
    settings.local.depot.rocksdb.read_only = true;
    settings.local.depot.rocksdb.create_if_missing = false;
    log_recorder recorder;
    key_value engine(settings);
    ASSERT_FALSE(engine.start());
    // A read-only open writes no record and takes the missing one for no damage.
    EXPECT_EQ(count_lines(log_level::error, "Could not read the schema version number"), 0u);
    EXPECT_EQ(count_lines(log_level::info, "no schema version number recorded"), 1u);
    // The startup time cannot be written to a read-only database; the start succeeds all the same
    // and only warns.
    EXPECT_EQ(count_lines(log_level::warning, "could not record startup time: "), 1u);
    // Reads the record back to show that the start did not write a version of its own.
    std::string value;
    EXPECT_TRUE(
        engine.store()
            .db()
            ->Get({}, engine.store().family(column_family::default_family), "mvl.schema.version", &value)
            .IsNotFound());
}

// Exercises statistics_recorder without an engine: its error codes, the key suffixes and the byte
// form of integers.
TEST(KeyValue, StatisticsRecords) {
    mvl::testing::temp_directory dir;
    const config::node_configuration settings = small_store_settings(dir.path());
    rocksdb_store store("data", settings.local.logger.log_directory, settings.local.depot.rocksdb);
    statistics_recorder records(settings.local.depot.rocksdb, store);
    // The 7 is a marker: a failed read must leave the caller's variable unchanged, as checked
    // after the missing key.
    std::int64_t value = 7;
    // Before the store is started there is no database to read, which is reported as "try again"
    // rather than "not found".
    EXPECT_EQ(records.read_integer("x", value),
              boost::system::errc::make_error_code(boost::system::errc::resource_unavailable_try_again));
    ASSERT_FALSE(store.start());
    EXPECT_EQ(records.record_integer("", 1),
              boost::system::errc::make_error_code(boost::system::errc::invalid_argument));
    EXPECT_EQ(records.read_integer("missing", value), make_error(persistence::persistence_error::not_found));
    EXPECT_EQ(value, 7);
    // The explicit length of 2 keeps the NUL in the name. It is dropped before the type letter is
    // added, so the key is "ni" and the plain name "n" reads the same record.
    ASSERT_FALSE(records.record_integer(std::string_view("n\0", 2), -2));
    // Integers are stored as eight little-endian two's complement bytes, so -2 is FE followed by
    // seven FF.
    EXPECT_EQ(local_value(store, "ni"), std::string("\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8));
    ASSERT_FALSE(records.read_integer("n", value));
    EXPECT_EQ(value, -2);
    // The same name can hold a blob and an integer side by side, because the type letter makes the
    // keys "nb" and "ni" differ.
    ASSERT_FALSE(records.record_blob("n", "abc"));
    EXPECT_EQ(local_value(store, "nb"), "abc");
    // Seven bytes are one short of an integer, so the read must report an incompatible type
    // instead of a value.
    ASSERT_TRUE(store.db()->Put({}, store.family(column_family::local), "shorti", "1234567").ok());
    EXPECT_EQ(records.read_integer("short", value),
              kernel::make_error(kernel::kernel_error::incompatible_type));

    // Type 0 maps to "b" and 1 to "i"; the other types tried here map to "X".
    const std::pair<std::int8_t, char> keys[] = {{0, 'b'}, {1, 'i'}, {2, 'X'}, {50, 'X'}};
    for (auto [type, letter] : keys) EXPECT_EQ(local_record_key("$m", type), std::string("$m") + letter);
    // The name has 28 characters and the type letter makes it 29.
    EXPECT_EQ(local_record_key("$mvl.statistics.startup_time", 1).size(), 29u);
}

}  // namespace
}  // namespace mvl::persistence
