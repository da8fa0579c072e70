// The system's UTC wall clock, the one place the library reads it.
// Lock-free, any thread.
#pragma once

#include <cstdint>

namespace mvl::sys {

// 100-nanosecond ticks since 1970-01-01T00:00:00 UTC (CLOCK_REALTIME).
std::int64_t system_time_ticks() noexcept;

// Whole seconds since 1970-01-01T00:00:00 UTC.
inline std::int64_t system_time_seconds() noexcept {
    return system_time_ticks() / 10'000'000;
}

}  // namespace mvl::sys
