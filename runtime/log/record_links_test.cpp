#include "runtime/log/record_links.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace mvl::log {
namespace {

constexpr std::size_t pool_size = 1'000;

struct pool {
    std::unique_ptr<pooled_record[]> records{new pooled_record[pool_size]()};
    record* at(std::size_t i) { return &records[i].r; }
    std::size_t index_of(const record* r) const {
        return static_cast<std::size_t>(pooled(const_cast<record*>(r)) - records.get());
    }
};

TEST(RecordStack, LastPushedIsFirstPopped) {
    pool p;
    record_stack stack(p.records.get());
    EXPECT_EQ(stack.pop(), nullptr);
    for (std::size_t i : {3, 1, 4, 0}) stack.push(p.at(i));
    for (std::size_t i : {0, 4, 1, 3}) EXPECT_EQ(stack.pop(), p.at(i));
    EXPECT_EQ(stack.pop(), nullptr);
    // Emptied and filled again: the last index (the largest link) and the first both come back.
    stack.push(p.at(pool_size - 1));
    stack.push(p.at(0));
    EXPECT_EQ(stack.pop(), p.at(0));
    EXPECT_EQ(stack.pop(), p.at(pool_size - 1));
    EXPECT_EQ(stack.pop(), nullptr);
}

TEST(RecordQueue, RecordsComeOutInPushOrderAcrossEmptyingsAndRefills) {
    pool p;
    record_queue queue;
    EXPECT_EQ(queue.pop(), nullptr);
    const std::vector<std::vector<std::size_t>> rounds = {{7}, {1, 2, 3}, {}, {9, 8}, {5}};
    for (const auto& round : rounds) {
        for (std::size_t i : round) queue.push(p.at(i));
        for (std::size_t i : round) EXPECT_EQ(queue.pop(), p.at(i));
        EXPECT_EQ(queue.pop(), nullptr);
    }
    // Interleaved: pushes between pops keep the order.
    queue.push(p.at(10));
    queue.push(p.at(11));
    EXPECT_EQ(queue.pop(), p.at(10));
    queue.push(p.at(12));
    EXPECT_EQ(queue.pop(), p.at(11));
    EXPECT_EQ(queue.pop(), p.at(12));
    EXPECT_EQ(queue.pop(), nullptr);
}

// Producers take records from the stack and queue them, the consumer gives them back: every record
// is seen once per trip, none is lost or handed out twice, and each producer's records keep their
// order.
TEST(RecordLinks, ManyProducersOneConsumerLoseAndRepeatNothing) {
    pool p;
    record_stack stack(p.records.get());
    record_queue queue;
    for (std::size_t i = 0; i < pool_size; ++i) stack.push(p.at(i));

    constexpr int producers = 6;
    constexpr std::uint64_t per_producer = 50'000;
    std::atomic<int> running{producers};
    std::vector<std::thread> threads;
    for (int t = 0; t < producers; ++t) {
        threads.emplace_back([&, t] {
            for (std::uint64_t n = 0; n < per_producer;) {
                record* r = stack.pop();
                if (r == nullptr) continue;
                r->thread_id = static_cast<std::uint32_t>(t);
                r->seconds = static_cast<std::int64_t>(n++);
                queue.push(r);
            }
            running.fetch_sub(1);
        });
    }
    std::vector<std::int64_t> next(producers, 0);
    std::vector<int> held(pool_size, 0);
    std::uint64_t seen = 0;
    bool ordered = true;
    // Once the producers are done, an empty queue ends the loop: a lost record cannot hang it.
    while (seen < producers * per_producer) {
        const bool done = running.load() == 0;
        record* r = queue.pop();
        if (r == nullptr) {
            if (done) break;
            continue;
        }
        ++seen;
        ordered = ordered && r->seconds == next[r->thread_id];
        next[r->thread_id] = r->seconds + 1;
        stack.push(r);
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(seen, producers * per_producer);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(queue.pop(), nullptr);
    // Every record is back on the stack exactly once.
    std::size_t back = 0;
    while (record* r = stack.pop()) {
        ++back;
        ASSERT_EQ(held[p.index_of(r)]++, 0) << "record " << p.index_of(r) << " twice";
    }
    EXPECT_EQ(back, pool_size);
}

}  // namespace
}  // namespace mvl::log
