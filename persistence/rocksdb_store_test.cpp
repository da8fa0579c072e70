/*
 * Exercises `rocksdb_store` against real databases in temporary directories: first open and
 * reopen, the options each family ends up with, unknown and missing families, read-only opens, and
 * configuration errors. Some tests prepare the directory with plain RocksDB calls so that the
 * store meets a state it did not create. Results are read from the open database, from the
 * directory after closing, and from log lines held by `log_recorder`, whose lines are static and
 * so are reached by the helpers without passing the recorder along. A false result from `start`
 * means success, as it returns an error code.
 */
#include "persistence/rocksdb_store.h"

#include <gtest/gtest.h>
#include <rocksdb/db.h>

#include <algorithm>

#include "persistence/column_families.h"
#include "persistence/log_recorder_testing.h"
#include "persistence/rocksdb_options.h"
#include "persistence/storage_text.h"
#include "persistence/store_settings_testing.h"
#include "runtime/errors/layer_categories.h"
#include "tests/support/temp_directory.h"

namespace mvl::persistence {
namespace {

// Level and whole text must match; use `logged_containing` when part of the message comes from
// RocksDB or is not fixed.
bool logged(log_level level, const std::string& text) {
    const auto& lines = log_recorder::lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const auto& l) { return l.first == level && l.second == text; });
}

// Ignores the level and accepts the part anywhere in a line.
bool logged_containing(const std::string& part) {
    const auto& lines = log_recorder::lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const auto& l) { return l.second.find(part) != std::string::npos; });
}

// Reads the names from the database's files without opening it, and sorts them so that callers can
// compare without regard to creation order. A failed listing is recorded as a test failure, but
// the function still returns.
std::vector<std::string> listed_families(const config::rocksdb& settings) {
    std::vector<std::string> names;
    EXPECT_TRUE(
        rocksdb::DB::ListColumnFamilies(rocksdb::DBOptions(), database_directory(settings).string(), &names)
            .ok());
    std::sort(names.begin(), names.end());
    return names;
}

// A raw database holding the given families besides "default".
void make_raw_database(const config::rocksdb& settings, const std::vector<std::string>& families) {
    // Creates the parent directories as well, so that the plain open finds its path.
    std::filesystem::create_directories(database_directory(settings));
    rocksdb::Options options;
    options.create_if_missing = true;
    // Uses the WAL directory the store will use, so that the later open finds any log records
    // written here.
    options.wal_dir = wal_directory(settings).string();
    rocksdb::DB* db = nullptr;
    ASSERT_TRUE(rocksdb::DB::Open(options, database_directory(settings).string(), &db).ok());
    for (const std::string& name : families) {
        rocksdb::ColumnFamilyHandle* handle = nullptr;
        // Fatal checks leave only this function, which is why it returns void; the calling test
        // carries on after a failure here.
        ASSERT_TRUE(db->CreateColumnFamily(rocksdb::ColumnFamilyOptions(), name, &handle).ok());
        ASSERT_TRUE(db->DestroyColumnFamilyHandle(handle).ok());
    }
    // A plain open hands ownership to the caller. The handles were given back in the loop, as they
    // must be before the database goes.
    delete db;
}

