/*
 * Pins down how `config::rocksdb` settings turn into RocksDB options, without opening a database.
 * Small helpers (shard bits, bucket paths, compaction names, directories) are checked through
 * tables of inputs and results, then the database, family and table options built on top of them
 * are read back field by field. Where a builder reports through the log, a `log_recorder` captures
 * the lines, and their order matters to the checks.
 */
#include "persistence/rocksdb_options.h"

#include <gtest/gtest.h>

#include "persistence/log_recorder_testing.h"

namespace mvl::persistence {
namespace {

TEST(RocksdbOptions, ShardBits) {
    // The result is the whole part of the base-two logarithm: 15 threads lie between 8 and 16 and
    // so give 3 bits, 16 give 4. Zero or one thread gives -1, which RocksDB reads as "choose the
    // shard count yourself".
    const std::pair<unsigned, int> rows[] = {{0, -1}, {1, -1}, {2, 1},  {3, 1},
                                             {4, 2},  {15, 3}, {16, 4}, {64, 6}};
    for (auto [threads, bits] : rows) EXPECT_EQ(select_shard_bits(threads), bits) << threads;
}

TEST(RocksdbOptions, BucketPath) {
    struct row {
        const char* prefix;
        const char* root;
        const char* expected;
    };
    // Prefix and root are joined, lower-cased and cleaned: " :x: " with "var//Data " loses blanks,
    // colons and the doubled slash and becomes "/x/var/data". Two empty parts give an empty path,
    // not "/", and a backslash is kept.
    const row rows[] = {
        {"", "db", "/db"},
        {"Tenant/", "Node/DB", "/tenant/node/db"},
        {" :x: ", "var//Data ", "/x/var/data"},
        {"", "", ""},
        {"a\\b", "c", "/a\\b/c"},
    };
    for (const row& r : rows)
        EXPECT_EQ(make_bucket_path(r.prefix, r.root), r.expected) << r.prefix << "|" << r.root;
}

TEST(RocksdbOptions, CompactionStyle) {
    EXPECT_EQ(parse_compaction_style("leveled"), rocksdb::kCompactionStyleLevel);
    EXPECT_EQ(parse_compaction_style("universal"), rocksdb::kCompactionStyleUniversal);
    // Names match exactly, so a capital or a trailing blank is refused. "fifo" is a style RocksDB
    // has but this setting does not accept.
    for (const char* bad : {"Leveled", "universal ", "", "fifo"})
        EXPECT_THROW(parse_compaction_style(bad), std::runtime_error) << bad;
}

TEST(RocksdbOptions, Directories) {
    config::rocksdb s;
    s.root = "/r";
    EXPECT_EQ(database_directory(s), "/r/db");
    EXPECT_EQ(wal_directory(s), "/r/wal");
    // A separate WAL location still gets "/wal" appended; without one, the WAL sits beside "db"
    // under the root.
    s.wal = "/fast";
    EXPECT_EQ(wal_directory(s), "/fast/wal");
}

TEST(RocksdbOptions, DatabaseOptionsFromSettings) {
    config::rocksdb s;
    s.rate_limit = 1048576;
    s.tiered_storage = {{"/t1", 10}, {"/t2", 20}};
    s.paranoid_checks = false;
    log_recorder recorder;
    const db_options_result r = make_db_options(s, "/logs");
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.options.statistics, r.statistics);
    EXPECT_NE(r.options.rate_limiter, nullptr);
    // Compared with the setting itself, so the check follows a changed default, while the log line
    // below fixes 32.0 MiB literally.
    EXPECT_EQ(r.options.write_buffer_size, s.table_mem_budget / 4);
    EXPECT_EQ(r.options.max_background_jobs, 3);
    EXPECT_EQ(r.options.db_log_dir, "/logs");
    EXPECT_EQ(r.options.wal_dir, "db/wal");
    EXPECT_EQ(r.options.compaction_readahead_size, 2097152u);
    EXPECT_TRUE(r.options.avoid_flush_during_shutdown);
    ASSERT_EQ(r.options.db_paths.size(), 2u);
    EXPECT_EQ(r.options.db_paths[1].path, "/t2");
    EXPECT_EQ(r.options.db_paths[1].target_size, 20u);
    const auto& lines = log_recorder::lines();
    // Only the first three lines are fixed, in this order; the fatal check keeps the indexing
    // below in range.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].second,
              "RocksDB will use leveled compaction style and a membudget of 32.0 MiB per table");
    EXPECT_EQ(lines[1].second,
              "paranoid checks disabled - missing or corrupt database files will not be detected");
    EXPECT_EQ(lines[2].second, "RocksDB rate limiter set to 1.0 MiB/s");
}

