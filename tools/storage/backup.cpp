#include "tools/storage/backup.h"

#include <fmt/format.h>
#include <rocksdb/db.h>
#include <rocksdb/env.h>

#include <cstdio>
#include <filesystem>
#include <locale>
#include <memory>
#include <vector>

#include "persistence/rocksdb_options.h"
#include "persistence/rocksdb_store.h"
#include "runtime/format_scaled.h"
#include "runtime/log.h"
#include "tools/storage/storage_settings.h"
#include "tools/storage/utc_time_text.h"

namespace mvl::dbtool {

using mvl::log::level;

namespace {

int status_code(const rocksdb::Status& status) noexcept {
    return static_cast<int>(status.code());
}

void print_progress() {
    std::fputs(".", stdout);
    std::fflush(stdout);
}

// The database and its family handles as backup opens them; closes on every path.
struct open_database {
    std::unique_ptr<rocksdb::DB> db;
    std::vector<rocksdb::ColumnFamilyHandle*> handles;

    ~open_database() { close(); }
    void close() {
        for (rocksdb::ColumnFamilyHandle* handle : handles) (void)db->DestroyColumnFamilyHandle(handle);
        handles.clear();
        if (db) (void)db->Close();
        db.reset();
    }
};

// Holds the lock file of a database directory for as long as it lives, so that no node or tool
// opens the database while a restore replaces its files. A directory that does not exist yet
// has nothing to protect.
class database_lock {
public:
    rocksdb::Status acquire(const std::filesystem::path& directory) {
        std::error_code ec;
        if (!std::filesystem::is_directory(directory, ec)) return rocksdb::Status::OK();
        return env_->LockFile((directory / "LOCK").string(), &lock_);
    }
    ~database_lock() {
        if (lock_ != nullptr) (void)env_->UnlockFile(lock_);
    }

private:
    rocksdb::Env* env_ = rocksdb::Env::Default();
    rocksdb::FileLock* lock_ = nullptr;
};

// The backup engine writes and reads its metadata through C++ streams, which follow the global
// locale: under the program's locale a backup's numbers would carry digit grouping and the
// backup would no longer load. The classic locale rules while an engine is in use.
class classic_stream_locale {
public:
    classic_stream_locale() : previous_(std::locale::global(std::locale::classic())) {}
    ~classic_stream_locale() { std::locale::global(previous_); }
    classic_stream_locale(const classic_stream_locale&) = delete;
    classic_stream_locale& operator=(const classic_stream_locale&) = delete;

private:
    std::locale previous_;
};

}  // namespace

rocksdb::BackupEngineOptions backup_engine_options(const options& record) {
    rocksdb::BackupEngineOptions engine(record.backup_directory);
    engine.share_table_files = true;
    engine.share_files_with_checksum = true;
    return engine;
}

namespace {

// The read-only engine of the backup directory, or null and the status of the failed open.
std::pair<std::unique_ptr<rocksdb::BackupEngineReadOnly>, rocksdb::Status> open_read_only(
    const options& record) {
    rocksdb::BackupEngineReadOnly* raw = nullptr;
    const rocksdb::Status s =
        rocksdb::BackupEngineReadOnly::Open(backup_engine_options(record), rocksdb::Env::Default(), &raw);
    return {std::unique_ptr<rocksdb::BackupEngineReadOnly>(s.ok() ? raw : nullptr), s};
}

}  // namespace

int backup(const options& record) {
    const classic_stream_locale classic;
    std::fputs("\n", stdout);
    const config::node_configuration settings = make_storage_settings(record);
    const config::rocksdb& db_settings = settings.local.depot.rocksdb;
    const persistence::rocksdb_store store("backup_db", "log", db_settings);

    rocksdb::Options db_options;
    db_options.create_if_missing = false;
    db_options.paranoid_checks = true;
    db_options.allow_mmap_reads = false;
    db_options.use_direct_reads = false;
    db_options.wal_dir = persistence::wal_directory(db_settings).string();

    std::vector<rocksdb::ColumnFamilyDescriptor> descriptors;
    if (const rocksdb::Status s = store.listed_family_descriptors(descriptors); !s.ok()) {
        mvl::log::log(level::error, "cannot list columns: {}", s.ToString());
        return status_code(s);
    }

    open_database database;
    {
        rocksdb::DB* raw = nullptr;
        const rocksdb::Status s =
            rocksdb::DB::Open(db_options, persistence::database_directory(db_settings).string(), descriptors,
                              &database.handles, &raw);
        if (!s.ok()) {
            mvl::log::log(level::error, "cannot open the database in {} : {}", record.database, s.ToString());
            return status_code(s);
        }
        database.db.reset(raw);
    }

    rocksdb::BackupEngine* raw_engine = nullptr;
    if (const rocksdb::Status s =
            rocksdb::BackupEngine::Open(backup_engine_options(record), rocksdb::Env::Default(), &raw_engine);
        !s.ok()) {
        mvl::log::log(level::error, "cannot create a database backup in {} : {}", record.backup_directory,
                      s.ToString());
        return status_code(s);
    }
    const std::unique_ptr<rocksdb::BackupEngine> engine(raw_engine);

    mvl::log::log(level::info, "backing up {} into {}", record.database, record.backup_directory);
    rocksdb::CreateBackupOptions create;
    create.flush_before_backup = true;
    create.progress_callback = print_progress;
    const rocksdb::Status created =
        engine->CreateNewBackupWithMetadata(create, database.db.get(), backup_metadata);
    database.close();
    if (!created.ok()) {
        mvl::log::log(level::error, "backup failed: {}", created.ToString());
        return status_code(created);
    }

    mvl::log::log(level::info, "garbage collecting...");
    rocksdb::Status collected = engine->PurgeOldBackups(backups_kept);
    if (collected.ok()) collected = engine->GarbageCollect();
    if (!collected.ok()) {
        mvl::log::log(level::error, "garbage collection failed: {}", collected.ToString());
        return status_code(collected);
    }
    mvl::log::log(level::info, "backing up successful!");
    return 0;
}

int restore(const options& record) {
    const classic_stream_locale classic;
    std::fputs("\n", stdout);
    const auto [engine, opened] = open_read_only(record);
    if (!opened.ok()) {
        fmt::print(stderr, "cannot open database backup in {}: {}\n", record.backup_directory,
                   opened.ToString());
        return status_code(opened);
    }

    const config::node_configuration settings = make_storage_settings(record);
    const config::rocksdb& db_settings = settings.local.depot.rocksdb;
    const persistence::rocksdb_store store("restoredb", "log_dir", db_settings);
    const std::filesystem::path db_directory = persistence::database_directory(store.settings());

    mvl::log::log(level::info, "restoring database {} from {}", record.database, record.backup_directory);
    // RocksDB makes the last directory level only: a restore into a fresh root needs the rest.
    const std::filesystem::path wal = persistence::wal_directory(store.settings());
    std::error_code made;
    std::filesystem::create_directories(db_directory, made);
    std::filesystem::create_directories(wal, made);
    database_lock lock;
    if (const rocksdb::Status s = lock.acquire(db_directory); !s.ok()) {
        mvl::log::log(level::error, "cannot restore backup: the database in {} is in use: {}",
                      record.database, s.ToString());
        return status_code(s);
    }
    const rocksdb::Status restored = engine->RestoreDBFromLatestBackup(rocksdb::RestoreOptions(false),
                                                                       db_directory.string(), wal.string());
    if (!restored.ok()) {
        mvl::log::log(level::error, "cannot restore backup: {}", restored.ToString());
        return status_code(restored);
    }
    mvl::log::log(level::info, "restoration complete!");
    return 0;
}

int verify_backup(const options& record) {
    const classic_stream_locale classic;
    std::fputs("\n", stdout);
    const auto [engine, opened] = open_read_only(record);
    if (!opened.ok()) {
        mvl::log::log(level::error, "cannot open the database backup in {} : {}", record.backup_directory,
                      opened.ToString());
        return status_code(opened);
    }

    std::vector<rocksdb::BackupInfo> backups;
    engine->GetBackupInfo(&backups, false);
    mvl::log::log(level::info, "verifying {} backup(s) in {}", backups.size(), record.backup_directory);
    int first_failure = 0;
    for (const rocksdb::BackupInfo& info : backups) {
        // With checksums: this engine takes the expected file sizes from the files it finds when it
        // opens, so a size-only check cannot see a file cut short since the backup was made.
        const rocksdb::Status verified = engine->VerifyBackup(info.backup_id, true);
        mvl::log::log(level::info,
                      "\n      Backup ID: {}\n       Metadata: {}\n      Timestamp: {}\nNumber of files: {}\n"
                      "           Size: {}\n   Check result: {}\n",
                      info.backup_id, info.app_metadata, util::format_utc_time({info.timestamp, 0}),
                      info.number_files, util::format_scaled(info.size, 1024.0, "B"), verified.ToString());
        if (!verified.ok() && first_failure == 0) first_failure = status_code(verified);
    }
    return first_failure;
}

}  // namespace mvl::dbtool
