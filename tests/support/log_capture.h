// Test support: the log lines at or above a level, captured from a logger installed for the
// test's lifetime (each "<level> <text>").
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/log/logger.h"

namespace mvl::testing {

class log_capture {
public:
    explicit log_capture(mvl::log::level threshold = mvl::log::level::detailed)
        : logger_(std::make_unique<mvl::log::logger>(threshold)) {
        logger_->add_output(mvl::log::callback_output{capture, this});
        mvl::log::detail::instance.store(logger_.get());
    }
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;
    // Another thread (an event loop finishing a completion) may have loaded the logger just
    // before it is uninstalled and still be queueing into it: the logger outlives the capture
    // until the next capture ends, and only its queue is touched meanwhile, never its outputs.
    ~log_capture() {
        mvl::log::detail::instance.store(nullptr);
        static std::mutex retired_mutex;
        static std::unique_ptr<mvl::log::logger> retired;
        std::lock_guard lock(retired_mutex);
        retired = std::move(logger_);
    }

    std::vector<std::string> lines() {
        logger_->flush();
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool contains(const std::string& fragment) {
        const auto all = lines();
        return std::any_of(all.begin(), all.end(),
                           [&](const std::string& l) { return l.find(fragment) != std::string::npos; });
    }
    std::size_t count(const std::string& fragment) {
        const auto all = lines();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const std::string& l) {
            return l.find(fragment) != std::string::npos;
        }));
    }

private:
    static void capture(const mvl::log::record& r, void* context) {
        auto* self = static_cast<log_capture*>(context);
        std::lock_guard lock(self->mutex_);
        self->lines_.push_back(std::to_string(r.level) + " " +
                               std::string(r.text, static_cast<std::size_t>(r.length)));
    }

    std::unique_ptr<mvl::log::logger> logger_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace mvl::testing