TEST(RocksdbOptions, FamilyKinds) {
    config::rocksdb s;
    const family_caches caches;
    struct row {
        family_options_result (*make)(const config::rocksdb&, bool, const family_caches&);
        rocksdb::CompressionType compression;
        bool prefixed;
        rocksdb::BlockBasedTableOptions::IndexType index;
        rocksdb::BlockBasedTableOptions::DataBlockIndexType data_index;
    };
    // RocksDB's hash-search index works on key prefixes, so the rows that expect it are the ones
    // that expect a prefix extractor.
    const row rows[] = {
        {make_family_options_general, rocksdb::kZSTD, false, rocksdb::BlockBasedTableOptions::kBinarySearch,
         rocksdb::BlockBasedTableOptions::kDataBlockBinarySearch},
        {make_family_options_prefixed_lz4, rocksdb::kLZ4Compression, true,
         rocksdb::BlockBasedTableOptions::kHashSearch,
         rocksdb::BlockBasedTableOptions::kDataBlockBinaryAndHash},
        {make_family_options_int64, rocksdb::kZSTD, true, rocksdb::BlockBasedTableOptions::kHashSearch,
         rocksdb::BlockBasedTableOptions::kDataBlockBinaryAndHash},
    };
    for (const row& r : rows) {
        // The second argument chooses universal compaction; false keeps the leveled style.
        auto [options, status] = r.make(s, false, caches);
        ASSERT_TRUE(status.ok());
        EXPECT_EQ(options.compression, r.compression);
        EXPECT_EQ(options.bottommost_compression, r.compression);
        // A non-empty per-level list would take precedence over `compression` and make the check
        // above meaningless.
        EXPECT_TRUE(options.compression_per_level.empty());
        EXPECT_EQ(options.compression_opts.max_dict_bytes, 32768u);
        EXPECT_EQ(options.prefix_extractor != nullptr, r.prefixed);
        const auto* table = options.table_factory->GetOptions<rocksdb::BlockBasedTableOptions>();
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->index_type, r.index);
        EXPECT_EQ(table->data_block_index_type, r.data_index);
        EXPECT_EQ(table->format_version, 5u);
        EXPECT_EQ(table->checksum, rocksdb::kxxHash64);
        EXPECT_TRUE(table->no_block_cache);  // no cache given
    }
}

TEST(RocksdbOptions, OptionStrings) {
    config::rocksdb s;
    // Both entries are valid, but only the write buffer size survives into the result, which shows
    // that the string was applied before the compression was set again.
    s.column_family_options = "compression=kSnappyCompression;write_buffer_size=1048576";
    auto [options, status] = make_family_options_general(s, true, {});
    ASSERT_TRUE(status.ok()) << status.ToString();
    EXPECT_EQ(options.compression, rocksdb::kZSTD);  // normalised back to the kind's type
    EXPECT_EQ(options.write_buffer_size, 1048576u);
    EXPECT_EQ(options.compaction_style, rocksdb::kCompactionStyleUniversal);
    EXPECT_EQ(options.target_file_size_base, 134217728u);

    s.column_family_options = "bogus=1";
    log_recorder recorder;
    EXPECT_FALSE(make_family_options_general(s, false, {}).second.ok());
    ASSERT_EQ(log_recorder::lines().size(), 1u);
    EXPECT_EQ(log_recorder::lines()[0].first, log_level::panic);

    config::rocksdb t;
    // One unknown name fails the whole string, even beside a valid entry.
    t.block_based_table_options = "block_size=1024;no_such=2";
    EXPECT_FALSE(make_table_options(t, false, {}).second.ok());
    t.block_based_table_options = "block_size=1024";
    auto [table, ok] = make_table_options(t, false, {});
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(table.block_size, t.block_size);  // the setting overrides the string
}

}  // namespace
}  // namespace mvl::persistence
