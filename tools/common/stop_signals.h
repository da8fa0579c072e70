// The programs' answer to SIGINT and SIGTERM while a run holds something it must finish: the first
// signal asks the run to stop (stop_requested() turns true and the callback runs on a thread of
// its own, so it may lock, log and write), a second one ends the process at once with status
// 128 + the signal's number, after writing the log's queued lines to its file. Outside the
// lifetime of a stop_signals the signals keep the dispositions they had.
// One stop_signals at a time per process; made and destroyed on the same thread.
#pragma once

#include <functional>
#include <thread>

namespace mvl::tools {

class stop_signals {
public:
    explicit stop_signals(std::function<void(int)> on_stop = {});
    ~stop_signals();
    stop_signals(const stop_signals&) = delete;
    stop_signals& operator=(const stop_signals&) = delete;

private:
    std::function<void(int)> on_stop_;
    std::thread watcher_;
};

// True once a stop signal arrived during a stop_signals' lifetime.
bool stop_requested() noexcept;
// The signal that asked for the stop, 0 when none did.
int stop_signal() noexcept;

}  // namespace mvl::tools
