// The current time at the finest resolution the system offers, and its UTC civil split.
//
// - precise_now() returns a value strictly after the clock reading taken when the call began, so
//   consecutive calls on one thread strictly increase (it spins, never sleeps). Across threads
//   two calls may return the same value.
// - The clock source is chosen once per process: the system's real-time clock, or, when that
//   cannot be read, a clock anchored once to the system time and advanced by the monotonic clock
//   (later changes of the system time are then not followed).
// - Lock-free and reentrant after first use; precise_system_time is async-signal-safe.
#pragma once

#include <cstdint>

#include "runtime/time/time_point.h"

namespace mvl::sys {

struct civil_time {
    std::int32_t year;
    std::int32_t month;       // 1 to 12
    std::int32_t day;         // 1 to 31
    std::int32_t hour;        // 0 to 23
    std::int32_t minute;      // 0 to 59
    std::int32_t second;      // 0 to 59
    std::int32_t nanosecond;  // the low 32 bits of the time point's nanoseconds
};
static_assert(sizeof(civil_time) == 28);

using clock_source = mvl::timespec (*)() noexcept;

mvl::timespec precise_now() noexcept;
mvl::timespec precise_system_time() noexcept;
mvl::timespec counter_system_time() noexcept;
clock_source clock_function() noexcept;

// floor(a * b / c) for c != 0, exact whenever the result fits in 64 bits.
constexpr std::uint64_t mul_div(std::uint64_t a, std::uint64_t b, std::uint64_t c) noexcept {
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * b / c);
}

// The UTC calendar date and time of day of t; days before 1970 fall on the right day.
civil_time to_civil_time(const mvl::timespec& t) noexcept;

}  // namespace mvl::sys
