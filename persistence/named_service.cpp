/*
 * Runs the derived class's start and stop bodies under one mutex and turns the outcome into a
 * started flag, an error code and log lines. Both bodies run with the mutex held, so a body that
 * calls started(), start() or stop() on its own service would lock the non-recursive mutex twice.
 */
#include "persistence/named_service.h"

#include <exception>
#include <new>

#include <boost/system/errc.hpp>

#include "persistence/persistence_log.h"

namespace mvl::persistence {

namespace errc = boost::system::errc;

bool named_service::started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

boost::system::error_code named_service::start() {
    log(log_level::detailed, "requested {} service run", name_);
    std::lock_guard lock(mutex_);
    if (started_) return errc::make_error_code(errc::operation_in_progress);
    try {
        log(log_level::debug, "starting up {} service", name_);
        const boost::system::error_code ec = start_body();
        if (ec) {
            log(log_level::panic, "could not start {} service: {}", name_, ec.message());
            // Runs while started_ is still false, so the stop body must cope with a half-finished
            // start. A start body that throws goes to the handlers below and skips this step.
            if (has_stop_body()) stop_body();
            return ec;
        }
        started_ = true;
        log(log_level::info, "{} service started", name_);
        return {};
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so its handler has to come first to give 12
        // rather than 4.
        log(log_level::panic, "cannot start {} service: not enough memory", name_);
        return errc::make_error_code(errc::not_enough_memory);
    } catch (const std::exception& e) {
        log(log_level::panic, "cannot start {} service, caught exception: {}", name_, e.what());
        return errc::make_error_code(errc::interrupted);
    }
}

void named_service::stop() {
    log(log_level::detailed, "requested {} service stop", name_);
    std::lock_guard lock(mutex_);
    if (!started_) {
        log(log_level::detailed, "{} service already stopped", name_);
        return;
    }
    try {
        log(log_level::debug, "stopping {} service", name_);
        if (has_stop_body()) stop_body();
        // Cleared only after the stop body returns: if it throws, the service stays started and a
        // later stop() runs the body again.
        started_ = false;
        log(log_level::info, "{} service stopped", name_);
    } catch (const std::exception& e) {
        log(log_level::error, "cannot properly stop {} service, caught exception: {}", name_, e.what());
    }
}

}  // namespace mvl::persistence
