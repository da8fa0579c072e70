/*
 * Supplies the current time from one of two interchangeable sources and splits a time into UTC
 * calendar fields. clock_function picks the source on first use and keeps it, and precise_now
 * spins on that source until it moves on. The fallback source adds elapsed monotonic ticks to an
 * anchor taken once.
 */
#include "runtime/platform/precise_clock.h"

#include <time.h>

#include <chrono>

#include "runtime/time/civil_days.h"

namespace mvl::sys {
namespace {

bool realtime_clock_readable() noexcept {
    struct ::timespec probe;
    return ::clock_gettime(CLOCK_REALTIME, &probe) == 0;
}

// The counter clock's anchor: the system time once, and the monotonic reading right after it.
struct counter_base {
    std::uint64_t base_nanoseconds;
    std::int64_t base_counter;
};

// The anchor is set on the first call and shared by every thread; initialisation of a local static
// runs once.
const counter_base& counter_anchor() noexcept {
    static const counter_base base = [] {
        struct ::timespec now;
        // With no readable system time the anchor is zero, so the counter clock starts from 1970.
        if (::clock_gettime(CLOCK_REALTIME, &now) != 0) now = {0, 0};
        counter_base b;
        b.base_nanoseconds =
            static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
        // Kept in raw clock ticks; counter_system_time converts the difference to nanoseconds.
        b.base_counter = std::chrono::steady_clock::now().time_since_epoch().count();
        return b;
    }();
    return base;
}

// A steady clock without a positive period cannot advance the anchor.
static_assert(std::chrono::steady_clock::period::num > 0 && std::chrono::steady_clock::period::den > 0);

mvl::timespec from_nanoseconds(std::uint64_t t) noexcept {
    return {static_cast<std::int64_t>(t / 1'000'000'000u), static_cast<std::int64_t>(t % 1'000'000'000u)};
}

}  // namespace

mvl::timespec precise_system_time() noexcept {
    struct ::timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return {static_cast<std::int64_t>(now.tv_sec), static_cast<std::int64_t>(now.tv_nsec)};
}

mvl::timespec counter_system_time() noexcept {
    const counter_base& base = counter_anchor();
    using period = std::chrono::steady_clock::period;
    // The anchor is fetched first, so the difference cannot be negative. With nanosecond ticks, a
    // 64-bit product with 1'000'000'000 would overflow after about 18 seconds, hence mul_div.
    const auto ticks = static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count() - base.base_counter);
    // ticks x (num / den) seconds, in nanoseconds.
    const std::uint64_t elapsed = mul_div(ticks, 1'000'000'000u * static_cast<std::uint64_t>(period::num),
                                          static_cast<std::uint64_t>(period::den));
    return from_nanoseconds(base.base_nanoseconds + elapsed);
}

clock_source clock_function() noexcept {
    static const clock_source chosen =
        realtime_clock_readable() ? &precise_system_time : &counter_system_time;
    return chosen;
}

mvl::timespec precise_now() noexcept {
    const clock_source f = clock_function();
    // The comparison is strict, so an equal reading is discarded and at least two readings are
    // taken.
    const mvl::timespec first = f();
    mvl::timespec result = first;
    while (result <= first) result = f();
    return result;
}

civil_time to_civil_time(const mvl::timespec& t) noexcept {
    // Floor division so that points before 1970 fall on the right day.
    const std::int64_t days = mvl::time::floor_div(t.seconds, mvl::time::seconds_per_day);
    const std::int64_t rest =
        mvl::time::floor_mod(t.seconds, mvl::time::seconds_per_day);  // no overflowing product
    // The day count is narrowed to 32 bits, so t.seconds must stay within about 1.8e14 of zero.
    const mvl::civil_date date = mvl::time::civil_from_days(static_cast<std::int32_t>(days));

    civil_time c;
    c.year = date.year;
    c.month = date.month;
    c.day = date.day;
    // For t.seconds = -1, days is -1 and rest is 86'399, giving 23:59:59 on 1969-12-31.
    c.hour = static_cast<std::int32_t>(rest / 3'600);
    c.minute = static_cast<std::int32_t>((rest / 60) % 60);
    c.second = static_cast<std::int32_t>(rest % 60);
    // Nanoseconds are not carried into the seconds; values from 0 to 999'999'999 pass unchanged.
    c.nanosecond =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(t.nanoseconds)));
    return c;
}

}  // namespace mvl::sys
