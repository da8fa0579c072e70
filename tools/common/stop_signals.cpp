#include "tools/common/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>

#include "runtime/log/logger.h"
#include "runtime/util/message_print.h"

namespace mvl::tools {

namespace {

constexpr int stop_signal_numbers[] = {SIGINT, SIGTERM};

std::atomic<int> received{0};
// The handler wakes the watcher through this pipe: the watcher, not the handler, runs the
// callback, which may do what a signal handler must not.
int wake_pipe[2] = {-1, -1};
struct sigaction previous[2];

// What the run said about a first signal; the watcher holds the lock while it ends the process.
std::mutex state;
bool end_at_once = false;
std::string end_line;

// The watcher's answer to a first signal.
void answer(int number, const std::function<void(int)>& on_stop) {
    std::unique_lock lock(state);
    if (end_at_once) {
        // Held to the end: the run cannot begin a write meanwhile.
        try {
            mvl::log::flush();
            util::print_message(
                stderr, "Stopping on signal {} at once: nothing written waits for an answer.\n", number);
            util::write_message(stderr, end_line);
        } catch (...) {
        }
        std::fflush(stdout);
        _exit(128 + number);
    }
    lock.unlock();
    try {
        if (on_stop) on_stop(number);
    } catch (...) {
        // The stop goes on without its line.
    }
}

void on_signal(int number) {
    int expected = 0;
    if (!received.compare_exchange_strong(expected, number)) {
        // The process ends now: the lines still queued (the stop's own among them) go out first,
        // as the fault handler writes them, or they die with the queue.
        if (mvl::log::logger* lg = mvl::log::current_logger()) lg->write_queued_lines_to_outputs();
        _exit(128 + number);
    }
    const int saved = errno;
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = write(wake_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

stop_signals::stop_signals(std::function<void(int)> on_stop) : on_stop_(std::move(on_stop)) {
    if (pipe2(wake_pipe, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "Cannot watch the stop signals");
    received.store(0);
    wait_for_the_run();
    watcher_ = std::thread([this] {
        char byte = 0;
        for (;;) {
            const ssize_t n = read(wake_pipe[0], &byte, 1);
            if (n < 0 && errno == EINTR) continue;
            // A zero byte (or a closed pipe) is the destructor's: the watch ends.
            if (n <= 0 || byte == 0) return;
            answer(byte, on_stop_);
        }
    });
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i) sigaction(stop_signal_numbers[i], &action, &previous[i]);
}

stop_signals::~stop_signals() {
    for (int i = 0; i < 2; ++i) sigaction(stop_signal_numbers[i], &previous[i], nullptr);
    const char end = 0;
    while (write(wake_pipe[1], &end, 1) < 0 && errno == EINTR) {
    }
    watcher_.join();
    close(wake_pipe[0]);
    close(wake_pipe[1]);
    wake_pipe[0] = wake_pipe[1] = -1;
}

void end_at_once_with(std::string line) {
    std::lock_guard lock(state);
    end_line = std::move(line);
    end_at_once = true;
}

void wait_for_the_run() {
    std::lock_guard lock(state);
    end_at_once = false;
}

bool stop_requested() noexcept {
    return received.load() != 0;
}

int stop_signal() noexcept {
    return received.load();
}

}  // namespace mvl::tools
