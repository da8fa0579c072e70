// Calendar arithmetic on time points: calendar-and-clock durations, half-open time ranges,
// truncation to a calendar or clock duration, the normalisation of a list of ranges, and the
// clock-based special points.
//
// - Truncation steps use the nominal lengths of runtime/time/nominal_lengths.h.
// - Pure functions except the clock points, which read the system clock; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/time/time_point.h"

namespace mvl::time {

// Weeks are counted into days by whoever builds the value.
struct duration {
    std::int32_t years{0};
    std::int32_t months{0};
    std::int32_t days{0};
    std::int64_t seconds{0};
    std::int64_t nanoseconds{0};

    bool has_calendar_part() const noexcept { return years != 0 || months != 0 || days != 0; }
    bool has_clock_part() const noexcept { return seconds != 0 || nanoseconds != 0; }
    friend bool operator==(const duration&, const duration&) = default;
};

// Holds begin but not end.
struct interval {
    timespec begin;
    timespec end;
    friend bool operator==(const interval&, const interval&) = default;
};

// Throws std::runtime_error "cannot handle a duration with both date and time" for a duration
// with both parts, and std::runtime_error for a calendar duration whose mixed signs leave a
// step shorter than a day (it would divide by zero).
timespec truncate_timestamp(const timespec& t, const duration& d);

// Drops empty ranges, sorts, and merges overlapping or touching ranges, in place.
void normalize_ranges(std::vector<interval>& ranges);

timespec now();
std::int32_t current_day();
// The same values from one reading of the wall clock (100-nanosecond ticks since the epoch), so
// that "now" and the day it falls on come from a single instant.
timespec time_of_ticks(std::int64_t ticks) noexcept;
std::int32_t day_of_ticks(std::int64_t ticks) noexcept;
timespec today();
timespec yesterday();
timespec tomorrow();

}  // namespace mvl::time
