#include "tools/storage/maintenance.h"

#include <rocksdb/db.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "persistence/key_value.h"
#include "persistence/rocksdb_options.h"
#include "persistence/rocksdb_store.h"
#include "persistence/store_access.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"
#include "runtime/util/format_scaled.h"
#include "tools/storage/storage_settings.h"

namespace mvl::dbtool {

using mvl::log::level;

namespace {

// Starts the service, logging `failure` (the database and the error's message) when it does not.
boost::system::error_code start(persistence::key_value& service, const options& record,
                                fmt::string_view failure) {
    const boost::system::error_code ec = service.start();
    if (ec) mvl::log::log(level::error, failure, record.database, ec.message());
    return ec;
}

}  // namespace

int analyze(const options& record) {
    const config::node_configuration settings = make_storage_settings(record);
    persistence::key_value service(settings);
    if (const auto ec = start(service, record, "could not open the database in {} : {}"))
        return status_value(ec);
    // The counts come from the files' metadata: only a full read tells whether they can be read.
    if (const auto damaged = persistence::verify_checksums(service.store())) {
        service.stop();
        return status_value(damaged);
    }
    const persistence::statistics stats = persistence::get_statistics(service);
    service.stop();
    mvl::log::log(level::info, "entries count: {}", stats.entries);
    mvl::log::log(level::info, "capacity: {}", stats.capacity);
    return 0;
}

int compact(const options& record) {
    const config::node_configuration settings = make_storage_settings(record);
    persistence::key_value service(settings);
    if (const auto ec = start(service, record, "cannot open the database in {} : {}"))
        return status_value(ec);
    mvl::log::log(level::info, "compacting database in {}", record.database);
    const boost::system::error_code compacted = persistence::compact(service.store(), {});
    service.stop();
    return status_value(compacted);
}

namespace {

using file_sizes = std::map<std::filesystem::path, std::uintmax_t>;

// The files RocksDB's repair moved aside so far: those under "lost" of the database and WAL
// directories.
file_sizes set_aside_files(const config::rocksdb& settings) {
    file_sizes out;
    for (const std::filesystem::path& directory :
         {persistence::database_directory(settings), persistence::wal_directory(settings)}) {
        std::error_code ec;
        for (const auto& file : std::filesystem::recursive_directory_iterator(directory / "lost", ec))
            if (std::error_code size_error; file.is_regular_file(size_error))
                out.emplace(file.path(), file.file_size(size_error));
    }
    return out;
}

}  // namespace

boost::system::error_code repair(const options& record) {
    const auto start = std::chrono::system_clock::now();
    const config::node_configuration settings = make_storage_settings(record);
    const config::rocksdb& db_settings = settings.local.depot.rocksdb;
    persistence::key_value service(settings);
    log_separator();
    mvl::log::log(level::info, "{} database in {}", "repairing", record.database);
    const boost::system::error_code started = service.start();
    if (!started) {
        // A database that opens may still hold damaged blocks, which only a full read finds.
        if (!persistence::verify_checksums(service.store())) {
            log_processing_time(start);
            log_separator();
            service.stop();
            return {};
        }
        service.stop();
    } else {
        mvl::log::log(level::error, "cannot open the database in {}: {}", record.database, started.message());
        if (started == persistence::make_error(persistence::persistence_error::invalid_argument))
            return started;
    }

    const file_sizes before = set_aside_files(db_settings);
    if (const auto ec = persistence::repair(service.store())) {
        mvl::log::log(level::error, "cannot repair the database in {}: {}", record.database, ec.message());
        return ec;
    }
    bool lost_tables = false;
    for (const auto& [path, size] : set_aside_files(db_settings)) {
        if (before.count(path) != 0) continue;
        mvl::log::log(level::warning, "repair set aside {} ({})", path.string(),
                      util::format_scaled(size, 1024.0, "B"));
        if (path.extension() == ".sst") lost_tables = true;
    }
    // One read-write open brings back the families whose every file was set aside, so that the
    // read-only operations can open the database again.
    {
        persistence::key_value reopened(settings);
        if (const auto ec = reopened.start()) {
            mvl::log::log(level::error, "cannot open the database in {} after the repair: {}",
                          record.database, ec.message());
            return ec;
        }
        reopened.stop();
    }
    log_processing_time(start);
    log_separator();
    // The database opens again, but the keys of a table file set aside are gone.
    if (lost_tables) {
        mvl::log::log(level::error,
                      "the repair of the database in {} set aside damaged table files: their keys are lost",
                      record.database);
        return persistence::make_error(persistence::persistence_error::corrupted);
    }
    return {};
}

}  // namespace mvl::dbtool
