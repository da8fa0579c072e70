/*
 * Checks backup, verify_backup and restore end to end on RocksDB databases that the fixtures
 * create on disk. A test makes backups, damages or moves something where its case needs it, runs
 * the operation in question, and judges it by exit status, captured log lines and a fresh read of
 * the databases or the backup directory through RocksDB. Where a particular failure is expected
 * from an operation, the status is compared with RocksDB's own status code number. Log lines pile
 * up across the calls of one test, so the log is cleared before a step whose lines could be
 * mistaken for earlier ones.
 */
#include "tools/storage/backup.h"

#include <gtest/gtest.h>
#include <rocksdb/db.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>

#include "persistence/rocksdb_store.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/util/format_scaled.h"
#include "tools/storage/storage_tool_testing.h"
#include "tools/storage/utc_time_text.h"

namespace mvl::dbtool {
namespace {

using mvl::log::level;
using testing::captured_log;
using testing::fixture_database;

using stored_keys = std::map<std::pair<std::string, std::string>, std::string>;

// Every key and value of every family of the node database under `root`.
stored_keys read_all(const std::filesystem::path& root) {
    // Opening read-only and without create_if_missing keeps the check from changing the database
    // or making a missing one appear.
    config::rocksdb settings;
    settings.root = root;
    settings.read_only = true;
    settings.create_if_missing = false;
    persistence::rocksdb_store store("read", {}, settings);
    // start() returns an error that tests true on failure, so a database that does not open reads
    // as an empty map, the same as one without keys.
    if (store.start()) return {};
    stored_keys all;
    for (rocksdb::ColumnFamilyHandle* family : store.handles()) {
        // The iterator lives for one turn of the loop, because RocksDB needs it gone before the
        // database closes. The family name is part of the map key, so the same key in two families
        // stays two entries.
        std::unique_ptr<rocksdb::Iterator> it(store.db()->NewIterator(rocksdb::ReadOptions(), family));
        for (it->SeekToFirst(); it->Valid(); it->Next())
            all[{family->GetName(), it->key().ToString()}] = it->value().ToString();
    }
    return all;
}

// Asks RocksDB's read-only backup engine directly, so the answer does not depend on the operations
// under test. A directory that cannot be opened gives an empty list, just like one that holds no
// backups. The infos come in ascending backup id, which the tests rely on when they use front(),
// back() or an index.
std::vector<rocksdb::BackupInfo> backups_in(const std::filesystem::path& directory) {
    rocksdb::BackupEngineReadOnly* raw = nullptr;
    std::vector<rocksdb::BackupInfo> infos;
    if (!rocksdb::BackupEngineReadOnly::Open(rocksdb::BackupEngineOptions(directory.string()),
                                             rocksdb::Env::Default(), &raw)
             .ok())
        return infos;
    // Open hands ownership of the engine to the caller through the raw pointer; wrapping it here
    // frees it on return.
    std::unique_ptr<rocksdb::BackupEngineReadOnly> engine(raw);
    engine->GetBackupInfo(&infos);
    return infos;
}

// A backup directory that holds no backup yet: what a writing engine leaves when it opens.
void make_empty_backup_directory(const std::string& directory) {
    // ASSERT_TRUE needs a function returning void, and when it fails it leaves only this helper,
    // not the calling test.
    rocksdb::BackupEngine* raw = nullptr;
    ASSERT_TRUE(
        rocksdb::BackupEngine::Open(rocksdb::BackupEngineOptions(directory), rocksdb::Env::Default(), &raw)
            .ok());
    // Opening the engine has already laid out the directory, so it can be closed at once. The
    // operations then find zero backups there instead of failing to open it.
    delete raw;
}

// Gives each test its own populated database, options that pair it with a backup directory not yet
// created, and a log capture. Tests that need another target fill a separate options object and
// leave record_ as it is.
class BackupTest : public ::testing::Test {
protected:
    BackupTest() {
        record_.database = db_.root().string();
        record_.backup_directory = (db_.path() / "backups").string();
    }
    // Runs an operation with its standard output captured into out_.
    int run(int (*operation)(const options&), const options& record) {
        ::testing::internal::CaptureStdout();
        const int status = operation(record);
        // Text may still sit in the stdio buffer, so it is flushed before the capture ends and is
        // read.
        std::fflush(stdout);
        out_ = ::testing::internal::GetCapturedStdout();
        return status;
    }

