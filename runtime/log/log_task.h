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

class log_task : public mvl::util::service<log_task> {
public:
    explicit log_task(std::int64_t drain_interval_ms);
    ~log_task();

    boost::system::error_code do_start();
    void do_stop();

private:
    void thread_main();

    std::int64_t drain_interval_ms_;
    bool running_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::unique_ptr<std::thread> thread_;
};

}  // namespace mvl::log
