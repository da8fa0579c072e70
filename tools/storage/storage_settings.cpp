/*
 * Turns the parsed options into a storage configuration and runs an operation's body between
 * opening and stopping the storage. Errors travel as error codes: a failed start returns before
 * the body, and the body's own code is handed back after the stop.
 */
#include "tools/storage/storage_settings.h"

#include <chrono>

#include "runtime/log/log.h"

namespace mvl::dbtool {

using mvl::log::level;

config::node_configuration make_storage_settings(const options& record) {
    config::node_configuration settings;
    config::rocksdb& db = settings.local.depot.rocksdb;
    db.root = std::filesystem::path(record.database);
    db.read_only = record.read_only;
    db.paranoid_checks = record.paranoid_checks;
    db.create_if_missing = false;
    db.disable_auto_compaction = true;
    return settings;
}

int status_value(const boost::system::error_code& ec) noexcept {
    return ec.failed() ? ec.value() : 0;
}

void log_separator() {
    mvl::log::log(level::info, "-----------------------------");
}

void log_processing_time(std::chrono::system_clock::time_point start) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - start);
    // The cast drops the fraction: 1.9 seconds are logged as 1s.
    mvl::log::log(level::info, "processing took {}s", elapsed.count());
}

boost::system::error_code run_with_storage(
    const options& record, persistence::storage_service& storage, std::string_view verb,
    const std::function<boost::system::error_code(const persistence::engine_ref&)>& body,
    std::string_view failure_message) {
    // Taken before the start, so the logged time includes opening the database but not stopping
    // it.
    const auto start = std::chrono::system_clock::now();
    // A failed start leaves early: no separator is logged, and neither the body nor stop() runs.
    if (const auto ec = storage.start()) {
        mvl::log::log(level::error, "cannot open the database in {} : {}", record.database, ec.message());
        return ec;
    }
    const persistence::engine_ref engine = storage.engine();
    log_separator();
    mvl::log::log(level::info, "{} database in {}", verb, record.database);
    const boost::system::error_code result = body(engine);
    log_processing_time(start);
    log_separator();
    storage.stop();
    // Logged after the stop, so the failure follows the closing separator.
    if (result.failed()) mvl::log::log(level::error, failure_message, result.message());
    return result;
}

}  // namespace mvl::dbtool
