// Cutting the time ranges of one column into batches whose points fit one read and one
// truncating write within the destination's input buffer.
//
// The points are never read: the source answers point counts (and the first and last point
// times) through a point_counter. Ranges that hold more points than the limit are cut, on shard
// boundaries first and in equal steps of whole milliseconds inside a shard, and counted again,
// one call a level, until every piece fits or cannot be cut any further (a piece within one
// millisecond, or one that a cut gives back unchanged, stays whole). The pieces are then packed
// in time order into batches of at most the limit (a whole piece over it gets a batch alone).
// One thread; the counter is used from the calling thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tools/replicate/update_operations.h"

namespace mvl::replicate {

// Bytes a point of a column type takes at most in a read: double and int64 24, timestamp 32,
// blob, string and symbol 224. Other codes take the largest estimate.
std::uint64_t point_size_estimate(std::int32_t column_type) noexcept;

// Points per batch: half the buffer over the estimate, at least 1.
std::uint64_t point_limit(std::uint64_t buffer_size, std::int32_t column_type) noexcept;

// Sorted by begin; a range that begins at or before the current end extends it.
std::vector<time_range> merge_ranges(std::vector<time_range> ranges);

// The pieces of [B, E) cut with a step of (ms(E) - ms(B)) / parts milliseconds (1 when that is 0,
// with a warning): inside one shard at B + k step; across shards only on the shard starts that
// the steps reach, or at the first boundary when no step reaches one. Shard size in milliseconds.
std::vector<time_range> split_crowded_range(const time_range& range, std::int64_t shard_size_ms,
                                            std::uint64_t parts);

struct counted_range {
    time_range range;
    std::uint64_t count = 0;
};

// Leaves in time order into batches: a leaf joins the last batch while the running total stays
// within the limit (extending its last range when it begins where that one ends).
std::vector<std::vector<time_range>> pack_ranges_into_batches(std::span<const counted_range> leaves,
                                                              std::uint64_t limit);

struct counted_bounds {
    std::vector<std::uint64_t> counts;  // one per range, in order
    // The first point of the first range and the last of the last, null values included: the
    // first and last ranges are narrowed to them, so a null point left out would not be copied.
    std::optional<mvl::timespec> first;
    std::optional<mvl::timespec> last;
};

// The source's answers about one column.
class point_counter {
public:
    virtual ~point_counter() = default;
    virtual std::vector<std::uint64_t> count(std::span<const time_range> ranges) = 0;
    virtual counted_bounds count_with_bounds(std::span<const time_range> ranges) = 0;
};

struct range_sizing_parameters {
    std::int32_t column_type = 0;
    std::int64_t shard_size_ms = 0;
    std::uint64_t buffer_size = 0;
};

// The batches of ranges for `ranges` of one column. Throws what the counter throws, and
// replicate_error when it answers another number of counts than ranges asked.
std::vector<std::vector<time_range>> split_ranges_by_size(point_counter& counter,
                                                          std::span<const time_range> ranges,
                                                          const range_sizing_parameters& parameters);

}  // namespace mvl::replicate
