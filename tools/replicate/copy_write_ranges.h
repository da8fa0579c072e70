// Where a points copy writes the destination. The truncating write cuts its ranges at shard
// boundaries and refuses a range over more than a million shards, which a sparse table spans
// easily, so the copy's ranges are written in two parts whose cost follows the points read, not
// the shards the ranges cross:
// - truncated: the shards holding the points, each clipped to the range it lies in, touching
//   pieces joined (one truncating write with the points);
// - erased: the rest of the ranges, where the source holds no point (one range erasure).
// Together they cover the ranges exactly once. Shards are whole multiples of the shard size from
// the epoch, rounded toward the past. Pure; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tools/replicate/update_operations.h"

namespace mvl::replicate {

struct copy_write_ranges {
    std::vector<time_range> truncated;
    std::vector<time_range> erased;
};

// The ranges in any order (they are merged first), the point times in any order, the shard size
// in milliseconds. Throws replicate_error for a time outside every range: the read gave a point
// it was not asked for, and writing its shard would replace points outside the copy.
copy_write_ranges cut_around_points(std::span<const time_range> ranges, std::vector<mvl::timespec> times,
                                    std::int64_t shard_size_ms);

}  // namespace mvl::replicate