TEST(RocksdbStore, EmptyDirectoryGetsEveryFamilyInSlotOrderAndReopenCreatesNothing) {
    // Declared before settings and store, so it is destroyed last: the store is closed before its
    // directory goes away, and the settings outlive the store that points to them.
    mvl::testing::temp_directory dir;
    const config::node_configuration settings = small_store_settings(dir.path());
    std::array<std::uint32_t, column_family_count> ids{};
    {
        log_recorder recorder;
        rocksdb_store store("data", settings.local.logger.log_directory, settings.local.depot.rocksdb);
        EXPECT_EQ(store.name(), "data db");
        ASSERT_FALSE(store.start());
        for (std::size_t slot = 0; slot < column_family_count; ++slot) {
            ASSERT_NE(store.handles()[slot], nullptr);
            EXPECT_EQ(store.handles()[slot]->GetName(), column_family_names[slot]);
            ids[slot] = store.handles()[slot]->GetID();
        }
        // "default" comes from the open, the six others are created in slot order.
        for (std::size_t slot = 1; slot < column_family_count; ++slot) EXPECT_EQ(ids[slot], slot);
        EXPECT_TRUE(logged(log_level::info, "successfully opened RocksDB"));
        // Stopped explicitly, ahead of the destructor, so that the closed state and the closing
        // message can be checked.
        store.stop();
        EXPECT_EQ(store.db(), nullptr);
        EXPECT_TRUE(logged(log_level::info, "database flushed and closed"));
    }
    // Sorted the same way as the result of `listed_families`; slot order is not alphabetical
    // order.
    std::vector<std::string> expected(column_family_names.begin(), column_family_names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed_families(settings.local.depot.rocksdb), expected);
    EXPECT_TRUE(std::filesystem::is_directory(wal_directory(settings.local.depot.rocksdb)));

    log_recorder recorder;
    rocksdb_store again("data", settings.local.logger.log_directory, settings.local.depot.rocksdb);
    const auto reopened = again.start();
    ASSERT_FALSE(reopened) << reopened.message();
    // RocksDB gives each new family a fresh, higher id and does not reuse old ones, so equal ids
    // prove that the families were found and not dropped and created again.
    for (std::size_t slot = 0; slot < column_family_count; ++slot) {
        EXPECT_EQ(again.handles()[slot]->GetName(), column_family_names[slot]);
        EXPECT_EQ(again.handles()[slot]->GetID(), ids[slot]);  // nothing was created anew
    }
}

TEST(RocksdbStore, EveryFamilyOpensWithTheOptionsOfItsKind) {
    mvl::testing::temp_directory dir;
    const config::node_configuration settings = small_store_settings(dir.path());
    struct row {
        column_family family;
        rocksdb::CompressionType compression;
        bool prefixed;
    };
    // Three kinds appear: general (ZSTD, no prefix), prefixed LZ4 for meta and blob, and int64,
    // which is prefixed but uses ZSTD.
    const row rows[] = {
        {column_family::default_family, rocksdb::kZSTD, false},
        {column_family::meta, rocksdb::kLZ4Compression, true},
        {column_family::alias, rocksdb::kZSTD, false},
        {column_family::alias_reversed, rocksdb::kZSTD, false},
        {column_family::blob, rocksdb::kLZ4Compression, true},
        {column_family::int64, rocksdb::kZSTD, true},
        {column_family::local, rocksdb::kZSTD, false},
    };
    // The rounds cover two ways of giving a family its options. In the first, only "default" comes
    // from the open and the rest through `create_column_family`; in the second, all come from the
    // listed descriptors. Both must agree.
    for (int round = 0; round < 2; ++round) {  // created, then listed by the reopen
        rocksdb_store store("data", settings.local.logger.log_directory, settings.local.depot.rocksdb);
        ASSERT_FALSE(store.start());
        for (const row& r : rows) {
            SCOPED_TRACE(column_family_names[static_cast<std::size_t>(r.family)]);
            const rocksdb::Options options = store.db()->GetOptions(store.family(r.family));
            EXPECT_EQ(options.compression, r.compression);
            EXPECT_EQ(options.prefix_extractor != nullptr, r.prefixed);
        }
    }
}

TEST(RocksdbStore, UniversalCompactionWithPartitionerOpensAndReopens) {
    mvl::testing::temp_directory dir;
    config::node_configuration settings = small_store_settings(dir.path());
    auto& db = settings.local.depot.rocksdb;
    db.compaction = "universal";
    // The smallest non-zero threshold is enough to get a partitioner on the families that use one.
    db.sst_partitionner_threshold = 1;
    db.enable_blob_storage = true;
    // The second round opens a database already written with these settings, so the options must
    // also be accepted for existing families.
    for (int round = 0; round < 2; ++round) {
        log_recorder recorder;
        rocksdb_store store("data", settings.local.logger.log_directory, db);
        ASSERT_FALSE(store.start()) << round;
        const rocksdb::Options blob = store.db()->GetOptions(store.family(column_family::blob));
        EXPECT_EQ(blob.compaction_style, rocksdb::kCompactionStyleUniversal);
        EXPECT_NE(blob.sst_partitioner_factory, nullptr);
        EXPECT_TRUE(blob.enable_blob_files);
        EXPECT_NE(store.db()->GetOptions(store.family(column_family::meta)).sst_partitioner_factory, nullptr);
        // int64 has a prefix extractor like meta and blob but gets no partitioner, so the two
        // features do not always go together.
        EXPECT_EQ(store.db()->GetOptions(store.family(column_family::int64)).sst_partitioner_factory,
                  nullptr);
        EXPECT_TRUE(logged_containing("Enabled BlobDB storage with a threshold of "));
    }
}

