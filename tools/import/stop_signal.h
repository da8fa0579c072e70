// ferrando's answer to SIGINT and SIGTERM during an import: the first signal asks the reading to
// stop (received() turns to the signal's number; the reading thread looks once per frame, and the
// run then ends as at the file's end: what was read is written, every table flushed; the progress
// screen's thread shows the stopping line, and the writers then stop waiting on a failing cluster,
// see import_run.h); a second one ends the process at once with status 128 + its number, as the
// other programs do. The handler only stores into a lock-free atomic or calls _exit, both safe in
// a signal handler.
// Outside the lifetime of a stop_signal the signals keep the dispositions they had.
// One stop_signal at a time per process; made and destroyed on the same thread.
#pragma once

#include <atomic>
#include <csignal>

namespace mvl::itch {

class stop_signal {
public:
    stop_signal();
    ~stop_signal();
    stop_signal(const stop_signal&) = delete;
    stop_signal& operator=(const stop_signal&) = delete;

    // The number of the signal that asked for the stop, 0 while none did.
    static const std::atomic<int>& received() noexcept;

private:
    struct sigaction previous_[2];
};

}  // namespace mvl::itch
