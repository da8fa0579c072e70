/*
 * Calls analyze, compact and repair in this process on temporary databases and judges them by
 * their return value and by the captured log. A test fills an options record, starts the capture,
 * runs an operation and looks up its lines; a lookup gives a line's position, or a negative number
 * when there is none. Where one test runs several operations, the log is cleared between them if
 * an old line could satisfy a later check.
 */
#include "tools/storage/maintenance.h"

#include <gtest/gtest.h>

#include "persistence/rocksdb_store.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/util/format_scaled.h"
#include "tests/support/temp_directory.h"
#include "tools/storage/damage_testing.h"
#include "tools/storage/storage_tool_testing.h"

namespace mvl::dbtool {
namespace {

using mvl::log::level;
using testing::captured_log;
using testing::fixture_database;

// Sets the path alone. The record starts out read-only, so a test that compacts or repairs has to
// clear that flag itself.
void use_database(options& record, const std::filesystem::path& root) {
    record.database = root.string();
}

TEST(Analyze, ReportsTheEntryCountAndTheTableFilesAfterTheStop) {
    const fixture_database db(5);
    options record;
    use_database(record, db.root());
    captured_log log;
    EXPECT_EQ(analyze(record), 0);
    // Analyze stops the service before it logs the figures, so the stop line has to come first,
    // then the count, then the capacity.
    const long stopped = log.find(level::info, "key value persistence service stopped");
    const long entries = log.find(level::info, "entries count: ");
    const long capacity = log.find(level::info, "capacity: ");
    ASSERT_GE(stopped, 0);
    EXPECT_LT(stopped, entries);
    EXPECT_LT(entries, capacity);
    EXPECT_EQ(log.lines()[entries].second, "entries count: 5");
    // "capacity: " is 10 characters long, so the rest of the line is the number.
    EXPECT_GT(std::stoull(log.lines()[capacity].second.substr(10)), 0u);
    EXPECT_GE(log.find(level::warning, "auto-compaction disabled"), 0);
    EXPECT_LT(log.find(level::warning, "paranoid checks disabled"), 0);
}

TEST(Analyze, OpensReadOnlyAndHonoursParanoidChecks) {
    const fixture_database db(2);
    // A writer holds the database: only a read-only open gets past its lock.
    const config::node_configuration settings = db.settings();
    // Stays open to the end of the test, so the later writing open meets the same lock.
    persistence::rocksdb_store writer("writer", {}, settings.local.depot.rocksdb);
    ASSERT_FALSE(writer.start());
    options record;
    use_database(record, db.root());
    record.paranoid_checks = false;
    captured_log log;
    EXPECT_EQ(analyze(record), 0);
    EXPECT_GE(log.find(level::warning, "paranoid checks disabled"), 0);
    EXPECT_GE(log.find(level::info, "entries count: 2"), 0);

    // Only the flag changes: the database that analyze just read now gives an input or output
    // error, because a writing open needs the lock.
    record.read_only = false;
    const int compacted = compact(record);
    EXPECT_EQ(compacted, static_cast<int>(persistence::persistence_error::io_error));
    EXPECT_GE(log.find(level::error, "cannot open the database in " + record.database + " : "), 0);
}

TEST(Maintenance, NoDatabaseIsNeverCreated) {
    mvl::testing::temp_directory empty;
    options record;
    use_database(record, empty.path() / "node");
    captured_log log;
    // The same missing path gives two errors: a read-only open reports io_error, a writing one
    // invalid_argument. Repair returns at once on the latter, before RocksDB's repair could create
    // anything.
    const int invalid = static_cast<int>(persistence::persistence_error::invalid_argument);
    EXPECT_EQ(analyze(record), static_cast<int>(persistence::persistence_error::io_error));
    EXPECT_GE(log.find(level::error, "could not open the database in " + record.database + " : "), 0);
    record.read_only = false;
    EXPECT_EQ(compact(record), invalid);
    EXPECT_GE(log.find(level::error, "cannot open the database in " + record.database + " : "), 0);
    log.clear();
    EXPECT_EQ(repair(record), persistence::make_error(persistence::persistence_error::invalid_argument));
    EXPECT_GE(log.find(level::error, "cannot open the database in " + record.database + ": "), 0);
    // CURRENT names the manifest in use; without it there is no RocksDB database in the directory.
    EXPECT_FALSE(std::filesystem::exists(empty.path() / "node" / "db" / "CURRENT"));
}

TEST(Maintenance, CompactKeepsEveryKey) {
    const fixture_database db(4);
    options record;
    use_database(record, db.root());
    record.read_only = false;
    captured_log log;
    EXPECT_EQ(compact(record), 0);
    EXPECT_GE(log.find(level::info, "compacting database in " + record.database), 0);
    EXPECT_GE(log.find(level::info, "complete database compaction took "), 0);
    // Back to read-only for the count, which must still be the 4 entries written at the start.
    record.read_only = true;
    log.clear();
    EXPECT_EQ(analyze(record), 0);
    EXPECT_GE(log.find(level::info, "entries count: 4"), 0);
}

TEST(Repair, ADatabaseThatOpensIsLeftAlone) {
    const fixture_database db(1);
    options record;
    use_database(record, db.root());
    record.read_only = false;
    captured_log log;
    EXPECT_FALSE(repair(record));
    const std::vector<std::string> lines = log.texts();
    // Finds the first line that starts with the prefix, whatever its level, and gives -1 when
    // there is none.
    const auto at = [&](const std::string& prefix) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0) return static_cast<long>(i);
        return -1L;
    };
    const long first = at("-----------------------------");
    ASSERT_GE(first, 0);
    EXPECT_EQ(lines[first + 1], "repairing database in " + record.database);
    // With the separator at 0 and the announcement at 1, the time can come at 2 at the earliest.
    EXPECT_GT(at("processing took "), 1);
    EXPECT_EQ(lines[at("processing took ") + 1], "-----------------------------");
    EXPECT_EQ(lines[at("processing took ")].back(), 's');
    EXPECT_LT(log.find(level::error, "cannot open the database"), 0);
}

