#include "runtime/platform/counter_stamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/platform/system_time.h"

namespace mvl::sys {
namespace {

using namespace counter_detail;

struct advance_case {
    const char* name;
    std::uint64_t span_ticks;
    std::uint64_t span_cycles;
    std::uint64_t cycles;
    std::int64_t expected_ticks;  // added to the anchor
    std::int64_t rounding;        // the fixed-point rate may land this far from the exact ticks
};

TEST(CounterStamp, AdvancesTheAnchorAtTheMeasuredRate) {
    const advance_case cases[] = {
        {"a 2.4 GHz counter, half a millisecond", 10'000, 2'400'000, 1'200'000, 5'000, 1},
        {"the same rate over a longer calibration", 200'000, 48'000'000, 1'200'000, 5'000, 1},
        {"no cycles, no ticks", 10'000, 2'400'000, 0, 0, 0},
        {"one tick's worth of cycles", 10'000, 2'400'000, 240, 1, 1},
        {"half a tick's worth", 10'000, 2'400'000, 120, 0, 0},
        {"a counter as fast as the ticks", 1'000, 1'000, 777, 777, 0},
        {"a slow counter, ten ticks a cycle", 10'000, 1'000, 3, 30, 0},
        {"a second of a 4 GHz counter", 10'000'000, 4'000'000'000, 4'000'000'000, 10'000'000, 1},
    };
    constexpr std::int64_t anchor_ticks = 16'250'000'000'000'000;  // in 2021
    for (const advance_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t rate = rate_of(c.span_ticks, c.span_cycles);
        const std::int64_t got = advanced(anchor_ticks, c.cycles, rate) - anchor_ticks;
        EXPECT_GE(got, c.expected_ticks - c.rounding);
        EXPECT_LE(got, c.expected_ticks);
        // The renewal span in cycles converts back to the ticks it was asked for, within one.
        const std::uint64_t span = cycles_in(10'000, rate);
        const std::int64_t back = advanced(0, span, rate);
        EXPECT_GE(back, 9'999);
        EXPECT_LE(back, 10'000);
    }
}

TEST(CounterStamp, WithoutARateNothingAdvancesAndNoSpanIsKept) {
    EXPECT_EQ(rate_of(10'000, 0), 0u);
    EXPECT_EQ(cycles_in(10'000, 0), 0u);
    EXPECT_EQ(advanced(42, 1'000'000, 0), 42);
}

// Each stamp lies between system clock readings taken just before and after it, within the few
// microseconds an anchor may be off. The run spans the calibration and many renewals, on several
// threads at once.
TEST(CounterStamp, StampsFollowTheSystemClock) {
    constexpr std::int64_t tolerance_ticks = 50;  // 5 microseconds
    constexpr std::int64_t run_ticks = 600'000;   // 60 ms: past the 20 ms calibration
    const auto check = [&](std::vector<std::int64_t>& misses) {
        const std::int64_t end = system_time_ticks() + run_ticks;
        std::int64_t previous_after = 0;
        while (previous_after < end) {
            const std::int64_t before = system_time_ticks();
            const std::int64_t stamp = stamp_ticks();
            const std::int64_t after = system_time_ticks();
            if (stamp < before - tolerance_ticks || stamp > after + tolerance_ticks)
                misses.push_back(stamp - before);
            previous_after = after;
        }
    };
    std::vector<std::vector<std::int64_t>> misses(4);
    std::vector<std::thread> threads;
    for (auto& m : misses) threads.emplace_back(check, std::ref(m));
    for (auto& t : threads) t.join();
    for (const auto& m : misses) {
        EXPECT_TRUE(m.empty()) << m.size() << " stamps off, the first by " << m.front() << " ticks";
    }
    // Where the kernel keeps time on the counter, the run went past the calibration.
    std::ifstream source("/sys/devices/system/clocksource/clocksource0/current_clocksource");
    std::string name;
    source >> name;
#if defined(__x86_64__)
    if (name == "tsc") {
        EXPECT_TRUE(stamps_follow_counter());
    }
#endif
    if (name != "tsc") {
        EXPECT_FALSE(stamps_follow_counter());
    }
}

}  // namespace
}  // namespace mvl::sys
