// The cutting of a half-open time range into calendar steps. Pure function, any thread.
#pragma once

#include <vector>

#include "runtime/time/calendar.h"

namespace mvl::query {

// Cuts [begin, end) into pieces of one calendar step each, every step taken from the end of the
// piece before; the last piece is clipped to end. A zero step gives the range itself. A step
// that does not move the time point forward ends the split with the rest of the range as one
// piece, so every instant of the range is covered exactly once.
std::vector<time::interval> split_time_range(const time::interval& range, const time::duration& step);

}  // namespace mvl::query
