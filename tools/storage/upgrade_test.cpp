#include "tools/storage/upgrade.h"

#include <gtest/gtest.h>

#include "persistence/column_index.h"
#include "persistence/engine_ref.h"
#include "persistence/storage_service.h"
#include "runtime/errors/layer_categories.h"
#include "tools/storage/shard_versions_testing.h"
#include "tools/storage/storage_settings.h"
#include "tools/storage/storage_tool_testing.h"

namespace mvl::dbtool {
namespace {

using mvl::log::level;
using testing::captured_log;
using testing::shard_database;
using testing::version_plan;
using testing::with_nul;

const std::string shard_alias = "..ts.trades.bkt.000000000003600000";

struct upgrade_run {
    error_code result;
    std::vector<std::pair<level, std::string>> lines;
    long count(level lvl, const std::string& prefix) const {
        long n = 0;
        for (const auto& [l, text] : lines) n += l == lvl && text.rfind(prefix, 0) == 0;
        return n;
    }
};

upgrade_run run_upgrade(const std::string& root, std::vector<const char*> extra = {}) {
    options record;
    extra.insert(extra.begin(), {"--database", root.c_str(), "--upgrade"});
    testing::parse(record, extra);
    record.read_only = false;
    captured_log log;
    upgrade_run run;
    run.result = upgrade(record);
    run.lines = log.lines();
    return run;
}

// The stored bytes of the directory of (alias, xmin), and the directory they hold.
std::string stored_directory(shard_database& db, const testing::written_entry& shard, std::size_t version,
                             kernel::entry_directory* decoded = nullptr) {
    std::string bytes;
    db.write([&](persistence::rocksdb_store& store) {
        const rocksdb::Status status = store.db()->Get(
            {}, store.family(persistence::column_family::blob),
            persistence::format_record_key(shard.alias, shard.versions[version].xmin), &bytes);
        if (!status.ok()) throw std::runtime_error(status.ToString());
    });
    if (decoded != nullptr && persistence::unmarshal_directory(bytes, *decoded))
        throw std::runtime_error("the stored directory does not decode");
    return bytes;
}

// RocksDB's last sequence number: every write the database took moves it by its keys.
std::uint64_t last_sequence(shard_database& db) {
    std::uint64_t sequence = 0;
    db.write([&](persistence::rocksdb_store& store) { sequence = store.db()->GetLatestSequenceNumber(); });
    return sequence;
}

// What opening and closing the storage for writing writes by itself (its start-up and shutdown
// records), once the first open has written what it writes only once.
std::uint64_t open_close_writes(shard_database& db) {
    std::uint64_t before = 0;
    for (int round = 0; round < 2; ++round) {
        before = last_sequence(db);
        options record;
        const std::string root = db.root();
        testing::parse(record, {"--database", root.c_str(), "--upgrade"});
        record.read_only = false;
        config::node_configuration settings = make_storage_settings(record);
        persistence::storage_service storage(settings);
        if (storage.start()) throw std::runtime_error("the storage does not open");
        storage.stop();
    }
    return last_sequence(db) - before;
}

const std::string index0 = persistence::index_key_name(with_nul("0"));

TEST(Upgrade, BuildsMissingIndexesOnceAndThenLeavesThem) {
    shard_database db;
    const std::string root = db.root();
    const version_plan plans[2];
    testing::written_entry shard;
    db.write([&](persistence::rocksdb_store& store) {
        shard = testing::write_shard_versions(store, "trades", 3'600'000, plans);
    });

    const std::uint64_t own = open_close_writes(db);
    std::uint64_t written = last_sequence(db);
    upgrade_run run = run_upgrade(root, {"--all-versions"});
    EXPECT_FALSE(run.result) << run.result.message();
    EXPECT_EQ(last_sequence(db) - written, own + 2);  // one write per directory
    EXPECT_EQ(run.count(level::info, "written updated entry directory " + shard_alias), 2);
    EXPECT_EQ(run.count(level::debug, "updated index column 'index_"), 8);
    EXPECT_EQ(
        run.count(level::error, "cannot load index column '0' ('index_0') for entry " + shard_alias + ": "),
        2);

    kernel::entry_directory upgraded;
    const std::string bytes = stored_directory(db, shard, 1, &upgraded);
    ASSERT_EQ(upgraded.embedded.size(), 4u);
    kernel::int64_index ints;
    ASSERT_FALSE(persistence::read_index(upgraded.embedded.at(index0), ints));
    EXPECT_EQ(ints.rows, 10u);
    EXPECT_EQ(ints.first.value, -7);
    EXPECT_EQ(ints.last.value, 20);
    EXPECT_EQ(ints.minimum.value, -7);
    EXPECT_EQ(ints.maximum.value, 20);
    EXPECT_EQ(ints.last.time, persistence::row_time(7'200'000, 9000));
    kernel::blob_index blobs;
    ASSERT_FALSE(
        persistence::read_index(upgraded.embedded.at(persistence::index_key_name(with_nul("3"))), blobs));
    EXPECT_EQ(blobs.rows, 10u);
    EXPECT_EQ(blobs.non_null, 7u);
    // The detached keys went back unchanged.
    EXPECT_EQ(upgraded.detached.size(), 6u);
    EXPECT_NE(upgraded.find(with_nul("time_master")).type, kernel::directory_type::undefined);

    // Indexes that read well are left alone: nothing is written.
    written = last_sequence(db);
    run = run_upgrade(root, {"--all-versions"});
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.count(level::info, "written updated entry directory"), 0);
    EXPECT_EQ(last_sequence(db) - written, own);
    EXPECT_EQ(stored_directory(db, shard, 1), bytes);

