/*
 * Flushes the logger from a background thread until it is stopped. do_start raises running_ before
 * creating the thread, thread_main alternates a flush with a timed wait on wake_, and do_stop
 * clears running_, notifies and joins. mutex_ guards running_ only; the flush runs outside it.
 */
#include "runtime/log/log_task.h"

#include <chrono>
#include <string>

#include "runtime/log/logger.h"
#include "runtime/platform/system_info.h"

namespace mvl::log {

log_task::log_task(std::int64_t drain_interval_ms)
    : service(std::string("async log") + " task"),
      drain_interval_ms_(bounded_drain_interval_ms(drain_interval_ms)) {}

log_task::~log_task() {
    stop();
}

boost::system::error_code log_task::do_start() {
    {
        std::lock_guard guard(mutex_);
        // Set before the thread exists; otherwise its first pass could see false and exit.
        running_ = true;
    }
    thread_ = std::make_unique<std::thread>([this] { thread_main(); });
    return {};
}

void log_task::do_stop() {
    {
        std::lock_guard guard(mutex_);
        running_ = false;
    }
    wake_.notify_all();
    if (thread_) {
        thread_->join();
        thread_.reset();
    }
}

void log_task::thread_main() {
    mvl::sys::set_current_thread_name(name().data(), name().size());
    mvl::sys::seh_translation_scope scope;
    for (;;) {
        try {
            if (logger* lg = current_logger()) lg->flush();
            std::unique_lock lock(mutex_);
            if (running_) {
                wake_.wait_for(lock, std::chrono::milliseconds(drain_interval_ms_),
                               [this] { return !running_; });
            }
            // A stop during the wait leaves without another pass; records logged since the last
            // flush are written by shutdown().
            if (!running_) break;
        } catch (const std::exception& e) {
            log_in_context(level::error, "exception caught in {}: {}", name(), e.what());
        } catch (...) {
            log_in_context(level::error, "unknown exception caught in {}", name());
        }
    }
    log(level::debug, "exiting {} thread", name());
}

}  // namespace mvl::log
