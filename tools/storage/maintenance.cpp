#include "tools/storage/maintenance.h"

#include <chrono>

#include "persistence/key_value.h"
#include "persistence/store_access.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"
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

boost::system::error_code repair(const options& record) {
    const auto start = std::chrono::system_clock::now();
    const config::node_configuration settings = make_storage_settings(record);
    persistence::key_value service(settings);
    log_separator();
    mvl::log::log(level::info, "{} database in {}", "repairing", record.database);
    const boost::system::error_code started = service.start();
    if (!started) {
        log_processing_time(start);
        log_separator();
        service.stop();
        return {};
    }
    mvl::log::log(level::error, "cannot open the database in {}: {}", record.database, started.message());
    if (started == persistence::make_error(persistence::persistence_error::invalid_argument)) return started;
    return persistence::repair(service.store());
}

}  // namespace mvl::dbtool
