// The start and stop protocol of named services (the logger's task, a handle's clients broker,
// the feed handler's services, the storage engine).
//
// - Derived supplies do_start() -> error_code (may throw) and do_stop() (may throw; must be safe
//   after a failed start). They are bound at compile time: service<Derived> is a CRTP base.
// - start() and stop() are idempotent, serialised per service by the state lock (held while a
//   step runs, so a step must not start or stop its own service), log every transition with the
//   service's name and turn standard exceptions into codes: already started gives
//   errc::operation_in_progress, std::bad_alloc errc::not_enough_memory, any other standard
//   exception errc::interrupted. Other exceptions pass.
// - Both run inside a fault translation scope.
#pragma once

#include <boost/system/errc.hpp>
#include <boost/system/error_code.hpp>
#include <exception>
#include <mutex>
#include <new>
#include <string>

#include "runtime/log/log.h"
#include "runtime/platform/fault_handler.h"

namespace mvl::util {

template <typename Derived>
class service {
public:
    explicit service(std::string name) : name_(std::move(name)) {}
    service(const service&) = delete;
    service& operator=(const service&) = delete;

    const std::string& name() const noexcept { return name_; }
    bool started() const {
        std::lock_guard guard(state_lock_);
        return started_;
    }

    boost::system::error_code start() {
        using mvl::log::level;
        mvl::log::log(level::detailed, "requested {} service run", name_);
        mvl::sys::seh_translation_scope scope;
        boost::system::error_code result;
        try {
            std::lock_guard guard(state_lock_);
            if (started_) return make_error_code(boost::system::errc::operation_in_progress);
            mvl::log::log(level::debug, "starting up {} service", name_);
            result = self().do_start();
            if (result) {
                mvl::log::log(level::panic, "could not start {} service: {}", name_, result.message());
                self().do_stop();
            } else {
                started_ = true;
                mvl::log::log(level::info, "{} service started", name_);
            }
        } catch (const std::bad_alloc&) {
            mvl::log::log_in_context(level::panic, "cannot start {} service: not enough memory", name_);
            result = make_error_code(boost::system::errc::not_enough_memory);
        } catch (const std::exception& e) {
            mvl::log::log_in_context(level::panic, "cannot start {} service, caught exception: {}", name_,
                                     e.what());
            result = make_error_code(boost::system::errc::interrupted);
        }
        return result;
    }

    void stop() {
        using mvl::log::level;
        mvl::log::log(level::detailed, "requested {} service stop", name_);
        mvl::sys::seh_translation_scope scope;
        try {
            std::lock_guard guard(state_lock_);
            if (started_) {
                mvl::log::log(level::debug, "stopping {} service", name_);
                self().do_stop();
                started_ = false;
                mvl::log::log(level::info, "{} service stopped", name_);
            } else {
                mvl::log::log(level::detailed, "{} service already stopped", name_);
            }
        } catch (const std::exception& e) {
            mvl::log::log_in_context(level::error, "cannot properly stop {} service, caught exception: {}",
                                     name_, e.what());
        }
    }

protected:
    ~service() = default;

private:
    Derived& self() noexcept { return static_cast<Derived&>(*this); }

    mutable std::mutex state_lock_;
    std::string name_;
    bool started_ = false;
};

}  // namespace mvl::util