    // --force rebuilds every index and writes each directory once.
    run = run_upgrade(root, {"--force"});
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.count(level::debug, "updated index column 'index_"), 4);
    EXPECT_EQ(run.count(level::info, "written updated entry directory " + shard_alias), 1);
}

TEST(Upgrade, UnreadableIndexIsRebuiltAndDanglingIndexKeysAreReported) {
    shard_database db;
    const std::string root = db.root();
    version_plan plan;
    plan.embedded = {{index0, std::string("\x01\x00", 2)}};
    plan.extra = {{"index_7", 10, ""}};
    testing::written_entry shard;
    db.write([&](persistence::rocksdb_store& store) {
        shard = testing::write_shard_versions(store, "trades", 3'600'000, std::span(&plan, 1));
    });

    const upgrade_run run = run_upgrade(root);
    EXPECT_FALSE(run.result) << run.result.message();
    EXPECT_EQ(
        run.count(level::debug, "entry 'index_0' cannot be found or read in directory " + shard_alias + ": "),
        1);
    EXPECT_EQ(run.count(level::error,
                        "cannot find table shard '7' for index 'index_7' in entry directory " + shard_alias),
              1);
    EXPECT_EQ(run.count(level::info, "written updated entry directory " + shard_alias), 1);
    kernel::entry_directory upgraded;
    stored_directory(db, shard, 0, &upgraded);
    kernel::int64_index ints;
    EXPECT_FALSE(persistence::read_index(upgraded.embedded.at(index0), ints));
    EXPECT_NE(upgraded.find(with_nul("index_7")).type, kernel::directory_type::undefined);
}

TEST(Upgrade, FailingColumnKeepsTheStoredDirectory) {
    version_plan undecodable;
    undecodable.extra = {{"4", kernel::directory_type::double_column, std::string("\x01\x02\x00\x05", 4)}};
    version_plan short_offsets;
    short_offsets.offsets = 9;
    short_offsets.extra = {
        {"5", kernel::directory_type::int64_column,
         persistence::fixtures::int64_column_record(3'600'000, 0, {}, std::vector<std::int64_t>(10, 1))}};
    version_plan in_flight;
    in_flight.state = 0;
    struct row {
        const char* label;
        version_plan plan;
        error_code expected;
        std::string line;
    };
    const row rows[] = {
        {"undecodable", undecodable, persistence::unexpected_end(),
         "cannot load table shard column '4' for entry "},
        {"offsets", short_offsets, kernel::make_error(kernel::kernel_error::unexpected_value),
         "cannot load table shard column '5' for entry "},
        {"in flight", in_flight, kernel::make_error(kernel::kernel_error::conflict), ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        shard_database db;
        const std::string root = db.root();
        testing::written_entry shard;
        db.write([&](persistence::rocksdb_store& store) {
            shard = testing::write_shard_versions(store, "trades", 3'600'000, std::span(&r.plan, 1));
        });
        const std::string before = stored_directory(db, shard, 0);
        const std::uint64_t own = open_close_writes(db);
        const std::uint64_t written = last_sequence(db);
        const upgrade_run run = run_upgrade(root);
        EXPECT_EQ(last_sequence(db) - written, own);
        EXPECT_EQ(run.result, r.expected) << run.result.message();
        if (!r.line.empty()) {
            EXPECT_EQ(run.count(level::error, r.line + shard_alias + ": "), 1);
        }
        EXPECT_EQ(run.count(level::info, "written updated entry directory"), 0);
        EXPECT_EQ(run.count(level::info, "table alias : trades ("), 1);
        EXPECT_EQ(stored_directory(db, shard, 0), before);
    }
}

}  // namespace
}  // namespace mvl::dbtool