TEST(RocksdbStore, SchemaVersionWrittenAsThreeWhenMissing) {
    mvl::testing::temp_directory dir;
    const config::node_configuration settings = small_store_settings(dir.path());
    rocksdb_store store("data", settings.local.logger.log_directory, settings.local.depot.rocksdb);
    ASSERT_FALSE(store.start());
    // Both start at values that would fail the checks below, so a read that leaves them untouched
    // cannot pass.
    std::uint32_t version = 0;
    bool recorded = false;
    ASSERT_FALSE(read_schema_version(store, version, recorded));
    EXPECT_TRUE(recorded);
    EXPECT_EQ(version, 3u);
    std::string raw;
    ASSERT_TRUE(
        store.db()->Get({}, store.family(column_family::default_family), "mvl.schema.version", &raw).ok());
    // The version is stored as decimal text, one character here, not as a binary integer.
    EXPECT_EQ(raw, "3");
}

TEST(RocksdbStore, UnknownFamilyOpensAndItsHandleIsDropped) {
    mvl::testing::temp_directory dir;
    const config::node_configuration settings = small_store_settings(dir.path());
    // The first name differs from a known family only in case. It must not fill the meta slot,
    // because names are matched exactly.
    make_raw_database(settings.local.depot.rocksdb, {"Mvl.Column.Meta", "mvl.column.blob"});
    rocksdb_store store("data", settings.local.logger.log_directory, settings.local.depot.rocksdb);
    ASSERT_FALSE(store.start());
    for (std::size_t slot = 0; slot < column_family_count; ++slot)
        EXPECT_EQ(store.handles()[slot]->GetName(), column_family_names[slot]);
    store.stop();
    const auto names = listed_families(settings.local.depot.rocksdb);
    // The raw database has three families: "default", the unknown one and blob. The open adds the
    // five known ones that are missing, which gives eight, one more than the seven slots.
    EXPECT_EQ(names.size(), column_family_count + 1);
    EXPECT_NE(std::find(names.begin(), names.end(), "Mvl.Column.Meta"), names.end());
}

TEST(RocksdbStore, ListedDescriptorsAndWriteOptionsOutsideTheOpen) {
    mvl::testing::temp_directory dir;
    config::node_configuration settings = small_store_settings(dir.path());
    rocksdb_store store("data", settings.local.logger.log_directory, settings.local.depot.rocksdb);
    std::vector<rocksdb::ColumnFamilyDescriptor> descriptors;
    ASSERT_TRUE(store.listed_family_descriptors(descriptors).ok());  // no database yet
    ASSERT_EQ(descriptors.size(), 1u);
    EXPECT_EQ(descriptors[0].name, "default");

    // RocksDB lists families by id, so they come back in creation order after "default"; the
    // indexes below rely on that.
    make_raw_database(settings.local.depot.rocksdb, {"mvl.column.blob", "Unknown"});
    ASSERT_TRUE(store.listed_family_descriptors(descriptors).ok());
    // The vector still held one entry from the first call. Three, not four, shows that the method
    // clears it before filling.
    ASSERT_EQ(descriptors.size(), 3u);
    EXPECT_EQ(descriptors[1].name, "mvl.column.blob");
    EXPECT_EQ(descriptors[1].options.compression, rocksdb::kLZ4Compression);
    EXPECT_NE(descriptors[1].options.prefix_extractor, nullptr);
    EXPECT_EQ(descriptors[2].name, "Unknown");
    // An unknown family gets no prefix extractor but still gets a descriptor, as a writing open
    // needs one for it.
    EXPECT_EQ(descriptors[2].options.prefix_extractor, nullptr);

    EXPECT_FALSE(store.write_options().sync);
    EXPECT_FALSE(store.write_options().disableWAL);
    // Changed only after the default checks, because `store` points to these same settings and
    // would report the new values as well.
    settings.local.depot.rocksdb.sync_every_write = true;
    settings.local.depot.rocksdb.disable_wal = true;
    rocksdb_store strict("data", settings.local.logger.log_directory, settings.local.depot.rocksdb);
    EXPECT_TRUE(strict.write_options().sync);
    EXPECT_TRUE(strict.write_options().disableWAL);
}