    // Members are built in this order and destroyed in reverse, so the database directory exists
    // before record_ is filled in the constructor body and outlives the log capture.
    fixture_database db_{4, 200};
    options record_;
    captured_log log_;
    // Holds the output of the latest run() call; calling an operation directly leaves it
    // unchanged.
    std::string out_;
};

// The first backup is checked in detail, then 32 more are made to push the count one past the
// limit.
TEST_F(BackupTest, ThirtyThreeBackupsKeepTheThirtyTwoNewest) {
    EXPECT_EQ(run(backup, record_), 0);
    // Standard output gets a bare newline, while the messages go to the log.
    EXPECT_EQ(out_, "\n");
    EXPECT_GE(log_.find(level::info, "backing up " + record_.database + " into " + record_.backup_directory),
              0);
    // find gives the position of a line, or a negative number if there is none. The start line is
    // known to be present from the check above, so the two less-than checks prove both that the
    // later lines exist and that they come in this order.
    EXPECT_LT(log_.find(level::info, "backing up " + record_.database),
              log_.find(level::info, "garbage collecting..."));
    EXPECT_LT(log_.find(level::info, "garbage collecting..."),
              log_.find(level::info, "backing up successful!"));
    auto infos = backups_in(record_.backup_directory);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].app_metadata, "morvalen 2.0 backup");
    EXPECT_GT(infos[0].number_files, 0u);

    // The loop adds backups 2 to 33. ASSERT stops at the first failure, and the streamed index
    // tells which one it was.
    for (int i = 1; i < 33; ++i) ASSERT_EQ(backup(record_), 0) << i;
    infos = backups_in(record_.backup_directory);
    ASSERT_EQ(infos.size(), 32u);
    // Ids start at 1 and are not reused here: of 1 to 33 only id 1 is dropped, which leaves 2 to
    // 33, or 32 backups.
    EXPECT_EQ(infos.front().backup_id, 2u);
    EXPECT_EQ(infos.back().backup_id, 33u);
}

TEST_F(BackupTest, BackupNeedsADatabase) {
    options record;
    record.database = record_.database;
    record.backup_directory = record_.backup_directory;
    record.database = (db_.path() / "nowhere").string();
    // The missing database surfaces as RocksDB's I/O error, and the backup passes that code on as
    // its status.
    EXPECT_EQ(backup(record), static_cast<int>(rocksdb::Status::Code::kIOError));
    EXPECT_GE(log_.find(level::error, "cannot open the database in " + record.database + " : "), 0);
    // An empty list covers both a backup directory that was never made and one that holds no
    // backup.
    EXPECT_TRUE(backups_in(record.backup_directory).empty());
}

