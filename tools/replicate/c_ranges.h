// Time ranges as the C interface takes them, and the whole time line.
#pragma once

#include <cstdint>
#include <limits>

#include "client/api.h"
#include "tools/replicate/update_operations.h"

namespace mvl::replicate {

// From the earliest time the reads reach (the smallest signed 64-bit millisecond count), so that
// a full copy keeps the points before 1970, to the largest time point.
inline constexpr time_range whole_time_line{
    {-9'223'372'036'854'776, 192'000'000},
    {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()}};

constexpr mvl_ts_range to_c_range(const time_range& r) noexcept {
    return {{r.begin.seconds, r.begin.nanoseconds}, {r.end.seconds, r.end.nanoseconds}};
}

}  // namespace mvl::replicate