TEST(RocksdbStore, ReadOnlyOpenFailsAtTheMissingFamily) {
    mvl::testing::temp_directory dir;
    config::node_configuration settings = small_store_settings(dir.path());
    // Holds "default" and meta only. Going through the slots in order, the open passes these two
    // and meets alias as the first gap, which a read-only database cannot fill.
    make_raw_database(settings.local.depot.rocksdb, {"mvl.column.meta"});
    settings.local.depot.rocksdb.read_only = true;
    settings.local.depot.rocksdb.create_if_missing = false;
    log_recorder recorder;
    rocksdb_store store("data", settings.local.logger.log_directory, settings.local.depot.rocksdb);
    const auto ec = store.start();
    EXPECT_EQ(ec, make_error(persistence_error::not_supported)) << ec.message();
    // Only the start of the line is compared, since the rest is RocksDB's own status text.
    EXPECT_TRUE(logged_containing("cannot create column mvl.column.alias: "));
    EXPECT_FALSE(store.started());
    EXPECT_EQ(store.db(), nullptr);  // the failed open closed again
}

// A family missing from an existing database is created by a writing open, with a warning
// naming it; a new database creates its families without a word.
TEST(RocksdbStore, WritingOpenNamesTheFamiliesItRecreates) {
    mvl::testing::temp_directory dir;
    const config::node_configuration settings = small_store_settings(dir.path());
    {
        // The recorder ends with this block, so the check that a new database causes no warning is
        // kept apart from the reopen below.
        log_recorder recorder;
        rocksdb_store created("data", settings.local.logger.log_directory, settings.local.depot.rocksdb);
        ASSERT_FALSE(created.start());
        EXPECT_FALSE(logged_containing("re-creating the missing column family"));
    }
    {
        config::rocksdb raw_settings = settings.local.depot.rocksdb;
        rocksdb_store store("drop", {}, raw_settings);
        ASSERT_FALSE(store.start());
        // Dropping through the store leaves its handle in place; the end of the block closes the
        // store, which gives the handle back and frees the directory for the reopen.
        ASSERT_TRUE(store.db()->DropColumnFamily(store.family(column_family::blob)).ok());
    }
    log_recorder recorder;
    rocksdb_store reopened("data", settings.local.logger.log_directory, settings.local.depot.rocksdb);
    ASSERT_FALSE(reopened.start());
    const std::string db = database_directory(settings.local.depot.rocksdb).string();
    EXPECT_TRUE(
        logged(log_level::warning, "re-creating the missing column family 'mvl.column.blob' in " + db));
    const auto& lines = log_recorder::lines();
    // Exactly one warning: the families that are still there must not be named.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const auto& l) {
                                return l.second.find("re-creating the missing column family") !=
                                       std::string::npos;
                            }),
              1);
}

// Each row breaks one setting and names the error that `start` must return. The lambdas capture
// nothing, which lets them convert to the plain function pointer in `row`.
TEST(RocksdbStore, ConfigurationFailuresBeforeAnyDirectory) {
    struct row {
        const char* name;
        void (*change)(config::rocksdb&);
        boost::system::error_code expected;
        const char* line;  // null: only the service protocol reports it
    };
    // For the first row, `parse_compaction_style` throws and nothing in the store catches it, so
    // the exception comes out of `start` as `interrupted`. The other rows fail with an error code
    // and a log line of their own.
    const row rows[] = {
        {"compaction in other case", [](config::rocksdb& s) { s.compaction = "Leveled"; },
         boost::system::errc::make_error_code(boost::system::errc::interrupted), nullptr},
        {"unknown provider", [](config::rocksdb& s) { s.cloud.provider = "gcp"; },
         boost::system::errc::make_error_code(boost::system::errc::invalid_argument),
         "AWS is currently the only supported cloud provided, provider specified: gcp"},
        {"cloud without back end", [](config::rocksdb& s) { s.cloud.provider = "aws"; },
         make_error(persistence_error::not_supported),
         "cannot connect to aws region us-east-1 - source bucket mvl.db.test.bucket - destination bucket "
         "mvl.db.test.bucket - bucket path "},
        {"bad db option string", [](config::rocksdb& s) { s.additional_options = "no_such_option=1"; },
         boost::system::errc::make_error_code(boost::system::errc::invalid_argument),
         "invalid RocksDB option string for db (no_such_option=1): "},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh directory for each row, so that the final check cannot be upset by what an
        // earlier row left behind.
        mvl::testing::temp_directory dir;
        config::node_configuration settings = small_store_settings(dir.path());
        r.change(settings.local.depot.rocksdb);
        log_recorder recorder;
        rocksdb_store store("data", settings.local.logger.log_directory, settings.local.depot.rocksdb);
        EXPECT_EQ(store.start(), r.expected);
        if (r.line) {
            EXPECT_TRUE(logged_containing(r.line));
        }
        // Configuration errors must show up before `create_store_directories` runs. This fails if
        // building the options is moved behind the creation of the directories.
        EXPECT_FALSE(std::filesystem::exists(settings.local.depot.rocksdb.root));
    }
}