TEST_F(BackupTest, RestoreBringsBackEveryKey) {
    const stored_keys original = read_all(db_.root());
    // Checking the count against the fixture's totals makes sure the reference map is complete.
    // Without it, a failed read would give an empty map that an empty restore would match.
    ASSERT_EQ(original.size(),
              db_.totals().keys[1] + db_.totals().keys[2] + db_.totals().keys[3] + db_.totals().keys[4]);
    ASSERT_EQ(backup(record_), 0);

    options target;
    target.database = record_.database;
    target.backup_directory = record_.backup_directory;
    target.database = (db_.path() / "restored").string();
    // Drops the lines of the backup above, so the checks below see only what the restore logs.
    log_.clear();
    EXPECT_EQ(run(restore, target), 0);
    EXPECT_EQ(out_, "\n");
    EXPECT_GE(
        log_.find(level::info, "restoring database " + target.database + " from " + record_.backup_directory),
        0);
    EXPECT_GE(log_.find(level::info, "restoration complete!"), 0);
    // The maps are compared whole, so a missing key, an extra key, a changed value or a key in the
    // wrong family would each fail.
    EXPECT_EQ(read_all(target.database), original);

    // Over a database that is not open, the restore replaces it.
    fixture_database other(1, 10);
    options over;
    over.database = record_.database;
    over.backup_directory = record_.backup_directory;
    over.database = other.root().string();
    // Equality with the original map also shows that the target's former keys are gone: the
    // restore replaces the contents and does not merge them.
    EXPECT_EQ(restore(over), 0);
    EXPECT_EQ(read_all(other.root()), original);
}

TEST_F(BackupTest, RestoreRefusesADatabaseInUse) {
    ASSERT_EQ(backup(record_), 0);
    fixture_database other(1, 10);
    const stored_keys before = read_all(other.root());
    {
        const config::node_configuration settings = other.settings();
        // Starting the store makes this process the holder of the target database, as a running
        // node would be. The restore has to fail while it is alive.
        persistence::rocksdb_store running("node", {}, settings.local.depot.rocksdb);
        ASSERT_FALSE(running.start());
        options over;
        over.database = record_.database;
        over.backup_directory = record_.backup_directory;
        over.database = other.root().string();
        EXPECT_EQ(restore(over), static_cast<int>(rocksdb::Status::Code::kIOError));
        EXPECT_GE(log_.find(level::error,
                            "cannot restore backup: the database in " + over.database + " is in use: "),
                  0);
        // A negative position means the completion line was not logged. The log still holds the
        // lines of the earlier backup, but their success text is a different one.
        EXPECT_LT(log_.find(level::info, "restoration complete!"), 0);
    }
    // The store has been closed by the end of its scope; the refused restore must have left every
    // key and value as it was.
    EXPECT_EQ(read_all(other.root()), before);
}

