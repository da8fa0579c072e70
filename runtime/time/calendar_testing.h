// Test support: short spellings of UTC time points and calendar durations.
#pragma once

#include <cstdint>

#include "runtime/time/calendar.h"
#include "runtime/time/civil_days.h"

namespace mvl::time::testing {

inline timespec at(int y, int m, int d, int hour = 0, int minute = 0) {
    return {static_cast<std::int64_t>(days_from_civil(y, m, d)) * seconds_per_day + hour * 3600 + minute * 60,
            0};
}

inline duration months(int n) {
    return {0, n, 0, 0, 0};
}

}  // namespace mvl::time::testing
