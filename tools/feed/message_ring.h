// The hand-off of websocket messages from the streaming thread to the writing thread.
//
// - One producer (the session's completion handlers on the streaming thread) calls dispatch; one
//   consumer (the writing thread) calls take. No locks: a bounded lock-free single-producer,
//   single-consumer queue of 10240 buffer pointers.
// - The producer never drops a message: on a full queue it retries every 100 ms, and logs one
//   "warning - message dispatch stalled for {}" per stalled message with the wait in µs.
// - A buffer holds the text of exactly one message. The queue owns a buffer from dispatch until
//   take, which destroys it after parsing; buffers still queued die with the ring.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/lockfree/spsc_queue.hpp>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>

namespace mvl::feed {

using message_buffer = boost::beast::flat_buffer;

class message_ring {
public:
    static constexpr std::size_t capacity = 10240;
    static constexpr std::chrono::milliseconds retry_interval{100};

    message_ring() = default;
    message_ring(const message_ring&) = delete;
    message_ring& operator=(const message_ring&) = delete;
    ~message_ring();

    // Queues `message` (waiting while the queue is full) and returns a new empty buffer for the
    // next read. Streaming thread only.
    std::unique_ptr<message_buffer> dispatch(std::unique_ptr<message_buffer> message);

    // One consumer turn: false when the queue was empty (after a 100 ms sleep). Otherwise the
    // oldest buffer is taken, parsed into `value` (null for an empty buffer) and destroyed; text
    // that is not JSON throws the parser's error with the slot consumed. Writing thread only.
    bool take(nlohmann::json& value);

private:
    boost::lockfree::spsc_queue<message_buffer*, boost::lockfree::capacity<capacity>> queue_;
};

}  // namespace mvl::feed