TEST_F(BackupTest, RestoreFailures) {
    options empty;
    empty.database = record_.database;
    empty.backup_directory = record_.backup_directory;
    empty.backup_directory = (db_.path() / "no-backups").string();
    // This directory opens as a valid backup directory but has nothing to restore, so the failure
    // comes after the engine has opened.
    make_empty_backup_directory(empty.backup_directory);
    empty.database = (db_.path() / "restored").string();
    const int status = restore(empty);
    EXPECT_NE(status, 0);
    EXPECT_GE(log_.find(level::error, "cannot restore backup: "), 0);

    options unreadable;
    unreadable.database = empty.database;
    unreadable.backup_directory = (db_.path() / "a-file").string();
    // A plain file in place of the directory makes the open itself fail. That message goes to
    // standard error and not to the log, which is why both are looked at below.
    mvl::testing::write_file(unreadable.backup_directory, "not a directory");
    log_.clear();
    ::testing::internal::CaptureStderr();
    EXPECT_NE(restore(unreadable), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // rfind with start position 0 matches only at the beginning, so a result of 0 means the text
    // starts with this prefix.
    EXPECT_EQ(err.rfind("cannot open database backup in " + unreadable.backup_directory + ": ", 0), 0u)
        << err;
    EXPECT_EQ(err.back(), '\n');
    EXPECT_LT(log_.find(level::error, "cannot open database backup"), 0);
}

// The log block of each backup that verify-backup wrote.
std::vector<std::string> blocks(captured_log& log) {
    // Picks the texts by their opening newline and label, which leaves out the header and error
    // lines. The order of the log is kept, so entry i can be matched with the i-th backup.
    std::vector<std::string> out;
    for (const std::string& text : log.texts())
        if (text.rfind("\n      Backup ID: ", 0) == 0) out.push_back(text);
    return out;
}

TEST_F(BackupTest, VerifyReportsEveryBackup) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(backup(record_), 0);
    log_.clear();
    EXPECT_EQ(run(verify_backup, record_), 0);
    EXPECT_EQ(out_, "\n");
    EXPECT_GE(log_.find(level::info, "verifying 3 backup(s) in " + record_.backup_directory), 0);
    const auto reported = blocks(log_);
    ASSERT_EQ(reported.size(), 3u);
    const auto infos = backups_in(record_.backup_directory);
    for (std::size_t i = 0; i < 3; ++i) {
        // Nothing has been dropped after three backups, so entry i has id i + 1. The timestamp,
        // file count and size are taken from the engine's own infos, as they differ from run to
        // run.
        const std::string expected = fmt::format(
            "\n      Backup ID: {}\n       Metadata: morvalen 2.0 backup\n      Timestamp: {}\nNumber of "
            "files: {}\n"
            "           Size: {}\n   Check result: OK\n",
            i + 1, util::format_utc_time({infos[i].timestamp, 0}), infos[i].number_files,
            util::format_scaled(infos[i].size, 1024.0, "B"));
        EXPECT_EQ(reported[i], expected);
    }

    options empty;
    empty.database = record_.database;
    empty.backup_directory = record_.backup_directory;
    empty.backup_directory = (db_.path() / "empty").string();
    make_empty_backup_directory(empty.backup_directory);
    log_.clear();
    // Zero backups is a success: the header reports 0, no block is written and the status is 0.
    EXPECT_EQ(verify_backup(empty), 0);
    EXPECT_GE(log_.find(level::info, "verifying 0 backup(s) in " + empty.backup_directory), 0);
    EXPECT_TRUE(blocks(log_).empty());

    // A directory no engine has written to cannot be opened read-only.
    options bare;
    bare.backup_directory = (db_.path() / "bare").string();
    std::filesystem::create_directories(bare.backup_directory);
    // Unlike the empty backup directory above, this one lacks the layout an engine leaves, so the
    // read-only open reports NotFound.
    EXPECT_EQ(verify_backup(bare), static_cast<int>(rocksdb::Status::Code::kNotFound));
    EXPECT_GE(log_.find(level::error, "cannot open the database backup in " + bare.backup_directory + " : "),
              0);
}

TEST_F(BackupTest, BackupsIgnoreTheDigitGroupingOfTheGlobalLocale) {
    // Under this locale a default stream writes 1234567 as 1,234,567, which would spoil numbers
    // stored as text. Constructing the locale throws if the system does not have it installed.
    const std::locale previous = std::locale::global(std::locale("en_US.UTF-8"));
    const int made = backup(record_);
    const int verified = verify_backup(record_);
    // The statuses are kept and checked only after the old locale is back, so the checks and later
    // tests do not run under the changed one.
    std::locale::global(previous);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(verified, 0);
    EXPECT_EQ(std::locale().name(), previous.name());
    const auto infos = backups_in(record_.backup_directory);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].app_metadata, "morvalen 2.0 backup");
    EXPECT_EQ(blocks(log_).size(), 1u);
}

