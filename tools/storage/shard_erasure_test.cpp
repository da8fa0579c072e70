#include "tools/storage/shard_erasure.h"

#include <gtest/gtest.h>

#include "persistence/persistence_errors.h"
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

const int not_found = static_cast<int>(persistence::persistence_error::not_found);

long count_lines(captured_log& log, level lvl, const std::string& prefix) {
    long n = 0;
    for (const auto& [l, text] : log.lines())
        if (l == lvl && text.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
}

// A neighbour shard and the table's entry, which no erase of another shard may touch.
void write_neighbours(persistence::rocksdb_store& store) {
    testing::put_table_entry(store, "trades");
    const version_plan one[1];
    testing::write_shard_versions(store, "trades", 7'200'000, one);
}

TEST(EraseShard, ThreeVersionsLeaveNoRecordBehind) {
    shard_database db;
    const std::string root = db.root();
    db.write(write_neighbours);
    const std::set<std::string> before = db.record_keys();
    const version_plan plans[3];
    testing::written_entry shard;
    db.write([&](persistence::rocksdb_store& store) {
        shard = testing::write_shard_versions(store, "trades", 3'600'000, plans);
    });
    ASSERT_GT(db.record_keys().size(), before.size() + 3 * 7);

    struct row {
        std::vector<const char*> args;
        std::string selected;  // the line naming the alias of the --table form
    };
    const row rows[] = {
        {{"--erase-shard", "--shard-id", "..ts.trades.bkt.000000000003600000"}, ""},
        {{"--erase-shard", "--table", "trades", "--shard-offset", "3600000"},
         "erasing shard '..ts.trades.bkt.000000000003600000'"},
    };
    for (const row& r : rows) {
        db.write([&](persistence::rocksdb_store& store) {
            testing::write_shard_versions(store, "trades", 3'600'000, plans);
        });
        options record;
        std::vector<const char*> args = r.args;
        args.insert(args.begin(), {"--database", root.c_str()});
        testing::parse(record, args);
        captured_log log;
        EXPECT_EQ(erase_shard(record), 0);
        EXPECT_GE(log.find(level::info, "erasing 3 versions"), 0);
        EXPECT_EQ(count_lines(log, level::info,
                              "  erasing 6 keys in directory {..ts.trades.bkt.000000000003600000-"),
                  3);
        EXPECT_EQ(count_lines(log, level::info, "    erasing column at {..ts.trades.col."), 18);
        EXPECT_EQ(count_lines(log, level::info, "  erasing directory at "), 3);
        EXPECT_GE(log.find(level::info, "erasing entry '..ts.trades.bkt.000000000003600000'\n"), 0);
        if (!r.selected.empty()) {
            EXPECT_GE(log.find(level::info, "erasing shard from table 'trades' with offset 3600000ms"), 0);
            EXPECT_GE(log.find(level::info, r.selected), 0);
        }
        EXPECT_EQ(db.record_keys(), before);
    }
}

TEST(EraseShard, FailuresLeaveTheShardWhole) {
    shard_database db;
    const std::string root = db.root();
    version_plan lost;
    lost.directory = false;
    const version_plan plans[] = {version_plan{}, lost, version_plan{}};
    db.write([&](persistence::rocksdb_store& store) {
        write_neighbours(store);
        testing::write_shard_versions(store, "trades", 3'600'000, plans);
    });
    const std::set<std::string> before = db.record_keys();

    options record;
    testing::parse(record, {"--database", root.c_str(), "--erase-shard", "--shard-id", "..ts.trades.bkt.1"});
    {
        captured_log log;
        EXPECT_EQ(erase_shard(record), not_found);
        EXPECT_GE(log.find(level::error, "cannot find entry with id ..ts.trades.bkt.1"), 0);
        EXPECT_GE(log.find(level::error, "could not erase shard: "), 0);
    }
    options wrong;
    testing::parse(wrong, {"--database", root.c_str(), "--erase-shard", "--table", "trades", "--shard-offset",
                           "3600000"});
    {
        // The second version has no directory: without force nothing at all is removed, the
        // first version's records included.
        captured_log log;
        EXPECT_EQ(erase_shard(wrong), not_found);
        EXPECT_GE(log.find(level::error, "  could not find {..ts.trades.bkt.000000000003600000-"), 0);
        EXPECT_GE(
            log.find(level::error, "probably wrong entry type, verify the shard id or use '--force' option"),
            0);
        EXPECT_EQ(db.record_keys(), before);
    }
    // A store that refuses writes: the deletions fail, and so does the erase.
    {
        options read_only_record;
        testing::parse(read_only_record, {"--database", root.c_str(), "--erase-shard", "--shard-id", "x"});
        const config::node_configuration settings = make_storage_settings(read_only_record);
        persistence::key_value service(settings);
        ASSERT_FALSE(service.start());
        const auto ec = erase_entry(service, std::string("..ts.trades.bkt.000000000007200000\0", 35), false);
        EXPECT_TRUE(ec.failed());
        service.stop();
        EXPECT_EQ(db.record_keys(), before);
    }
}

TEST(EraseShard, ForceSkipsUnreadableVersionsAndRemovesTheEntry) {
    shard_database db;
    const std::string root = db.root();
    db.write(write_neighbours);
    const std::set<std::string> neighbours = db.record_keys();
    version_plan lost;
    lost.directory = false;
    const version_plan plans[] = {lost, lost};
    db.write([&](persistence::rocksdb_store& store) {
        testing::write_shard_versions(store, "trades", 3'600'000, plans);
    });
    const std::set<std::string> before = db.record_keys();

    options record;
    testing::parse(record, {"--database", root.c_str(), "--erase-shard", "--shard-id",
                            "..ts.trades.bkt.000000000003600000", "--force"});
    captured_log log;
    EXPECT_EQ(erase_shard(record), 0);
    EXPECT_EQ(count_lines(log, level::error, "  could not find {..ts.trades.bkt.000000000003600000-"), 2);
    EXPECT_LT(log.find(level::error, "probably wrong entry type"), 0);
    // The entry's three keys are gone; the column records of the skipped versions stay.
    const std::set<std::string> after = db.record_keys();
    EXPECT_EQ(after.size(), before.size() - 3);
    for (const std::string& key : neighbours) EXPECT_EQ(after.count(key), 1u) << key;
    for (const std::string& key : after)
        if (neighbours.count(key) == 0) {
            EXPECT_EQ(key.rfind("4:..ts.trades.col.", 0), 0u) << key;
        }
}

TEST(EraseShard, EntriesWithoutVersionsOrKeys) {
    shard_database db;
    const std::string root = db.root();
    version_plan bare;
    bare.tracker = false;
    db.write([&](persistence::rocksdb_store& store) {
        write_neighbours(store);
        kernel::entry empty;
        empty.alias = testing::with_nul("no versions");
        persistence::fixtures::put_entry(store, empty);
    });
    const std::set<std::string> before = db.record_keys();
    // A version whose directory lists no detached key: only the directory record goes.
    db.write([&](persistence::rocksdb_store& store) {
        const auto shard = testing::write_shard_versions(store, "bare", 0, std::span(&bare, 1));
        persistence::fixtures::put_blob_record(
            store, shard.alias, shard.versions[0].xmin,
            persistence::fixtures::directory_record(testing::with_nul(shard.alias), {}, {}));
    });
    options record;
    testing::parse(record, {"--database", root.c_str(), "--erase-shard", "--shard-id", "no versions"});
    {
        captured_log log;
        EXPECT_EQ(erase_shard(record), 0);
        EXPECT_GE(log.find(level::info, "erasing 0 versions"), 0);
        EXPECT_GE(log.find(level::info, "erasing entry 'no versions'\n"), 0);
    }
    options bare_record;
    testing::parse(bare_record, {"--database", root.c_str(), "--erase-shard", "--shard-id",
                                 "..ts.bare.bkt.000000000000000000"});
    captured_log log;
    EXPECT_EQ(erase_shard(bare_record), 0);
    EXPECT_GE(log.find(level::info, "  erasing 0 keys in directory {..ts.bare.bkt.000000000000000000-"), 0);
    // The column records stay: the directory no longer names them.
    const std::set<std::string> after = db.record_keys();
    EXPECT_EQ(after.count("1:no versions" + std::string(1, '\0')), 0u);
    for (const std::string& key : after)
        if (before.count(key) == 0) {
            EXPECT_EQ(key.rfind("4:..ts.bare.col.", 0), 0u) << key;
        }
}

}  // namespace
}  // namespace mvl::dbtool
