/*
 * Creates, publishes and stops the storage engine named in the settings. open_engine starts the
 * engine before storing it in slot_, the service's own handle, and in reference_, the copy that
 * engine() gives to readers under reference_mutex_. close_engine stops it and then empties both.
 */
#include "persistence/storage_service.h"

#include <boost/system/errc.hpp>

#include "persistence/key_value.h"
#include "persistence/persistence_log.h"
#include "persistence/transient_engine.h"

namespace mvl::persistence {

engine_ref storage_service::engine() const {
    std::lock_guard lock(reference_mutex_);
    return reference_;
}

boost::system::error_code storage_service::open_engine() {
    const std::string& name = settings_->global.cluster.storage_engine;
    engine_ref started;
    if (name == "rocksdb") {
        auto engine = std::make_shared<key_value>(*settings_);
        if (auto ec = engine->start()) return ec;  // the last reference goes with `engine`
        started = engine_ref(std::move(engine));
    } else if (name == "transient") {
        auto engine = std::make_shared<none>(*settings_);
        if (auto ec = engine->start()) return ec;
        started = engine_ref(std::move(engine));
    } else {
        log(log_level::panic, "unknown storage engine {}", name);
        return boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
    }
    // Reached only after a successful start, so a failed one leaves slot_ and reference_ as they
    // were.
    slot_ = started;
    std::lock_guard lock(reference_mutex_);
    reference_ = std::move(started);
    return {};
}

void storage_service::close_engine() {
    // Stop is called explicitly because readers may still hold references, so dropping these two
    // need not destroy the engine. The null checks cover a slot without an engine.
    if (slot_.tag() == 0) {
        if (const auto& engine = std::get<0>(slot_.value())) engine->stop();
    } else if (slot_.tag() == 2) {
        if (const auto& engine = std::get<2>(slot_.value())) engine->stop();
    }
    slot_.reset();
    std::lock_guard lock(reference_mutex_);
    reference_.reset();
}

}  // namespace mvl::persistence