TEST(RocksdbStore, CloudFailureCarriesTheBackEndText) {
    mvl::testing::temp_directory dir;
    config::node_configuration settings = small_store_settings(dir.path());
    settings.local.depot.rocksdb.cloud.provider = "aws";
    log_recorder recorder;
    rocksdb_store store("data", settings.local.logger.log_directory, settings.local.depot.rocksdb);
    EXPECT_EQ(store.start(), make_error(persistence_error::not_supported));
    // The table above checks only the beginning of the connection message; this checks that the
    // status text of the back end reaches the log too.
    EXPECT_TRUE(logged_containing("RocksDB Cloud not compiled with AWS support"));
}

TEST(RocksdbStore, SecondCloseOnlyLogs) {
    mvl::testing::temp_directory dir;
    const config::node_configuration settings = small_store_settings(dir.path());
    rocksdb_store store("data", settings.local.logger.log_directory, settings.local.depot.rocksdb);
    log_recorder recorder;
    // Calls the free function directly, past the service's own start and stop handling, on a store
    // that was never opened. There are no handles to flush, so each call leaves just two lines.
    close_rocksdb(store);
    close_rocksdb(store);
    // Two calls with two lines each make four; entries 2 and 3 therefore belong to the second
    // close. Checked before the destructor can add more.
    ASSERT_EQ(log_recorder::lines().size(), 4u);
    EXPECT_EQ(log_recorder::lines()[2].second, "shutdown in progress flushing data to disk");
    EXPECT_EQ(log_recorder::lines()[3].second, "database flushed and closed");
}

TEST(RocksdbStore, PersistentCacheIsReportedAndTheOpenGoesOn) {
    mvl::testing::temp_directory dir;
    config::node_configuration settings = small_store_settings(dir.path());
    auto& db = settings.local.depot.rocksdb;
    db.persistent_cache_path = dir.path() / "pcache";
    // The shift gives 67108864 bytes, that is 64 MiB; the expected message formats the same value
    // through `size_text`.
    db.persistent_cache_size = 64 << 20;
    log_recorder recorder;
    rocksdb_store store("data", settings.local.logger.log_directory, db);
    // A persistent cache that cannot be had is logged as an error but does not fail the start.
    ASSERT_FALSE(store.start());
    EXPECT_TRUE(logged_containing("could not create a persistent cache in " +
                                  db.persistent_cache_path.string() +
                                  " (requested size: " + size_text(64 << 20) + "): "));
    // Null here means that the family options were built without a persistent cache, as `caches()`
    // is what the descriptors receive.
    EXPECT_EQ(store.caches().persistent_cache, nullptr);
    EXPECT_TRUE(logged(log_level::info, "successfully opened RocksDB"));
}

TEST(RocksdbStore, BlockCacheDisabled) {
    mvl::testing::temp_directory dir;
    config::node_configuration settings = small_store_settings(dir.path());
    // Zero leaves the store's block cache null, and the table options turn that into
    // `no_block_cache`.
    settings.local.depot.rocksdb.data_cache = 0;
    log_recorder recorder;
    rocksdb_store store("data", settings.local.logger.log_directory, settings.local.depot.rocksdb);
    ASSERT_FALSE(store.start());
    EXPECT_TRUE(logged(log_level::info, "RocksDB block cache disabled"));
    // `GetOptions` returns a temporary copy, but the table factory in it is shared with the open
    // database, so the pointer stays valid while the store is open.
    const auto* table = store.db()
                            ->GetOptions(store.family(column_family::blob))
                            .table_factory->GetOptions<rocksdb::BlockBasedTableOptions>();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->no_block_cache);
}

}  // namespace
}  // namespace mvl::persistence
