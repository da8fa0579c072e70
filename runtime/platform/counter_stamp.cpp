#include "runtime/platform/counter_stamp.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "runtime/platform/system_time.h"

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace mvl::sys {

namespace {

using namespace counter_detail;

constexpr std::uint64_t anchor_span_ticks = 10'000;        // 1 ms
constexpr std::uint64_t calibration_span_ns = 20'000'000;  // 20 ms

#if defined(__x86_64__)
std::uint64_t read_counter() noexcept {
    return __rdtsc();
}

// The counter advances the kernel's own clocks only when they run on it.
bool counter_keeps_time() noexcept {
    const int fd = ::open("/sys/devices/system/clocksource/clocksource0/current_clocksource", O_RDONLY);
    if (fd < 0) return false;
    char name[16] = {};
    const ssize_t n = ::read(fd, name, sizeof name - 1);
    ::close(fd);
    return n >= 3 && std::memcmp(name, "tsc", 3) == 0 && (n == 3 || name[3] == '\n');
}
#else
std::uint64_t read_counter() noexcept {
    return 0;
}
bool counter_keeps_time() noexcept {
    return false;
}
#endif

std::uint64_t raw_nanoseconds() noexcept {
    struct ::timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

// A clock reading bracketed by two counter reads; the counter is taken at their midpoint.
struct bracketed {
    std::uint64_t counter;
    std::uint64_t width;  // cycles between the two counter reads
};

template <class Read>
bracketed bracket(Read&& read) noexcept {
    const std::uint64_t before = read_counter();
    read();
    const std::uint64_t after = read_counter();
    return {before + (after - before) / 2, after - before};
}

// A bracket wider than this (the thread was likely preempted between the reads) is not kept:
// its pair would set every stamp off by the pause. Before a rate exists, cycles of a GHz counter.
constexpr std::uint64_t tight_ticks = 20;  // 2 microseconds
constexpr std::uint64_t tight_cycles_without_rate = 20'000;

// The first stamp's counter and raw clock readings, and the rate measured from them.
struct calibration {
    bool usable = false;
    std::uint64_t counter = 0;
    std::uint64_t raw_ns = 0;
    std::atomic<std::uint64_t> rate{0};

    calibration() noexcept {
        if (!counter_keeps_time()) return;
        for (int attempt = 0; attempt < 8; ++attempt) {
            std::uint64_t raw = 0;
            const bracketed b = bracket([&] { raw = raw_nanoseconds(); });
            if (b.width < tight_cycles_without_rate) {
                usable = true;
                counter = b.counter;
                raw_ns = raw;
                return;
            }
        }
        // Never a tight pair: the counter is not trusted.
    }
};

calibration& process_calibration() noexcept {
    static calibration c;
    return c;
}

struct anchor {
    std::uint64_t counter = 0;
    std::int64_t ticks = 0;
    std::uint64_t span = 0;  // cycles after which the anchor is renewed; 0 while there is no rate
    std::uint64_t rate = 0;
};

thread_local anchor thread_anchor;

std::int64_t renew(anchor& a) noexcept {
    calibration& c = process_calibration();
    if (!c.usable) return system_time_ticks();
    std::int64_t ticks = 0;
    std::uint64_t raw = 0;
    const bracketed b = bracket([&] {
        ticks = system_time_ticks();
        raw = raw_nanoseconds();
    });
    std::uint64_t rate = c.rate.load(std::memory_order_relaxed);
    const std::uint64_t tight = rate == 0 ? tight_cycles_without_rate : cycles_in(tight_ticks, rate);
    if (b.width >= tight) {
        a.span = 0;  // the next stamp tries again
        return ticks;
    }
    if (raw - c.raw_ns >= calibration_span_ns && b.counter > c.counter) {
        // The longest span so far gives the best rate; the raw clock follows no time changes.
        rate = rate_of((raw - c.raw_ns) / 100, b.counter - c.counter);
        c.rate.store(rate, std::memory_order_relaxed);
    }
    a = {b.counter, ticks, cycles_in(anchor_span_ticks, rate), rate};
    return ticks;
}

}  // namespace

std::int64_t stamp_ticks() noexcept {
    anchor& a = thread_anchor;
    if (a.span != 0) {
        const std::uint64_t cycles = read_counter() - a.counter;
        // An older anchor, or a counter behind it (wrapped to a huge span), reads the clock.
        if (cycles < a.span) return advanced(a.ticks, cycles, a.rate);
    }
    return renew(a);
}

bool stamps_follow_counter() noexcept {
    return process_calibration().rate.load(std::memory_order_relaxed) != 0;
}

}  // namespace mvl::sys
