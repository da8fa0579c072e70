// The programs' answer to SIGINT and SIGTERM while a run holds something it must finish.
//
// - The first signal asks the run to stop: stop_requested() turns true and a thread of its own
//   (which may lock, log and write) answers it in one of two ways, as the run last said:
//   - wait_for_the_run() (a write may be in flight, whose answer decides what the destination
//     holds; the state of a new stop_signals): the callback runs, saying what the run finishes
//     before it stops, and the run stops at its next check;
//   - end_at_once_with(line) (nothing the run waits for can change what it wrote, even a read
//     waiting on a cluster that no longer answers): the process ends there and then, writing the
//     log's queued lines, "Stopping on signal {} at once: nothing written waits for an answer.",
//     the run's line, and exiting with 128 + the signal's number.
// - A second signal ends the process at once with status 128 + its number, after writing the
//   log's queued lines to the log file and to the console.
// - A message that cannot be written (standard error full) never keeps a stop from happening.
// Outside the lifetime of a stop_signals the signals keep the dispositions they had.
// One stop_signals at a time per process; made and destroyed on the same thread.
#pragma once

#include <functional>
#include <string>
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

// What the run tells the stop_signals of the process, from any thread (nothing without one): from
// now on a first signal ends the process at once, `line` (with its newline) saying what stands;
// or, from now on it only asks for the stop, as the run is about to write (returns once no signal
// can end the process at once any more).
void end_at_once_with(std::string line);
void wait_for_the_run();

// True once a stop signal arrived during a stop_signals' lifetime.
bool stop_requested() noexcept;
// The signal that asked for the stop, 0 when none did.
int stop_signal() noexcept;

}  // namespace mvl::tools