TEST_F(BackupTest, ATruncatedFileFailsTheCheck) {
    ASSERT_EQ(backup(record_), 0);
    ASSERT_EQ(backup(record_), 0);
    // Backups share their table files: cut the largest one short.
    std::filesystem::path largest;
    for (const auto& file : std::filesystem::recursive_directory_iterator(record_.backup_directory))
        if (file.path().extension() == ".sst" &&
            (largest.empty() || file.file_size() > std::filesystem::file_size(largest)))
            largest = file.path();
    // Without a table file the path would be empty and the resize below would throw, so the test
    // stops here instead.
    ASSERT_FALSE(largest.empty());
    std::filesystem::resize_file(largest, std::filesystem::file_size(largest) / 2);

    log_.clear();
    const int status = verify_backup(record_);
    const auto reported = blocks(log_);
    ASSERT_EQ(reported.size(), 2u);
    // One damaged file has to show in both reports, since both backups refer to it. The trailing
    // newline in the first search makes it match a complete OK result line.
    for (const std::string& block : reported) {
        EXPECT_EQ(block.find("Check result: OK\n"), std::string::npos) << block;
        EXPECT_NE(block.find("Check result: Corruption: "), std::string::npos) << block;
    }
    EXPECT_EQ(status, static_cast<int>(rocksdb::Status::Code::kCorruption));
}

// The restore works beside the database: while it copies, the database is whole and locked
// against any other process; a damaged backup leaves it as it was.
TEST_F(BackupTest, RestoreHoldsTheLockAndSwapsOnlyACheckedCopy) {
    ASSERT_EQ(backup(record_), 0);
    const stored_keys backed_up = read_all(db_.root());
    fixture_database other(1, 10);
    const stored_keys before = read_all(other.root());
    // If the two databases held the same keys, the later checks could not tell a swap from no
    // swap.
    ASSERT_NE(before, backed_up);
    options over;
    over.backup_directory = record_.backup_directory;
    over.database = other.root().string();

    // Starts at a value no exit status can have, so a hook that never runs, or a child ended by a
    // signal, fails the comparison below.
    int locked_out = -1;
    stored_keys during;
    EXPECT_EQ(restore(over,
                      [&] {
                          // The hook runs after the copy and before the swap, so the old contents
                          // must still be there. The read works despite the lock because read_all
                          // opens read-only.
                          during = read_all(other.root());
                          // A separate process tries to open the database for compaction. The path
                          // is quoted for the shell and the output discarded, as only the exit
                          // status matters.
                          const std::string command = std::string(KELVASH_PROGRAM) + " --database '" +
                                                      over.database + "' --compact >/dev/null 2>&1";
                          const int raw = std::system(command.c_str());
                          locked_out = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
                      }),
              0);
    EXPECT_EQ(during, before);
    EXPECT_EQ(locked_out, static_cast<int>(persistence::persistence_error::io_error));
    // The same path read as the old contents inside the hook and reads as the backup now, so the
    // swap took place after the hook returned.
    EXPECT_EQ(read_all(other.root()), backed_up);
    // Nothing of the work directories is left beside the database.
    for (const auto& item : std::filesystem::directory_iterator(other.root()))
        EXPECT_TRUE(item.path().filename() == "db" || item.path().filename() == "wal") << item.path();

    // A damaged copy: the restore fails before the swap and the database keeps every key.
    fixture_database third(2, 10);
    const stored_keys kept = read_all(third.root());
    // Taking one byte off each table file is enough for the copy to be rejected.
    for (const auto& file : std::filesystem::recursive_directory_iterator(record_.backup_directory))
        if (file.path().extension() == ".sst")
            std::filesystem::resize_file(file.path(), file.file_size() - 1);
    over.database = third.root().string();
    bool swapped = false;
    log_.clear();
    EXPECT_EQ(restore(over, [&] { swapped = true; }), static_cast<int>(rocksdb::Status::Code::kCorruption));
    // The hook was not reached, so the failure came before the point at which the swap could
    // start.
    EXPECT_FALSE(swapped);
    EXPECT_GE(log_.find(level::error, "cannot restore backup: Corruption: "), 0);
    EXPECT_EQ(read_all(third.root()), kept);
}

