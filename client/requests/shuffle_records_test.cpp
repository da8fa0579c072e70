// The node order: the generator's draws, the shuffle's edge cases, and one atomic step of the
// handle's state per shuffle when many threads shuffle at once.
#include "client/requests/shuffle_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>

namespace {

using mvl::client::next_shuffle_state;
using mvl::client::shuffle_records;

TEST(ShuffleRecords, DrawsFollowTheGenerator) {
    EXPECT_EQ(next_shuffle_state(0), 2531011u);
    EXPECT_EQ(next_shuffle_state(2531011u), 2531011ull * 214013u + 2531011u);
}

TEST(ShuffleRecords, FewerThanTwoRecordsChangeNothing) {
    std::uint64_t state = 77;
    std::vector<int> none;
    shuffle_records(none.begin(), none.end(), state);
    std::vector<int> one{5};
    shuffle_records(one.begin(), one.end(), state);
    EXPECT_EQ(state, 77u);
    EXPECT_EQ(one, std::vector<int>{5});
}

TEST(ShuffleRecords, TwoRecordsTakeOneDrawAndSwapOnAnEvenValue) {
    for (const std::uint64_t start : {0ull, 1ull, 2ull, 12345ull}) {
        SCOPED_TRACE(start);
        std::uint64_t state = start;
        std::vector<int> two{1, 2};
        shuffle_records(two.begin(), two.end(), state);
        EXPECT_EQ(state, next_shuffle_state(start));
        const bool even = next_shuffle_state(start) % 2 == 0;
        EXPECT_EQ(two, even ? (std::vector<int>{2, 1}) : (std::vector<int>{1, 2}));
    }
}

TEST(ShuffleRecords, SameStateSameOrderAndEveryRecordKept) {
    std::vector<int> a(7), b(7);
    std::iota(a.begin(), a.end(), 0);
    b = a;
    std::uint64_t s1 = 99, s2 = 99;
    shuffle_records(a.begin(), a.end(), s1);
    shuffle_records(b.begin(), b.end(), s2);
    EXPECT_EQ(a, b);
    EXPECT_EQ(s1, s2);
    std::sort(a.begin(), a.end());
    EXPECT_EQ(a, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

// Every shuffle starts from the state the one before it stored, whichever thread ran it.
TEST(ShuffleRecords, ConcurrentShufflesNeverStartFromOneState) {
    mvl::api::handle h;
    constexpr int threads = 8;
    constexpr int rounds = 200;
    std::mutex mutex;
    std::vector<std::uint64_t> starts;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                std::uint64_t seen = 0;
                h.update_shuffle_state([&](std::uint64_t s) {
                    seen = s;
                    std::vector<int> three{1, 2, 3};
                    shuffle_records(three.begin(), three.end(), s);
                    return s;
                });
                const std::lock_guard lock(mutex);
                starts.push_back(seen);
            }
        });
    }
    for (auto& w : workers) w.join();
    const std::set<std::uint64_t> distinct(starts.begin(), starts.end());
    EXPECT_EQ(distinct.size(), starts.size());
}

}  // namespace
