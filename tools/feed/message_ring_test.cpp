/*
 * Checks the ring's order, its waiting and its treatment of odd buffers, first with a stopped
 * consumer, then on one thread, then with both threads running. Messages are mostly decimal
 * counters, so a lost, repeated or reordered one shows up as a wrong number. The stall warning is
 * read back through a log capture, which is set up before the ring is used.
 */
#include "tools/feed/message_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/log_capture.h"

namespace mvl::feed {
namespace {

std::unique_ptr<message_buffer> message_of(const std::string& text) {
    auto buffer = std::make_unique<message_buffer>();
    // prepare only gives writable room; without the commit below, size() would stay 0 and take
    // would yield null.
    const auto room = buffer->prepare(text.size());
    std::memcpy(room.data(), text.data(), text.size());
    buffer->commit(text.size());
    return buffer;
}

// Takes one message, retrying over empty turns.
nlohmann::json take_one(message_ring& ring) {
    nlohmann::json value;
    // take sleeps on an empty queue, so this loop does not spin, but it never ends if no message
    // comes.
    while (!ring.take(value)) {
    }
    return value;
}

TEST(MessageRing, FullQueueStallsTheProducerWithOneWarningAndKeepsOrder) {
    mvl::testing::log_capture log;
    message_ring ring;
    // Fills all 10240 slots with 0 to 10239; none of these pushes may stall.
    for (std::size_t i = 0; i < message_ring::capacity; ++i) {
        const auto next = ring.dispatch(message_of(std::to_string(i)));
        ASSERT_NE(next, nullptr);
        ASSERT_EQ(next->size(), 0u);
    }
    EXPECT_EQ(log.count("message dispatch stalled"), 0u);

    std::atomic<bool> returned{false};
    std::thread producer([&] {
        ring.dispatch(message_of(std::to_string(message_ring::capacity)));
        returned = true;
    });
    // The producer waits while the consumer is stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    // Retries fall near 100, 200 and 300 ms, so a slot freed after 250 ms is filled at about the
    // third.
    EXPECT_FALSE(returned.load());
    std::vector<nlohmann::json> taken;
    taken.push_back(take_one(ring));
    // Joined after a single take: one free slot must be enough to let the producer go.
    producer.join();
    EXPECT_TRUE(returned.load());
    // One message is already taken, so these 10240 bring the total to 10241, ending with the
    // stalled one.
    for (std::size_t i = 0; i < message_ring::capacity; ++i) taken.push_back(take_one(ring));
    for (std::size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i], nlohmann::json(i)) << i;

    const auto lines = log.lines();
    std::vector<std::string> stalls;
    for (const auto& line : lines)
        if (line.find("warning - message dispatch stalled for ") != std::string::npos) stalls.push_back(line);
    // Several retries failed, yet the warning is logged once, after the push that succeeded.
    ASSERT_EQ(stalls.size(), 1u);
    const std::string prefix = "3 warning - message dispatch stalled for ";
    ASSERT_EQ(stalls[0].rfind(prefix, 0), 0u) << stalls[0];
    std::size_t digits = 0;
    const long long micros = std::stoll(stalls[0].substr(prefix.size()), &digits);
    EXPECT_GE(micros, 250000) << stalls[0];
    // stoll reports how many characters it read, so what follows the number must be exactly the
    // unit, µs in UTF-8.
    EXPECT_EQ(stalls[0].substr(prefix.size() + digits), "\xc2\xb5s") << stalls[0];
}

TEST(MessageRing, EmptyBufferNullAndMalformedTextConsumed) {
    message_ring ring;
    ring.dispatch(std::make_unique<message_buffer>());
    ring.dispatch(message_of("{\"type\": "));
    ring.dispatch(message_of(R"({"type":"ticker"})"));

    // Starts as a number, so the null seen below must have been set by take.
    nlohmann::json value = 5;
    ASSERT_TRUE(ring.take(value));
    EXPECT_TRUE(value.is_null());
    // The malformed text must leave the queue although it throws; otherwise the next take would
    // meet it again instead of the ticker.
    EXPECT_THROW(ring.take(value), nlohmann::json::parse_error);
    ASSERT_TRUE(ring.take(value));
    EXPECT_EQ(value, nlohmann::json::parse(R"({"type":"ticker"})"));

    // Empty: one idle turn of about the retry interval, nothing taken.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ring.take(value));
    EXPECT_GE(std::chrono::steady_clock::now() - start, message_ring::retry_interval);
}

// Both threads at full speed: every message arrives once, in order (run under ThreadSanitizer too).
TEST(MessageRing, ConcurrentHandOffKeepsEveryMessage) {
    mvl::testing::log_capture log;
    message_ring ring;
    // More than the 10240 slots, so a fast producer can also run into the full queue here.
    constexpr int count = 20000;
    std::thread producer([&] {
        for (int i = 0; i < count; ++i) ring.dispatch(message_of(std::to_string(i)));
    });
    // The parser makes unsigned numbers and json(i) a signed one; the library compares them by
    // value.
    for (int i = 0; i < count; ++i) ASSERT_EQ(take_one(ring), nlohmann::json(i));
    producer.join();
    nlohmann::json value;
    EXPECT_FALSE(ring.take(value));
}

}  // namespace
}  // namespace mvl::feed
