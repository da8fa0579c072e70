// The logger's task service, "async log task": one thread that flushes the logger every drain
// interval, or at once when it is stopped. Only this thread logs "exception caught in {}: {}";
// an exception escaping a pass is logged and the loop goes on.
#pragma once

#include <boost/system/error_code.hpp>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "runtime/util/service.h"

namespace mvl::log {

// The interval the task waits between passes, clamped to [1 ms, one day]: a zero or negative
// interval, or one whose deadline overflows the clock, would make the thread spin.
inline constexpr std::int64_t shortest_drain_interval_ms = 1;
inline constexpr std::int64_t longest_drain_interval_ms = 86'400'000;
constexpr std::int64_t bounded_drain_interval_ms(std::int64_t requested) noexcept {
    return requested < shortest_drain_interval_ms  ? shortest_drain_interval_ms
           : requested > longest_drain_interval_ms ? longest_drain_interval_ms
                                                   : requested;
}

class log_task : public mvl::util::service<log_task> {
public:
    explicit log_task(std::int64_t drain_interval_ms);
    ~log_task();

    boost::system::error_code do_start();
    void do_stop();
    std::int64_t drain_interval_ms() const noexcept { return drain_interval_ms_; }

private:
    void thread_main();

    std::int64_t drain_interval_ms_;
    bool running_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::unique_ptr<std::thread> thread_;
};

}  // namespace mvl::log
