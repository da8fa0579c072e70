// Store access and the engine's maintenance over real RocksDB: key-range visits, compaction,
// statistics, disk limits and repair.
#include "persistence/store_access.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "persistence/engine_ref.h"
#include "persistence/key_value.h"
#include "persistence/log_recorder_testing.h"
#include "persistence/rocksdb_options.h"
#include "persistence/storage_service.h"
#include "persistence/storage_text.h"
#include "persistence/store_settings_testing.h"
#include "persistence/transient_engine.h"
#include "runtime/errors/layer_categories.h"
#include "tests/storage_fixtures/fixture_writer.h"
#include "tests/support/temp_directory.h"

namespace mvl::persistence::store_access_test {
namespace {

namespace errc = boost::system::errc;

// Only the start of a line is compared, since many messages end in a duration that differs from
// run to run. The level must match exactly.
bool logged(log_level level, const std::string& prefix) {
    const auto& lines = log_recorder::lines();
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) {
        return l.first == level && l.second.compare(0, prefix.size(), prefix) == 0;
    });
}

// Stored aliases end in NUL, so entry "c" is found under the two-byte key "c\0". The tests write
// such keys with an explicit length, because a plain literal would stop at the NUL.
kernel::entry named(std::string alias) {
    kernel::entry e;
    e.alias = std::move(alias);
    e.alias.push_back('\0');
    return e;
}

// Each test gets its own directory and a started engine holding the entries a, b, c and d. A fatal
// failure in SetUp makes GoogleTest skip the test body, so the bodies can use store() without
// checking.
class StoreAccess : public ::testing::Test {
protected:
    void SetUp() override {
        settings_ = small_store_settings(dir_.path());
        engine_ = std::make_shared<key_value>(settings_);
        ASSERT_FALSE(engine_->start());
        for (const char* alias : {"a", "b", "c", "d"}) fixtures::put_entry(store(), named(alias));
    }
    rocksdb_store& store() { return engine_->store(); }

    // Returns the visited names without their NUL and keeps the result of for_each_key in
    // last_complete_. The callback returns false once stop_after names are collected: with 2, "a"
    // continues (1 < 2) and "b" stops the visit.
    std::vector<std::string> visit(std::string_view begin, std::string_view end,
                                   std::size_t stop_after = 100) {
        std::vector<std::string> seen;
        last_complete_ = for_each_key(store(), begin, end, [&](const kernel::entry& e) {
            seen.emplace_back(key_text(e.alias));
            return seen.size() < stop_after;
        });
        return seen;
    }

    // Declared first and so destroyed last: the engine is released before the directory it writes
    // to is removed.
    mvl::testing::temp_directory dir_;
    config::node_configuration settings_;
    std::shared_ptr<key_value> engine_;
    bool last_complete_ = false;
};

TEST_F(StoreAccess, KeyRangeVisits) {
    using list = std::vector<std::string>;
    struct row {
        std::string begin;
        std::string end;
        list expected;
    };
    const std::string c0("c\0", 2);
    // When the begin sorts after the end, the low part is visited first and the output stays in
    // key order: from "d" to "c\0" gives a, b, c and then d, not d first. An empty string means no
    // bound on that side.
    const row rows[] = {
        {"", "", {"a", "b", "c", "d"}},
        {"b", c0, {"b", "c"}},        // the end key itself is visited
        {"b", "c", {"b"}},            // "c" + NUL sorts after "c"
        {"c", "b", {"a", "c", "d"}},  // wraps: up to b (b + NUL is past it), then from c
        {"d", c0, {"a", "b", "c", "d"}},
        {"c", "", {"c", "d"}},  // no end: from the begin to the last key, once
    };
    for (const row& r : rows) {
        EXPECT_EQ(visit(r.begin, r.end), r.expected) << r.begin << "|" << r.end;
        EXPECT_TRUE(last_complete_);
    }
    EXPECT_EQ(visit("", "", 2), (list{"a", "b"}));
    EXPECT_FALSE(last_complete_);  // the callback stopped it
}