// Backups whose metadata the engine cannot load: verify-backup names them and fails, a backup
// leaves them alone, a restore does not fall back to an older backup behind them.
TEST_F(BackupTest, BackupsTheEngineSetAsideAreNamed) {
    ASSERT_EQ(backup(record_), 0);
    ASSERT_EQ(backup(record_), 0);
    const std::filesystem::path meta = std::filesystem::path(record_.backup_directory) / "meta";
    // One case: which backup's metadata is spoilt, and the status a restore should then give.
    struct row {
        std::string damaged;  // the metadata file overwritten
        int restore_status;
    };
    // Two backups exist, with ids 1 and 2. Spoiling 2 hits the newest, so the restore must fail;
    // spoiling 1 leaves the newest intact, so it succeeds.
    const row rows[] = {
        {"2", static_cast<int>(rocksdb::Status::Code::kCorruption)},
        {"1", 0},  // the newest is sound: restoring it loses nothing
    };
    for (const row& r : rows) {
        // The sound text is kept and written back at the end of the turn, so each row starts with
        // just one damaged backup.
        const std::string sound = mvl::testing::read_file(meta / r.damaged);
        mvl::testing::write_file(meta / r.damaged, "not\na backup\n");
        log_.clear();
        EXPECT_EQ(verify_backup(record_), static_cast<int>(rocksdb::Status::Code::kCorruption)) << r.damaged;
        EXPECT_GE(log_.find(level::info, "verifying 1 backup(s) in "), 0);
        const std::string named =
            "backup " + r.damaged + " cannot be read (" + (meta / r.damaged).string() + "): ";
        const long at = log_.find(level::error, named);
        // Must be an ASSERT, because the position is used as an index just below.
        ASSERT_GE(at, 0) << r.damaged;
        // The engine's own reason, not a stand-in text.
        EXPECT_EQ(log_.lines()[at].second.substr(named.size(), 12), "Corruption: ")
            << log_.lines()[at].second;

        log_.clear();
        // The backup fails while an unreadable one is present. The checks that follow show that
        // the damaged file is neither repaired nor deleted and that the count of readable backups
        // stays at 1.
        EXPECT_EQ(backup(record_), static_cast<int>(rocksdb::Status::Code::kCorruption));
        EXPECT_GE(log_.find(level::error, "cannot create a database backup in " + record_.backup_directory +
                                              " : backup " + r.damaged + " cannot be read ("),
                  0);
        EXPECT_EQ(mvl::testing::read_file(meta / r.damaged), "not\na backup\n");
        EXPECT_EQ(backups_in(record_.backup_directory).size(), 1u);

        options target;
        target.backup_directory = record_.backup_directory;
        // Each row restores into a directory of its own, restored2 and then restored1, so an
        // earlier result cannot influence a later one.
        target.database = (db_.path() / ("restored" + r.damaged)).string();
        EXPECT_EQ(restore(target), r.restore_status) << r.damaged;
        mvl::testing::write_file(meta / r.damaged, sound);
    }
}

// Zero seconds with zero nanoseconds reads as infinite, yet one nanosecond later is an ordinary
// time. Nanoseconds count forward even before 1970, so -1 s and 5 ns is 23.59.59.000000005 on the
// last day of 1969. They must lie within 0 to 999'999'999, and seconds beyond the calendar's range
// are invalid too.
TEST(UtcTimeText, Forms) {
    const std::pair<mvl::timespec, std::string> rows[] = {
        {{1'600'000'000, 0}, "2020.09.13-12.26.40.000000000 UTC"},
        {{0, 0}, "infinite"},
        {{0, 1}, "1970.01.01-00.00.00.000000001 UTC"},
        {{-1, 5}, "1969.12.31-23.59.59.000000005 UTC"},
        {{951'782'400, 999'999'999}, "2000.02.29-00.00.00.999999999 UTC"},
        {{1, -1}, "invalid time"},
        {{1, 1'000'000'000}, "invalid time"},
        {{INT64_MAX, 0}, "invalid time"},
    };
    for (const auto& [t, text] : rows) EXPECT_EQ(util::format_utc_time(t), text) << t.seconds;
}

}  // namespace
}  // namespace mvl::dbtool
