// A time point moved by a calendar-and-clock duration, as the query language applies offsets
// and steps: years and months move the calendar month while the day of the month stays (a day
// past the end of the new month runs on into the next: 2021-01-31 + 1mon = 2021-03-03), then the
// days are added on the calendar and the clock part through the time of day.
//
// - Months carry into years by floor division; the year is kept in 16 bits and day numbers in
//   32 bits (wrapping far outside the calendar, never undefined behaviour).
// - The clock part is added as nanoseconds with the time point's rule: a result before
//   1970-01-01T00:00:00Z saturates at the epoch (the day arithmetic does not).
// Pure functions, any thread.
#pragma once

#include "runtime/time/calendar.h"

namespace mvl::time {

timespec add_duration(const timespec& t, const duration& d) noexcept;
timespec subtract_duration(const timespec& t, const duration& d) noexcept;
// Every field negated (32-bit calendar fields and 64-bit clock fields wrap), so the nanoseconds
// of a negated clock part are negative.
duration negate_duration(const duration& d) noexcept;

}  // namespace mvl::time
