// The UTC text of a time point in kelvash's reports: "2020.09.13-12.26.40.000000000 UTC"
// (year, month, day, hours, minutes, seconds, nanoseconds, zero-padded to 4, 2, 2, 2, 2, 2, 9),
// "infinite" for the zero time point, and "invalid time" when no text can be made (nanoseconds
// outside 0 to 999,999,999). Days are counted by floor division, so times before the epoch have a
// time of day from 0 to 86,399 s as well. Pure function, any thread.
#pragma once

#include <string>

#include "runtime/time/time_point.h"

namespace mvl::util {

std::string format_utc_time(const mvl::timespec& t);

}  // namespace mvl::util
