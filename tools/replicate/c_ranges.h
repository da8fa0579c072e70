// Time ranges as the C interface takes them, and the whole time line.
#pragma once

#include <cstdint>
#include <limits>

#include "client/api.h"
#include "tools/replicate/update_operations.h"

namespace mvl::replicate {

inline constexpr time_range whole_time_line{
    {0, 0}, {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()}};

constexpr mvl_ts_range to_c_range(const time_range& r) noexcept {
    return {{r.begin.seconds, r.begin.nanoseconds}, {r.end.seconds, r.end.nanoseconds}};
}

}  // namespace mvl::replicate
