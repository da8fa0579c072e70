// The storage engine over RocksDB, a named service "key value persistence".
//
// Start (run): validates the depot settings, reports them, opens the database service
// ("data db"), reports the database and its schema version, compares the previous start-up and
// shutdown times (an ungraceful shutdown is logged as an error) and records the persistence info
// and the new start-up time. Only invalid settings and a failed open fail the start.
// Stop (shutdown): records the shutdown time and closes the database.
//
// Created shared (store accessors and engine references keep it alive); destruction stops it.
#pragma once

#include <atomic>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <memory>

#include "config/node_configuration.h"
#include "persistence/rocksdb_store.h"
#include "persistence/statistics_recorder.h"
#include "runtime/util/service.h"

namespace mvl::persistence {

// The start's settings rules; false when any fails.
bool valid_depot_settings(const config::node_configuration& settings);

class key_value : public util::service<key_value> {
public:
    explicit key_value(const config::node_configuration& settings);
    ~key_value();

    const config::node_configuration& settings() const noexcept { return *settings_; }
    rocksdb_store& store() noexcept { return store_; }
    const rocksdb_store& store() const noexcept { return store_; }
    statistics_recorder& recorder() noexcept { return recorder_; }
    // Seconds since the epoch of the last disk-usage warning; 0 until the first one.
    std::atomic<std::int64_t>& last_disk_warning() noexcept { return last_disk_warning_; }

    boost::system::error_code run();
    void shutdown();

private:
    friend class util::service<key_value>;
    boost::system::error_code do_start() { return run(); }
    void do_stop() { shutdown(); }

    void report_settings() const;
    void report_previous_run();

    const config::node_configuration* settings_;
    rocksdb_store store_;
    statistics_recorder recorder_;
    std::atomic<std::int64_t> last_disk_warning_{0};
};

}  // namespace mvl::persistence
