// Per-shard grouping of timestamped rows, for the requests that write one shard's rows of one
// column (message ids 111, 112, 120 and 122).
//
// - shard_key: the shard start in milliseconds and the row's offset inside the shard in
//   nanoseconds, all signed 64-bit arithmetic truncating toward zero; the duration is positive
//   (the grouping below refuses any other: zero divides by zero, -1 overflows the smallest start).
// - count_rows_per_shard: rows seen per shard start, in a flat hash map.
// - find_shard_rows: the group of one shard in a vector kept ordered by shard start, created empty
//   at its place when absent. The pointer is valid until the next insertion into the vector.
// Rows are copied without interpreting their values. Single-threaded use.
#pragma once

#include <tsl/robin_map.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "runtime/time/time_point.h"

namespace mvl::query {

struct shard_position {
    std::int64_t start_ms = 0;   // the shard's start
    std::int64_t offset_ns = 0;  // the row inside the shard
    friend bool operator==(const shard_position&, const shard_position&) = default;
};

// The time in whole milliseconds as the shard arithmetic reads it. Unsigned products wrap like
// the node's, without undefined behaviour at the extremes.
inline std::int64_t shard_milliseconds(const mvl::timespec& t) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(t.seconds) * 1000u +
                                     static_cast<std::uint64_t>(t.nanoseconds / 1'000'000));
}

// The offset of a time `ms_in_shard` milliseconds (and the sub-millisecond part of t) past its
// shard's start.
inline std::int64_t shard_offset(const mvl::timespec& t, std::int64_t ms_in_shard) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(t.nanoseconds % 1'000'000) +
                                     static_cast<std::uint64_t>(ms_in_shard) * 1'000'000u);
}

inline shard_position shard_key(const mvl::timespec& t, const std::int64_t* duration_ms) noexcept {
    const std::int64_t duration = *duration_ms;
    const std::int64_t ms = shard_milliseconds(t);
    const std::int64_t start = (ms / duration) * duration;
    return {start, shard_offset(t, ms % duration)};
}

// A row: its timestamp followed by its value (8 bytes, or 16 for timestamp columns).
template <class Value>
struct timestamped_row {
    mvl::timespec timestamp;
    Value value;
};

using shard_row_counts = tsl::robin_map<std::int64_t, std::uint32_t>;

template <class Value>
struct shard_rows {
    std::int64_t duration_ms = 0;
    std::int64_t start_ms = 0;
    std::vector<std::int64_t> offsets;
    std::vector<Value> values;
};

// Duration, start and the two vectors: the natural 64-bit form of the 40-byte 32-bit record.
static_assert(sizeof(shard_rows<double>) == 16 + 2 * sizeof(std::vector<double>));
static_assert(sizeof(timestamped_row<double>) == 24 && sizeof(timestamped_row<mvl::timespec>) == 32);

inline void require_shard_duration(std::int64_t duration_ms) {
    if (duration_ms <= 0) throw std::invalid_argument("shard duration must be positive");
}

template <class Value>
shard_row_counts count_rows_per_shard(const timestamped_row<Value>* rows, std::size_t count,
                                      const std::int64_t* duration_ms) {
    require_shard_duration(*duration_ms);
    shard_row_counts counts;
    for (std::size_t i = 0; i < count; ++i) ++counts[shard_key(rows[i].timestamp, duration_ms).start_ms];
    return counts;
}

template <class Value>
shard_rows<Value>* find_shard_rows(std::vector<shard_rows<Value>>& groups, std::int64_t duration_ms,
                                   const shard_position& key) {
    auto at =
        std::lower_bound(groups.begin(), groups.end(), key.start_ms,
                         [](const shard_rows<Value>& g, std::int64_t start) { return g.start_ms < start; });
    if (at == groups.end() || at->start_ms != key.start_ms) {
        shard_rows<Value> group;
        group.duration_ms = duration_ms;
        group.start_ms = key.start_ms;
        at = groups.insert(at, std::move(group));
    }
    return &*at;
}

// One empty record per counted shard, placed in shard-start order whatever the counts' order,
// each with room for its count of rows, so that filling them never reallocates. A start already
// in the list keeps its record.
template <class Value>
void make_shard_records(std::vector<shard_rows<Value>>& records, const shard_row_counts& counts,
                        std::int64_t duration_ms) {
    records.reserve(counts.size());
    for (const auto& [start, n] : counts) {
        shard_rows<Value>* g = find_shard_rows(records, duration_ms, {start, 0});
        g->offsets.reserve(n);
        g->values.reserve(n);
    }
}

// The grouping the column-insertion step runs: each row goes to its shard's group, offsets and
// values side by side in input order; groups come out ordered by shard start.
template <class Value>
std::vector<shard_rows<Value>> group_rows_by_shard(const timestamped_row<Value>* rows, std::size_t count,
                                                   const std::int64_t* duration_ms) {
    const shard_row_counts counts = count_rows_per_shard(rows, count, duration_ms);
    std::vector<shard_rows<Value>> groups;
    make_shard_records(groups, counts, *duration_ms);
    for (std::size_t i = 0; i < count; ++i) {
        const shard_position key = shard_key(rows[i].timestamp, duration_ms);
        shard_rows<Value>* g = find_shard_rows(groups, *duration_ms, key);
        g->offsets.push_back(key.offset_ns);
        g->values.push_back(rows[i].value);
    }
    return groups;
}

}  // namespace mvl::query
