/*
 * While a stop_signal object lives, the first SIGINT or SIGTERM is only recorded for others to
 * poll, and the next one ends the process.
 */
#include "tools/import/stop_signal.h"

#include <unistd.h>

namespace mvl::itch {

namespace {

constexpr int stop_signal_numbers[] = {SIGINT, SIGTERM};

std::atomic<int> received_number{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free atomic");

void on_signal(int number) {
    int expected = 0;
    // The exchange succeeds only from 0. A second signal therefore exits, with 130 for SIGINT (128
    // + 2).
    if (!received_number.compare_exchange_strong(expected, number)) _exit(128 + number);
}

}  // namespace

stop_signal::stop_signal() {
    // Cleared before the handlers are installed, so that an early signal is not wiped out.
    received_number.store(0);
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // The writers' and the screen's system calls go on where they were.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i) sigaction(stop_signal_numbers[i], &action, &previous_[i]);
}

stop_signal::~stop_signal() {
    for (int i = 0; i < 2; ++i) sigaction(stop_signal_numbers[i], &previous_[i], nullptr);
}

const std::atomic<int>& stop_signal::received() noexcept {
    return received_number;
}

}  // namespace mvl::itch
