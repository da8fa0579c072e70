/*
 * Checks the settings derived from an options record, then runs the wrapper once with a failing
 * body and once with a database that does not exist. The wrapper's behaviour is read from its
 * return value, from the service's state and from the order of the captured log lines.
 */
#include "tools/storage/storage_settings.h"

#include <gtest/gtest.h>

#include "runtime/error_categories.h"
#include "tools/storage/tool_test_support.h"

namespace mvl::dbtool {
namespace {

using mvl::log::level;
using testing::captured_log;
using testing::fixture_database;

TEST(StorageSettings, TheToolsChangesToTheDefaults) {
    options record;
    record.database = "/data/node";
    record.paranoid_checks = false;
    const config::node_configuration settings = make_storage_settings(record);
    const config::rocksdb& db = settings.local.depot.rocksdb;
    EXPECT_EQ(db.root, std::filesystem::path("/data/node"));
    EXPECT_TRUE(db.read_only);
    EXPECT_FALSE(db.paranoid_checks);
    EXPECT_FALSE(db.create_if_missing);
    EXPECT_TRUE(db.disable_auto_compaction);
    // A default section with the five expected changes. Comparing whole sections also catches a
    // sixth field that changes by accident.
    config::rocksdb expected;
    expected.root = db.root;
    expected.read_only = true;
    expected.paranoid_checks = false;
    expected.create_if_missing = false;
    expected.disable_auto_compaction = true;
    EXPECT_EQ(db, expected);  // nothing else moves
    record.read_only = false;
    EXPECT_FALSE(make_storage_settings(record).local.depot.rocksdb.read_only);
}

TEST(StorageSettings, TheWrapperFramesTheBodyAndReportsItsFailure) {
    const fixture_database db(2);
    options record;
    record.database = db.root().string();
    const config::node_configuration settings = make_storage_settings(record);
    persistence::storage_service storage(settings);
    captured_log log;
    bool ran = false;
    // The body returns this error, so the test can follow one code through the return value and
    // into the final log line.
    const auto failure = persistence::make_error(persistence::persistence_error::corrupted);
    const auto result = run_with_storage(
        record, storage, "dumping",
        [&](const persistence::engine_ref& engine) {
            ran = true;
            EXPECT_FALSE(engine.empty());
            // The service must be running while the body runs and, as checked below, stopped by
            // the time the wrapper returns.
            EXPECT_TRUE(storage.started());
            return failure;
        },
        "could not dump shard: {}");
    EXPECT_TRUE(ran);
    EXPECT_EQ(result, failure);
    EXPECT_FALSE(storage.started());
    std::vector<std::string> framed;
    // Drops lines that mention the service or RocksDB, so that the wrapper's own lines stand next
    // to each other.
    for (const std::string& text : log.texts())
        if (text.find("service") == std::string::npos && text.find("RocksDB") == std::string::npos)
            framed.push_back(text);
    const auto at = std::find(framed.begin(), framed.end(), "-----------------------------");
    ASSERT_NE(at, framed.end());
    // Guards at[1] to at[3]: the first separator, the verb line, the time line and the second
    // separator.
    ASSERT_GE(framed.end() - at, 4);
    EXPECT_EQ(at[1], "dumping database in " + record.database);
    EXPECT_EQ(at[2].rfind("processing took ", 0), 0u);
    EXPECT_EQ(at[2].back(), 's');
    EXPECT_EQ(at[3], "-----------------------------");
    EXPECT_EQ(framed.back(), "could not dump shard: " + failure.message());

    options missing;
    missing.database = (db.path() / "nowhere").string();
    const config::node_configuration nowhere = make_storage_settings(missing);
    persistence::storage_service absent(nowhere);
    // Still true from the first run, so it has to be cleared before it can show that the second
    // body was not called.
    ran = false;
    log.clear();
    const auto refused = run_with_storage(
        missing, absent, "dumping",
        [&](const persistence::engine_ref&) {
            ran = true;
            return boost::system::error_code();
        },
        "could not dump shard: {}");
    EXPECT_TRUE(refused.failed());
    EXPECT_FALSE(ran);
    EXPECT_GE(log.find(level::error, "cannot open the database in " + missing.database + " : "), 0);
    // The start fails before the first separator is logged, so none may appear.
    EXPECT_LT(log.find(level::info, "-----------------------------"), 0);
}

}  // namespace
}  // namespace mvl::dbtool
