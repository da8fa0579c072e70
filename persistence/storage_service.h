// The "storage" service of a node: creates the engine that the cluster's `storage_engine`
// setting names ("rocksdb": the key_value engine; "transient": the none engine; names are
// compared exactly), runs the engine's service and holds it until stopped.
//
// Start and stop run under the service's mutex (named-service protocol); readers take a shared
// reference with engine(). The settings must outlive the service.
#pragma once

#include <boost/system/error_code.hpp>

#include "config/node_configuration.h"
#include "persistence/engine_ref.h"
#include "runtime/util/service.h"

namespace mvl::persistence {

class storage_service : public util::service<storage_service> {
public:
    explicit storage_service(const config::node_configuration& settings)
        : service("storage"), settings_(&settings) {}
    ~storage_service() { stop(); }

    // The started engine, or an empty reference.
    engine_ref engine() const;
    const engine_ref& slot() const noexcept { return slot_; }

    boost::system::error_code open_engine();
    void close_engine();

private:
    friend class util::service<storage_service>;
    boost::system::error_code do_start() { return open_engine(); }
    void do_stop() { close_engine(); }

    const config::node_configuration* settings_;
    engine_ref slot_;
    engine_ref reference_;
    mutable std::mutex reference_mutex_;
};

}  // namespace mvl::persistence
