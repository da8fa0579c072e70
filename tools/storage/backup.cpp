#include "tools/storage/backup.h"

#include <fmt/format.h>
#include <rocksdb/db.h>
#include <rocksdb/env.h>

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <locale>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "persistence/rocksdb_options.h"
#include "persistence/rocksdb_store.h"
#include "runtime/log/log.h"
#include "runtime/util/format_scaled.h"
#include "runtime/util/message_print.h"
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

// Keeps why the engine dropped a backup from its listing: it says so only in its info log, as
// "Backup {id} corrupted -- {status}".
class engine_log : public rocksdb::Logger {
public:
    engine_log() : rocksdb::Logger(rocksdb::InfoLogLevel::INFO_LEVEL) {}
    using rocksdb::Logger::Logv;
    void Logv(const char* format, va_list ap) override {
        char line[1024];
        const int n = std::vsnprintf(line, sizeof line, format, ap);
        if (n <= 0) return;
        const std::string_view text(line,
                                    std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1));
        static constexpr std::string_view head = "Backup ", tail = " corrupted -- ";
        const std::size_t at = text.find(head), end = text.find(tail);
        if (at == std::string_view::npos || end == std::string_view::npos || end < at) return;
        const std::string_view id = text.substr(at + head.size(), end - at - head.size());
        std::lock_guard lock(mutex_);
        reasons_[std::string(id)] = std::string(text.substr(end + tail.size()));
    }
    std::string reason(std::string_view id) const {
        std::lock_guard lock(mutex_);
        const auto found = reasons_.find(std::string(id));
        return found != reasons_.end() ? found->second : std::string();
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> reasons_;
};

struct read_only_engine {
    std::shared_ptr<engine_log> log = std::make_shared<engine_log>();
    std::unique_ptr<rocksdb::BackupEngineReadOnly> engine;
    rocksdb::Status status;
};

// The read-only engine of the backup directory, or null and the status of the failed open.
read_only_engine open_read_only(const options& record) {
    read_only_engine out;
    rocksdb::BackupEngineOptions settings = backup_engine_options(record);
    settings.info_log = out.log.get();
    rocksdb::BackupEngineReadOnly* raw = nullptr;
    out.status = rocksdb::BackupEngineReadOnly::Open(settings, rocksdb::Env::Default(), &raw);
    if (out.status.ok()) out.engine.reset(raw);
    return out;
}

}  // namespace

std::vector<set_aside_backup> set_aside_backups(const std::filesystem::path& backup_directory,
                                                const std::vector<rocksdb::BackupInfo>& listed,
                                                const std::function<std::string(std::string_view)>& reason) {
    std::vector<set_aside_backup> out;
    std::error_code ec;
    for (const auto& file : std::filesystem::directory_iterator(backup_directory / "meta", ec)) {
        // Metadata files are named by the backup id; anything else (a backup being written,
        // ".N.tmp") is no backup yet.
        const std::string name = file.path().filename().string();
        rocksdb::BackupID id = 0;
        const auto [end, parsed] = std::from_chars(name.data(), name.data() + name.size(), id);
        if (parsed != std::errc() || end != name.data() + name.size()) continue;
        const bool known = std::any_of(listed.begin(), listed.end(), [id](const rocksdb::BackupInfo& info) {
            return info.backup_id == id;
        });
        if (known) continue;
        std::string why = reason ? reason(name) : std::string();
        if (why.empty()) why = "the backup engine could not load its metadata";
        out.push_back({id, file.path().string(), std::move(why)});
    }
    std::sort(out.begin(), out.end(),
              [](const set_aside_backup& a, const set_aside_backup& b) { return a.id < b.id; });
    return out;
}

namespace {

std::vector<set_aside_backup> set_aside_in(const read_only_engine& opened, const options& record,
                                           const std::vector<rocksdb::BackupInfo>& listed) {
    return set_aside_backups(record.backup_directory, listed,
                             [&opened](std::string_view id) { return opened.log->reason(id); });
}

// Restore takes the newest backup the engine lists: refuse when it is damaged, or when a newer
// one was set aside (the restore would silently bring back older data).
rocksdb::Status newest_backup_readable(const read_only_engine& opened, const options& record) {
    std::vector<rocksdb::BackupInfo> listed;
    opened.engine->GetBackupInfo(&listed, false);
    rocksdb::BackupID newest = 0;
    for (const rocksdb::BackupInfo& info : listed) newest = std::max(newest, info.backup_id);
    for (const set_aside_backup& aside : set_aside_in(opened, record, listed))
        if (aside.id > newest)
            return rocksdb::Status::Corruption(
                fmt::format("the newest backup {} ({}) cannot be read", aside.id, aside.metadata),
                aside.error);
    if (newest == 0) return rocksdb::Status::OK();  // the restore itself says there is none
    // The restore's own check does not name the file it found damaged; this one does.
    return opened.engine->VerifyBackup(newest, true);
}

}  // namespace