TEST_F(StoreAccess, VisitStopsAtAnUndecodableRecord) {
    // The key sorts between b and c, and a single byte is too short for an entry record, which
    // starts with a 32-byte id. It is written directly to RocksDB, past the code that encodes
    // entries.
    ASSERT_TRUE(
        store().db()->Put({}, store().family(column_family::meta), std::string("bb\0", 3), "\x01").ok());
    log_recorder recorder;
    // The visit keeps what came before the bad record but does not skip over it: c and d are not
    // reached, and the result counts as incomplete.
    EXPECT_EQ(visit("", ""), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(last_complete_);
    ASSERT_EQ(log_recorder::lines().size(), 1u);
    EXPECT_TRUE(logged(log_level::error, "could not deserialize metadata of entry bb"));
}

TEST_F(StoreAccess, EntryRecordsAndPointReads) {
    kernel::entry entry;
    ASSERT_FALSE(read_value(store(), std::string("c\0", 2), false, entry));
    EXPECT_EQ(entry.alias, std::string("c\0", 2));
    log_recorder recorder;
    // Passing true here asks for silence about a missing key: the error is still returned, but
    // nothing is logged.
    EXPECT_EQ(read_value(store(), "zz", true, entry), make_error(persistence_error::not_found));
    EXPECT_TRUE(log_recorder::lines().empty());
    // The status is made by hand, which tests the mapping without damaging a database. Unlike a
    // missing key, corruption is logged as an error.
    EXPECT_EQ(check_get_status(rocksdb::Status::Corruption("bad block"), "k"),
              make_error(persistence_error::corrupted));
    EXPECT_TRUE(logged(log_level::error, "cannot find entry k: Corruption: bad block"));
}

TEST_F(StoreAccess, CompactionAndEstimates) {
    log_recorder recorder;
    // An empty range means the whole database. One line is logged before the work and one after
    // it, so the last recorded line is the one with the duration.
    EXPECT_FALSE(compact(store(), {}));
    EXPECT_TRUE(logged(log_level::info, "requesting complete database compaction"));
    EXPECT_TRUE(logged(log_level::info, "complete database compaction took "));
    const std::string last = log_recorder::lines().back().second;
    EXPECT_EQ(last.substr(last.size() - 2), "ms");
    // The fields are begin, end and mode. With bounds given, both messages name the range instead
    // of calling the compaction complete.
    EXPECT_FALSE(compact(store(), {"a", "c", 1}));
    EXPECT_TRUE(logged(log_level::info, "requesting database compaction for range [a - c]"));
    EXPECT_TRUE(logged(log_level::info, "database compaction request for range [a - c] took "));
    EXPECT_EQ(visit("", "").size(), 4u);  // compaction keeps every key
    EXPECT_EQ(estimate_entry_count(store()), 4u);
}

// Uses a bare store with no entries put into it, so compaction must also succeed when there is
// nothing to compact. A new recorder in each round lets the count of exactly two lines hold for
// both modes.
TEST(StoreCompaction, EmptyDatabaseInBothModes) {
    mvl::testing::temp_directory dir;
    const config::node_configuration settings = small_store_settings(dir.path());
    rocksdb_store store("data", settings.local.logger.log_directory, settings.local.depot.rocksdb);
    ASSERT_FALSE(store.start());
    for (int mode : {0, 1}) {
        log_recorder recorder;
        EXPECT_FALSE(compact(store, {"", "", mode}));
        ASSERT_EQ(log_recorder::lines().size(), 2u) << mode;
        EXPECT_EQ(log_recorder::lines()[0].second, "requesting complete database compaction");
        EXPECT_TRUE(logged(log_level::info, "complete database compaction took "));
    }
}

TEST_F(StoreAccess, StatisticsOfStartedAndStoppedEngines) {
    EXPECT_EQ(visit("", "").size(), 4u);
    store().db()->Flush({});
    const statistics started = get_statistics(*engine_);
    EXPECT_EQ(started.entries, 4u);
    EXPECT_GT(started.capacity, 0u);
    // These are lower bounds, because the counters may include writes other than the four entries.
    EXPECT_GE(started.keys_written, 4u);
    EXPECT_GT(started.bytes_written, 0u);
    // This engine is never started, although it has the same settings as the running one. The
    // statistics must come back empty instead of being read from a closed store.
    key_value stopped(settings_);
    EXPECT_EQ(get_statistics(stopped), statistics{});
}

TEST_F(StoreAccess, RepairAfterLosingCurrent) {
    // The engine must be stopped first, since RocksDB locks the directory of an open database and
    // the steps below work on its files.
    engine_->stop();
    // CURRENT is the file in which RocksDB names its live manifest. The table and log files stay
    // in place, which gives the repair something to rebuild from.
    const auto current = database_directory(settings_.local.depot.rocksdb) / "CURRENT";
    ASSERT_TRUE(std::filesystem::remove(current));
    {
        // The inner scope destroys this engine before the repair, so the failed start leaves no
        // object holding the directory.
        key_value broken(settings_);
        EXPECT_TRUE(broken.start());
    }
    // Not started on purpose: repair needs only the name and settings to find the directory, and
    // RocksDB repairs a database while it is closed.
    rocksdb_store closed("data", settings_.local.logger.log_directory, settings_.local.depot.rocksdb);
    ASSERT_FALSE(repair(closed));
    key_value repaired(settings_);
    ASSERT_FALSE(repaired.start());
    kernel::entry entry;
    // Reading back the last entry shows that the data survived, not merely that the database opens
    // again.
    EXPECT_FALSE(read_value(repaired.store(), std::string("d\0", 2), true, entry));
}

TEST(DiskLimits, WarningThresholdAndInterval) {
    config::rocksdb s;
    s.max_bytes = 1000;
    s.storage_warning_level = 90;
    // The interval is in milliseconds while the times passed below are in seconds, so 3,600,000
    // stands for a gap of 3600.
    s.storage_warning_interval = config::duration{3600000};
    // Holds the time of the last warning, which the function updates itself. Zero lies far enough
    // before 100000 for the first warning to be due.
    std::atomic<std::int64_t> last{0};
    log_recorder recorder;
    // 899 of 1000 is 89.9 %, just under the level, and 900 is exactly 90 %, which already warns.
    warn_disk_usage(s, last, 899, 100000);
    EXPECT_TRUE(log_recorder::lines().empty());
    warn_disk_usage(s, last, 900, 100000);
    ASSERT_EQ(log_recorder::lines().size(), 1u);
    EXPECT_EQ(log_recorder::lines()[0].second, "approaching persistent storage limit: disk usage is " +
                                                   size_text(900) + "/" + size_text(1000) + " (90.00 %)");
    EXPECT_EQ(last.load(), 100000);
    // One second too early, so the higher usage of 950 makes no difference. At exactly 3600
    // seconds the next warning is due.
    warn_disk_usage(s, last, 950, 100000 + 3599);
    EXPECT_EQ(log_recorder::lines().size(), 1u);
    warn_disk_usage(s, last, 950, 100000 + 3600);
    EXPECT_EQ(log_recorder::lines().size(), 2u);
}

TEST(DiskLimits, QuotaRefusesPastTheLimit) {
    mvl::testing::temp_directory dir;
    config::node_configuration settings = small_store_settings(dir.path());
    settings.local.depot.rocksdb.max_bytes = 100;
    auto engine = std::make_shared<key_value>(settings);
    ASSERT_FALSE(engine->start());
    const store_accessor accessor(*engine);
    const kernel::version_stamp stamp;
    log_recorder recorder;
    // The last argument is the size about to be stored. It is added to the current usage, still
    // zero here, so 100 fits and 101 is the first size refused.
    EXPECT_FALSE(accessor.check_disk_usage("a", stamp, 0));
    EXPECT_FALSE(accessor.check_disk_usage("a", stamp, 100));  // exactly at the limit
    EXPECT_EQ(accessor.check_disk_usage(std::string_view("big\0", 4), stamp, 101),
              make_error(persistence_error::quota_exceeded));
    EXPECT_TRUE(logged(log_level::error, "cannot store entry big for " + size_text(101) + ": disk usage is " +
                                             size_text(0) + "/" + size_text(100)));
    const engine_ref ref(engine);
    const std::string value(101, 'v');
    // The value is 101 bytes long, one past the limit. The lookup that follows shows that the
    // refusal comes before anything is stored.
    EXPECT_EQ(ref.put_value("big", stamp, value.data(), value.data() + value.size()),
              make_error(persistence_error::quota_exceeded));
    EXPECT_EQ(find_entry(engine->store(), "big", stamp).first, make_error(persistence_error::not_found));

    // RocksDB's own limit: once the table files pass it, the database refuses writes itself.
    rocksdb_store& store = engine->store();
    // Calling Put on the database directly goes around the accessor's own check. The write
    // succeeds, although it is far over 100 bytes, because RocksDB counts table files and this
    // value is still in memory; the flush moves it into one.
    ASSERT_TRUE(store.db()->Put({}, store.family(column_family::blob), "k", std::string(4096, 'x')).ok());
    (void)store.db()->Flush({}, store.family(column_family::blob));
    const rocksdb::Status refused = store.db()->Put({}, store.family(column_family::blob), "k2", "y");
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.ToString().find("Max allowed space was reached"), std::string::npos)
        << refused.ToString();
    // A removal is a write to RocksDB too, so it is refused as well. The accessor turns that
    // status into quota_exceeded, the same error its own check gives.
    EXPECT_EQ(accessor.remove_key(store.family(column_family::blob), "k"),
              make_error(persistence_error::quota_exceeded));
}