TEST(Repair, ADamagedManifestPointerIsRepaired) {
    const fixture_database db(3);
    // A missing CURRENT is "invalid argument" when databases are never created, which is not
    // repaired; an unreadable one is corruption.
    mvl::testing::write_file(db.db_directory() / "CURRENT", "MANIFEST-");
    options record;
    use_database(record, db.root());
    record.read_only = false;
    captured_log log;
    EXPECT_FALSE(repair(record));
    // Shows that the first open failed, so the success above came from the repair and not from the
    // early return for a sound database.
    EXPECT_GE(log.find(level::error, "cannot open the database in " + record.database + ": "), 0);
    EXPECT_TRUE(std::filesystem::exists(db.db_directory() / "CURRENT"));
    // The repair keeps the families that hold data; a writing open brings back the empty ones.
    EXPECT_EQ(compact(record), 0);
    record.read_only = true;
    log.clear();
    EXPECT_EQ(analyze(record), 0);
    EXPECT_GE(log.find(level::info, "entries count: 3"), 0);
}

// A table file of the meta family cut short: the repair names every file it moved aside with
// its size, fails because keys were lost, and leaves a database that every read-only operation
// opens again.
TEST(Repair, SetAsideFilesAreNamedAndTheFamiliesComeBack) {
    const fixture_database db(3);
    const std::vector<std::filesystem::path> meta =
        testing::table_files(db.root(), persistence::column_family::meta);
    // All three entries sit in this one file, so losing it has to bring the count down to 0
    // further on.
    ASSERT_EQ(meta.size(), 1u);
    testing::cut_in_half(meta[0]);
    // Read after the cut and before the repair moves the file, since the log gives the size of the
    // file as it was set aside.
    const std::uintmax_t cut = std::filesystem::file_size(meta[0]);
    options record;
    use_database(record, db.root());
    record.read_only = false;
    captured_log log;
    EXPECT_EQ(repair(record), persistence::make_error(persistence::persistence_error::corrupted));
    const std::string lost = (db.db_directory() / "lost" / meta[0].filename()).string();
    EXPECT_GE(log.find(level::warning,
                       "repair set aside " + lost + " (" + util::format_scaled(cut, 1024.0, "B") + ")"),
              0);
    EXPECT_TRUE(std::filesystem::exists(lost));
    // Comes from the read-write open at the end of the repair, which restores the family that lost
    // its only table file.
    EXPECT_GE(log.find(level::warning, "re-creating the missing column family 'mvl.column.meta' in "), 0);
    EXPECT_GE(log.find(level::error,
                       "the repair of the database in " + record.database + " set aside damaged table files"),
              0);

    record.read_only = true;
    log.clear();
    EXPECT_EQ(analyze(record), 0);
    EXPECT_GE(log.find(level::info, "entries count: 0"), 0);
    EXPECT_LT(log.find(level::panic, "cannot create column "), 0);

    // A second repair finds a sound database and says nothing more.
    record.read_only = false;
    log.clear();
    // The database now opens and reads back, so the repair returns before it lists the "lost"
    // directory; the file still lying there is not reported again.
    EXPECT_FALSE(repair(record));
    EXPECT_LT(log.find(level::warning, "repair set aside "), 0);
}

// Damaged blocks in a database that still opens: analyze and compact fail naming the file.
TEST(Maintenance, DamagedBlocksFailAnalyzeAndCompact) {
    testing::shard_database db;
    testing::write_sound_shards(db);
    const std::filesystem::path blob =
        testing::table_files(db.root(), persistence::column_family::blob).at(0);
    // Done after the shards are written and leaves the file's length alone, so the database opens
    // and the damage shows only when blocks are read.
    testing::flip_bytes(blob);
    options record;
    use_database(record, db.root());
    captured_log log;
    const int corrupted = static_cast<int>(persistence::persistence_error::corrupted);
    EXPECT_EQ(analyze(record), corrupted);
    long at =
        log.find(level::error, "the database in " + (std::filesystem::path(record.database) / "db").string() +
                                   " is damaged: Corruption: ");
    ASSERT_GE(at, 0);
    EXPECT_NE(log.lines()[at].second.find(blob.string()), std::string::npos);
    // Analyze verifies the checksums before it asks for statistics, so no count is logged for a
    // damaged database.
    EXPECT_LT(log.find(level::info, "entries count: "), 0);

    record.read_only = false;
    log.clear();
    // Compaction has no separate check before it: it meets the damage while reading the blob
    // family's blocks, and the message names both the family and the file.
    EXPECT_EQ(compact(record), corrupted);
    at = log.find(level::error, "compaction of column 'mvl.column.blob' failed: Corruption: ");
    ASSERT_GE(at, 0);
    EXPECT_NE(log.lines()[at].second.find(blob.string()), std::string::npos);
}

}  // namespace
}  // namespace mvl::dbtool