int backup(const options& record) {
    const classic_stream_locale classic;
    std::fputs("\n", stdout);
    const config::node_configuration settings = make_storage_settings(record);
    const config::rocksdb& db_settings = settings.local.depot.rocksdb;
    const persistence::rocksdb_store store("backup_db", "log", db_settings);

    // The database is only read: a path without one is reported before anything is created.
    if (const auto ec = persistence::check_database_present(db_settings)) {
        mvl::log::log(level::error, "cannot open the database in {} : {}", record.database, ec.message());
        return status_value(ec);
    }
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

    // The writing engine deletes the backups it cannot load when it collects garbage: a damaged
    // backup is left for the operator to look at, and nothing is added beside it.
    if (std::error_code ec;
        std::filesystem::is_directory(std::filesystem::path(record.backup_directory) / "meta", ec)) {
        const read_only_engine existing = open_read_only(record);
        if (existing.status.ok()) {
            std::vector<rocksdb::BackupInfo> listed;
            existing.engine->GetBackupInfo(&listed, false);
            const std::vector<set_aside_backup> damaged = set_aside_in(existing, record, listed);
            if (!damaged.empty()) {
                const set_aside_backup& first = damaged.front();
                mvl::log::log(level::error,
                              "cannot create a database backup in {} : backup {} cannot be read ({}): {}",
                              record.backup_directory, first.id, first.metadata, first.error);
                return static_cast<int>(rocksdb::Status::Code::kCorruption);
            }
        }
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
    // The engine copies files whole and checks only what it copied: a damaged block would be
    // backed up as it is. Every table file is read with its checksums first.
    if (const rocksdb::Status s = database.db->VerifyChecksum(); !s.ok()) {
        mvl::log::log(level::error, "backup failed: {}", s.ToString());
        return status_code(s);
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

namespace {

// `path` with `suffix` added to its last component: the siblings a restore works in.
std::filesystem::path sibling(const std::filesystem::path& path, std::string_view suffix) {
    std::filesystem::path out = path;
    out += std::string(suffix);
    return out;
}

rocksdb::Status filesystem_status(std::string_view step, const std::filesystem::path& path,
                                  const std::error_code& ec) {
    return rocksdb::Status::IOError(fmt::format("{} {}", step, path.string()), ec.message());
}

// Replaces `live` by `restored`; the replaced directory ends under `replaced`. On failure
// `live` is what it was.
rocksdb::Status swap_in(const std::filesystem::path& restored, const std::filesystem::path& live,
                        const std::filesystem::path& replaced) {
    std::error_code ec;
    std::filesystem::rename(live, replaced, ec);
    if (ec) return filesystem_status("cannot move aside", live, ec);
    std::filesystem::rename(restored, live, ec);
    if (!ec) return rocksdb::Status::OK();
    const rocksdb::Status failed = filesystem_status("cannot move in", restored, ec);
    std::filesystem::rename(replaced, live, ec);
    return failed;
}

}  // namespace

int restore(const options& record, const std::function<void()>& before_swap) {
    const classic_stream_locale classic;
    std::fputs("\n", stdout);
    const read_only_engine opened = open_read_only(record);
    if (!opened.status.ok()) {
        util::print_message(stderr, "cannot open database backup in {}: {}\n", record.backup_directory,
                            opened.status.ToString());
        return status_code(opened.status);
    }
    rocksdb::BackupEngineReadOnly* engine = opened.engine.get();

    const config::node_configuration settings = make_storage_settings(record);
    const config::rocksdb& db_settings = settings.local.depot.rocksdb;
    const persistence::rocksdb_store store("restoredb", "log_dir", db_settings);
    const std::filesystem::path db_directory = persistence::database_directory(store.settings());
    const std::filesystem::path wal = persistence::wal_directory(store.settings());
    const bool separate_wal = wal != db_directory;

    mvl::log::log(level::info, "restoring database {} from {}", record.database, record.backup_directory);
    if (const rocksdb::Status s = newest_backup_readable(opened, record); !s.ok()) {
        mvl::log::log(level::error, "cannot restore backup: {}", s.ToString());
        return status_code(s);
    }
    // The live database is never touched before the backup is known good: the backup is
    // restored beside it, and swapped in only once RocksDB copied and checked every file.
    // The database's own lock is held from before the copy to after the swap, so that no node
    // or tool opens it meanwhile; RocksDB's restore never sees that directory.
    std::error_code made;
    std::filesystem::create_directories(db_directory, made);
    if (made) {
        const rocksdb::Status s = filesystem_status("cannot create", db_directory, made);
        mvl::log::log(level::error, "cannot restore backup: {}", s.ToString());
        return status_code(s);
    }
    database_lock lock;
    if (const rocksdb::Status s = lock.acquire(db_directory); !s.ok()) {
        mvl::log::log(level::error, "cannot restore backup: the database in {} is in use: {}",
                      record.database, s.ToString());
        return status_code(s);
    }
    const std::filesystem::path staged_db = sibling(db_directory, ".restoring");
    const std::filesystem::path staged_wal = separate_wal ? sibling(wal, ".restoring") : staged_db;
    const std::filesystem::path replaced_db = sibling(db_directory, ".replaced");
    const std::filesystem::path replaced_wal = sibling(wal, ".replaced");
    const auto discard = [&](const std::filesystem::path& path) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    };
    // Left-overs of an interrupted restore are partial copies, never a live database.
    for (const auto& path : {staged_db, staged_wal, replaced_db, replaced_wal}) discard(path);
    std::filesystem::create_directories(staged_wal, made);

    const rocksdb::Status restored = engine->RestoreDBFromLatestBackup(
        rocksdb::RestoreOptions(false), staged_db.string(), staged_wal.string());
    if (!restored.ok()) {
        discard(staged_db);
        discard(staged_wal);
        mvl::log::log(level::error, "cannot restore backup: {}", restored.ToString());
        return status_code(restored);
    }
    if (before_swap) before_swap();

    rocksdb::Status swapped = swap_in(staged_db, db_directory, replaced_db);
    if (swapped.ok() && separate_wal) {
        std::error_code ec;
        if (!std::filesystem::exists(wal, ec)) std::filesystem::create_directories(wal, ec);
        swapped = swap_in(staged_wal, wal, replaced_wal);
        // The database and its log go together: put the old database back.
        if (!swapped.ok()) {
            std::filesystem::rename(db_directory, staged_db, ec);
            std::filesystem::rename(replaced_db, db_directory, ec);
        }
    }
    if (!swapped.ok()) {
        discard(staged_db);
        discard(staged_wal);
        mvl::log::log(level::error, "cannot restore backup: {}", swapped.ToString());
        return status_code(swapped);
    }
    discard(replaced_wal);
    discard(replaced_db);  // the lock's file goes with it; the lock is released below
    mvl::log::log(level::info, "restoration complete!");
    return 0;
}

int restore(const options& record) {
    return restore(record, {});
}

int verify_backup(const options& record) {
    const classic_stream_locale classic;
    std::fputs("\n", stdout);
    const read_only_engine opened = open_read_only(record);
    if (!opened.status.ok()) {
        mvl::log::log(level::error, "cannot open the database backup in {} : {}", record.backup_directory,
                      opened.status.ToString());
        return status_code(opened.status);
    }

    std::vector<rocksdb::BackupInfo> backups;
    opened.engine->GetBackupInfo(&backups, false);
    mvl::log::log(level::info, "verifying {} backup(s) in {}", backups.size(), record.backup_directory);
    int first_failure = 0;
    for (const rocksdb::BackupInfo& info : backups) {
        // With checksums: this engine takes the expected file sizes from the files it finds when it
        // opens, so a size-only check cannot see a file cut short since the backup was made.
        const rocksdb::Status verified = opened.engine->VerifyBackup(info.backup_id, true);
        mvl::log::log(level::info,
                      "\n      Backup ID: {}\n       Metadata: {}\n      Timestamp: {}\nNumber of files: {}\n"
                      "           Size: {}\n   Check result: {}\n",
                      info.backup_id, info.app_metadata, util::format_utc_time({info.timestamp, 0}),
                      info.number_files, util::format_scaled(info.size, 1024.0, "B"), verified.ToString());
        if (!verified.ok() && first_failure == 0) first_failure = status_code(verified);
    }
    // The engine leaves out the backups whose metadata it cannot load: they are damaged too.
    for (const set_aside_backup& aside : set_aside_in(opened, record, backups)) {
        mvl::log::log(level::error, "backup {} cannot be read ({}): {}", aside.id, aside.metadata,
                      aside.error);
        if (first_failure == 0) first_failure = static_cast<int>(rocksdb::Status::Code::kCorruption);
    }
    return first_failure;
}

}  // namespace mvl::dbtool
