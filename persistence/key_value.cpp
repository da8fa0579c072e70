/*
 * Checks the depot settings, then drives the start and stop of the RocksDB-backed engine. Control
 * goes from run() through the settings rules, the settings report and the opening of store_ to the
 * schema and previous-run checks, and ends with new records written through recorder_. Startup and
 * shutdown times stored in the database link one process run to the next, so they must be read
 * before they are overwritten. Problems found after the open are logged and do not fail the start.
 */
#include "persistence/key_value.h"

#include <rocksdb/version.h>

#include <boost/system/errc.hpp>

#include "persistence/column_families.h"
#include "persistence/persistence_log.h"
#include "persistence/storage_text.h"
#include "persistence/store_access.h"
#include "runtime/platform/system_time.h"

namespace mvl::persistence {

namespace {

// Provider "none" skips all the other rules, including the region. A provider that is neither
// "none" nor "aws" needs only a region.
bool valid_cloud(const config::cloud& cloud) {
    if (cloud.provider == "none") return true;
    if (cloud.provider == "aws") {
        const config::aws& aws = cloud.aws;
        // Without instance authentication there must be exactly one source of credentials: both
        // keys when config_file is empty, neither key when it is set. A single key fails in both
        // cases.
        if (!aws.use_instance_auth) {
            const bool keys = !aws.access_key_id.empty() && !aws.secret_key.empty();
            const bool no_keys = aws.access_key_id.empty() && aws.secret_key.empty();
            if (!(aws.config_file.empty() ? keys : no_keys)) return false;
        }
        if (aws.transfer_manager_buffer_size < 1024 || aws.transfer_manager_threads < 1) return false;
    }
    return !cloud.bucket.region.empty();
}

}  // namespace

// Rules are tested in order and the first broken one returns false without saying which, so the
// caller can log only a general message.
bool valid_depot_settings(const config::node_configuration& settings) {
    const config::rocksdb& db = settings.local.depot.rocksdb;
    const config::async_ts& ts = settings.local.depot.async_ts;
    if (db.read_only && db.create_if_missing) return false;
    if (!valid_cloud(db.cloud)) return false;
    // The comparison is case-sensitive: "Universal" is rejected.
    if (db.compaction != "leveled" && db.compaction != "universal") return false;
    if (db.storage_warning_level < 50 || db.storage_warning_level > 100) return false;
    // Cache, WAL and thread minimums apply only when a root path is set; with an empty root even a
    // data_cache of 1 passes.
    if (!db.root.empty() && (db.data_cache < 4194304 || db.max_total_wal_size < 1048576 || db.threads < 1 ||
                             db.hi_threads < 1 || db.max_background_flushes < 1))
        return false;
    if (db.block_size < 512) return false;
    if (!db.persistent_cache_path.empty() && db.persistent_cache_size == 0) return false;
    if (ts.pipelines >= 1000) return false;
    if (ts.pipeline_buffer_size < 1000000 || ts.pipeline_queue_length < 100) return false;
    // The counts are compared as unsigned, so a negative flush deadline would wrap to a huge value
    // and fail the upper bound below.
    const std::uint64_t flush = ts.flush_deadline.count();
    const std::uint64_t cutoff = ts.old_cutoff.count();
    const std::uint64_t flush_old = ts.flush_old_deadline.count();
    if (flush < 1 || flush > 3600000) return false;
    // The cast back to signed makes a zero or negative cutoff switch the ordering rule off.
    // Otherwise flush <= cutoff <= flush_old must hold: a cutoff of 5000 with an old deadline of
    // 4500 is rejected.
    if (static_cast<std::int64_t>(cutoff) > 0 && (flush_old < flush || cutoff < flush || flush_old < cutoff))
        return false;
    return true;
}

// Only a pointer to the settings is kept, so the configuration must outlive the engine. recorder_
// is built on store_, which is why store_ has to be declared before it.
key_value::key_value(const config::node_configuration& settings)
    : service("key value persistence"),
      settings_(&settings),
      store_("data", settings.local.logger.log_directory, settings.local.depot.rocksdb),
      recorder_(settings.local.depot.rocksdb, store_) {}

// Stopping has to happen here, while store_ and recorder_ still exist; by the time the base class
// destructor runs, both members are gone.
key_value::~key_value() {
    stop();
}

void key_value::report_settings() const {
    const config::rocksdb& db = settings_->local.depot.rocksdb;
    if (db.max_bytes == 0)
        log(log_level::info, "database size is not limited on disk - block size is {}",
            size_text(db.block_size));
    else
        log(log_level::info, "database maximum size on disk is limited to {} - block size is {}",
            size_text(db.max_bytes), size_text(db.block_size));
    log(log_level::info, "rocksdb data cache is set to {} - table memory budget is {}",
        size_text(db.data_cache), size_text(db.table_mem_budget));
    // The first number is the sum of both pools: threads 2 and hi_threads 1 are logged as 3
    // threads (2 lo, 1 hi).
    log(log_level::info,
        "{} threads are dedicated to the persistence layer ({} lo, {} hi) - {} maximum background flushes",
        db.threads + db.hi_threads, db.threads, db.hi_threads, db.max_background_flushes);
    if (db.max_open_files >= 256)
        log(log_level::info, "max number of open files: {}", db.max_open_files);
    else
        log(log_level::warning,
            "the max number of open files is {} - this can have a negative performance impact. Please review "
            "your OS and "
            "ostrad configuration.",
            db.max_open_files);
    if (db.sync_every_write)
        log(log_level::warning, "performance: all writes will be synced - ensure this is intentional");
    if (db.disable_wal)
        log(log_level::warning, "reliability: write ahead log is disabled - ensure this is intentional");
}

// Must run before run() records the new startup time, or the comparison would use the current
// start instead of the previous one.
void key_value::report_previous_run() {
    std::int64_t startup = 0;
    if (recorder_.read_integer(startup_time_record, startup)) return;  // a new database
    std::int64_t shutdown = 0;
    // A failed read counts as 0, which selects the "no shutdown timestamp" message below when the
    // startup time is positive.
    if (recorder_.read_integer(shutdown_time_record, shutdown)) shutdown = 0;
    const std::string startup_text = iso_time_text(startup);
    const std::string shutdown_text = iso_time_text(shutdown);
    // Times are whole seconds, so a run that starts and stops within the same second gives equal
    // values and counts as graceful.
    if (startup <= shutdown)
        log(log_level::info, "previous startup time was {} and last shutdown time was {}", startup_text,
            shutdown_text);
    else if (shutdown == 0)
        log(log_level::error,
            "ungraceful shutdown detected - node was started at {} and no shutdown timestamp was found",
            startup_text);
    else
        log(log_level::error,
            "ungraceful shutdown detected - node was started at {} and last known graceful shutdown time is "
            "{}",
            startup_text, shutdown_text);
}

boost::system::error_code key_value::run() {
    if (!valid_depot_settings(*settings_)) {
        log(log_level::panic, "invalid depot configuration options");
        return boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
    }
    report_settings();

    const config::rocksdb& db = settings_->local.depot.rocksdb;
    if (auto ec = store_.start()) {
        log(log_level::panic, "cannot open database in {}: {}", db.root.string(), ec.message());
        return ec;
    }
    std::string root = db.root.string();
    // Only the copy used for the log line gets forward slashes; the configured path stays as it
    // was.
    for (char& c : root)
        if (c == '\\') c = '/';
    log(log_level::info, "RocksDB {}.{} (c) RocksDB authors layer initialized for {} entries {} large in {}",
        ROCKSDB_MAJOR, ROCKSDB_MINOR, estimate_entry_count(store_), size_text(store_.disk_usage()), root);

    std::uint32_t version = 0;
    bool recorded = false;
    // Three outcomes are kept apart: a read error, no record at all, and a version. None of them
    // stops the start.
    if (auto ec = read_schema_version(store_, version, recorded)) {
        log(log_level::error, "Could not read the schema version number, database may be corrupted: {}",
            ec.message());
    } else if (!recorded) {
        log(log_level::info, "no schema version number recorded");
    } else {
        log(log_level::info, "schema version number: {}", version);
        // Only older versions are warned about; a newer one gets just the info line.
        if (version < current_schema_version)
            log(log_level::warning, "opening old data schema v{} - behavior is now undefined", version);
    }

    report_previous_run();

    // Both writes may fail without failing the start, which is what lets a read-only database open
    // with warnings only.
    if (store_.db() != nullptr) {
        if (auto ec = recorder_.record_blob(persistence_info_record, persistence_info_text()))
            log(log_level::warning, "could not record persistence info: {}", ec.message());
        if (auto ec = recorder_.record_integer(startup_time_record, sys::system_time_seconds()))
            log(log_level::warning, "could not record startup time: {}", ec.message());
    }
    return {};
}

// The shutdown time has to be written before store_.stop() closes the database. It is the mark
// that the next report_previous_run() compares with the startup time, so leaving it out makes this
// run look ungraceful.
void key_value::shutdown() {
    if (store_.db() != nullptr)
        if (auto ec = recorder_.record_integer(shutdown_time_record, sys::system_time_seconds()))
            log(log_level::warning, "could not record shutdown time: {}", ec.message());
    store_.stop();
    log(log_level::debug, "RocksDB {}.{} (c) RocksDB authors layer uninitialized", ROCKSDB_MAJOR,
        ROCKSDB_MINOR);
}

}  // namespace mvl::persistence