TEST(DiskLimits, NoLimitNeverRefuses) {
    mvl::testing::temp_directory dir;
    config::node_configuration settings = small_store_settings(dir.path());
    auto engine = std::make_shared<key_value>(settings);
    ASSERT_FALSE(engine->start());
    log_recorder recorder;
    // The settings leave the limit unset, so even 2^60 bytes pass without a warning. The cast
    // comes before the shift because shifting a plain int by 60 is undefined.
    EXPECT_FALSE(store_accessor(*engine).check_disk_usage("a", {}, std::uint64_t(1) << 60));
    EXPECT_TRUE(log_recorder::lines().empty());
}

TEST(StorageService, EnginesByName) {
    struct row {
        const char* engine;
        error_code expected;
        std::size_t tag;
        const char* line;
    };
    // Names must match exactly, including case and trailing spaces. The refused rows expect tag 0,
    // the same as a running rocksdb engine, so the tag alone does not tell success from failure
    // and empty() is tested as well.
    const row rows[] = {
        {"rocksdb", {}, 0, "schema version number: 3"},
        {"transient", {}, 2, "node running in transient mode: persistence disabled"},
        {"RocksDB", errc::make_error_code(errc::invalid_argument), 0, "unknown storage engine RocksDB"},
        {"rocksdb ", errc::make_error_code(errc::invalid_argument), 0, "unknown storage engine rocksdb "},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.engine);
        mvl::testing::temp_directory dir;
        config::node_configuration settings = small_store_settings(dir.path());
        settings.global.cluster.storage_engine = r.engine;
        // Created before the service starts, so that the lines logged during start are captured.
        log_recorder recorder;
        storage_service service(settings);
        EXPECT_EQ(service.start(), r.expected);
        EXPECT_TRUE(logged(r.expected ? log_level::panic : log_level::info, r.line));
        EXPECT_EQ(service.engine().empty(), static_cast<bool>(r.expected));
        EXPECT_EQ(service.engine().tag(), r.tag);
        // Called after the refused starts too, so stopping a service that has no engine must do no
        // harm.
        service.stop();
        EXPECT_TRUE(service.engine().empty());
        EXPECT_TRUE(service.slot().empty());
    }
}

