/*
 * Buffers cross the queue as raw pointers, so ownership is handed over by hand: dispatch gives up
 * its unique_ptr once a push has succeeded, and take or the destructor deletes the buffer. Both
 * sides wait by sleeping and polling; neither wakes the other.
 */
#include "tools/feed/message_ring.h"

#include <fmt/chrono.h>

#include <thread>

#include "runtime/log/log.h"

namespace mvl::feed {

message_ring::~message_ring() {
    // Consumes from the queue itself, so both threads must be done with the ring by now.
    queue_.consume_all([](message_buffer* message) { delete message; });
}

std::unique_ptr<message_buffer> message_ring::dispatch(std::unique_ptr<message_buffer> message) {
    const auto start = std::chrono::steady_clock::now();
    if (queue_.push(message.get())) {
        message.release();
        return std::make_unique<message_buffer>();
    }
    // Each retry waits a full interval first: the consumer frees slots in bursts of its own pace.
    do {
        std::this_thread::sleep_for(retry_interval);
    } while (!queue_.push(message.get()));
    message.release();
    auto next = std::make_unique<message_buffer>();
    // Timed from before the first push, so a stall includes at least one whole retry interval.
    const auto stall =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    mvl::log::log(mvl::log::level::warning, "warning - message dispatch stalled for {}", stall);
    return next;
}

bool message_ring::take(nlohmann::json& value) {
    message_buffer* front = nullptr;
    if (!queue_.pop(front)) {
        std::this_thread::sleep_for(retry_interval);
        return false;
    }
    // Owned before parsing, so the buffer is freed even when parse throws.
    const std::unique_ptr<message_buffer> message(front);
    value = nullptr;
    if (message->size() != 0) {
        const auto* text = static_cast<const char*>(message->data().data());
        value = nlohmann::json::parse(text, text + message->size());
    }
    return true;
}

}  // namespace mvl::feed
