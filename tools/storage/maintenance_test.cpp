#include "tools/storage/maintenance.h"

#include <gtest/gtest.h>

#include "persistence/rocksdb_store.h"
#include "runtime/errors/layer_categories.h"
#include "tests/support/temp_directory.h"
#include "tools/storage/storage_tool_testing.h"

namespace mvl::dbtool {
namespace {

using mvl::log::level;
using testing::captured_log;
using testing::fixture_database;

void use_database(options& record, const std::filesystem::path& root) {
    record.database = root.string();
}

TEST(Analyze, ReportsTheEntryCountAndTheTableFilesAfterTheStop) {
    const fixture_database db(5);
    options record;
    use_database(record, db.root());
    captured_log log;
    EXPECT_EQ(analyze(record), 0);
    const long stopped = log.find(level::info, "key value persistence service stopped");
    const long entries = log.find(level::info, "entries count: ");
    const long capacity = log.find(level::info, "capacity: ");
    ASSERT_GE(stopped, 0);
    EXPECT_LT(stopped, entries);
    EXPECT_LT(entries, capacity);
    EXPECT_EQ(log.lines()[entries].second, "entries count: 5");
    EXPECT_GT(std::stoull(log.lines()[capacity].second.substr(10)), 0u);
    EXPECT_GE(log.find(level::warning, "auto-compaction disabled"), 0);
    EXPECT_LT(log.find(level::warning, "paranoid checks disabled"), 0);
}

TEST(Analyze, OpensReadOnlyAndHonoursParanoidChecks) {
    const fixture_database db(2);
    // A writer holds the database: only a read-only open gets past its lock.
    const config::node_configuration settings = db.settings();
    persistence::rocksdb_store writer("writer", {}, settings.local.depot.rocksdb);
    ASSERT_FALSE(writer.start());
    options record;
    use_database(record, db.root());
    record.paranoid_checks = false;
    captured_log log;
    EXPECT_EQ(analyze(record), 0);
    EXPECT_GE(log.find(level::warning, "paranoid checks disabled"), 0);
    EXPECT_GE(log.find(level::info, "entries count: 2"), 0);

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
    const int invalid = static_cast<int>(persistence::persistence_error::invalid_argument);
    EXPECT_EQ(analyze(record), static_cast<int>(persistence::persistence_error::io_error));
    EXPECT_GE(log.find(level::error, "could not open the database in " + record.database + " : "), 0);
    record.read_only = false;
    EXPECT_EQ(compact(record), invalid);
    EXPECT_GE(log.find(level::error, "cannot open the database in " + record.database + " : "), 0);
    log.clear();
    EXPECT_EQ(repair(record), persistence::make_error(persistence::persistence_error::invalid_argument));
    EXPECT_GE(log.find(level::error, "cannot open the database in " + record.database + ": "), 0);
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
    const auto at = [&](const std::string& prefix) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0) return static_cast<long>(i);
        return -1L;
    };
    const long first = at("-----------------------------");
    ASSERT_GE(first, 0);
    EXPECT_EQ(lines[first + 1], "repairing database in " + record.database);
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
    EXPECT_GE(log.find(level::error, "cannot open the database in " + record.database + ": "), 0);
    EXPECT_TRUE(std::filesystem::exists(db.db_directory() / "CURRENT"));
    // The repair keeps the families that hold data; a writing open brings back the empty ones.
    EXPECT_EQ(compact(record), 0);
    record.read_only = true;
    log.clear();
    EXPECT_EQ(analyze(record), 0);
    EXPECT_GE(log.find(level::info, "entries count: 3"), 0);
}

}  // namespace
}  // namespace mvl::dbtool