TEST(StorageService, FailedEngineStartLeavesTheSlotEmpty) {
    mvl::testing::temp_directory dir;
    config::node_configuration settings = small_store_settings(dir.path());
    // The engine name is left as it was, so here the failure comes from the engine's own settings
    // and not from an unknown name. The service must not publish an engine that failed to start.
    settings.local.depot.rocksdb.block_size = 1;  // invalid depot settings
    storage_service service(settings);
    EXPECT_EQ(service.start(), errc::make_error_code(errc::invalid_argument));
    EXPECT_FALSE(service.started());
    EXPECT_TRUE(service.slot().empty());
    service.stop();
}

TEST(StorageService, EngineOutlivesTheStopWhileReferenced) {
    mvl::testing::temp_directory dir;
    const config::node_configuration settings = small_store_settings(dir.path());
    storage_service service(settings);
    ASSERT_FALSE(service.start());
    // A reference taken before the stop shares ownership of the engine. Stopping empties the
    // service's slot and closes the engine, but the object lives until this reference goes away.
    const engine_ref held = service.engine();
    service.stop();
    // Fatal, because std::get and the dereference below need an engine to be there. Alternative 0
    // is the RocksDB engine.
    ASSERT_FALSE(held.empty());
    EXPECT_FALSE(std::get<0>(held.value())->started());  // stopped, still alive
    kernel::entry_directory d;
    // A late caller with an old reference gets an ordinary not_found instead of reaching into the
    // closed database.
    EXPECT_EQ(held.read_directory("x", {}, d), make_error(persistence_error::not_found));
}

}  // namespace
}  // namespace mvl::persistence::store_access_test
