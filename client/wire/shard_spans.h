// Where a table's shards lie on the time line, as the rows' shard function (shard_rows.h) places
// rows: the time in whole milliseconds rounded down, the shard number truncated toward zero. Shard
// n starts at n x S ms and holds [nS, nS + S) ms for n > 0, (-S, S) ms for n = 0 and the whole
// milliseconds (nS - S, nS] for n < 0, so shard n + 1 begins where shard n ends.
//
// Times are nanoseconds from the epoch in 128 bits: wide enough for any pair of 64-bit fields and
// any shard start. The shard size S is above 0. Pure functions; any thread.
#pragma once

#include <cstdint>

#include "runtime/time/calendar.h"
#include "runtime/time/time_point.h"

namespace mvl::query {

using wide_time = __int128;

inline constexpr wide_time wide_ns_per_ms = 1'000'000;
inline constexpr wide_time wide_ns_per_s = 1'000'000'000;

constexpr wide_time floor_quotient(wide_time a, wide_time b) noexcept {
    const wide_time q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

constexpr wide_time wide_nanoseconds(const mvl::timespec& t) noexcept {
    return static_cast<wide_time>(t.seconds) * wide_ns_per_s + t.nanoseconds;
}

// Seconds, and nanoseconds from 0 to 10^9 - 1.
constexpr mvl::timespec time_of_wide(wide_time ns) noexcept {
    const wide_time s = floor_quotient(ns, wide_ns_per_s);
    return {static_cast<std::int64_t>(s), static_cast<std::int64_t>(ns - s * wide_ns_per_s)};
}

constexpr wide_time shard_number_at(wide_time ns, std::int64_t shard_ms) noexcept {
    return floor_quotient(ns, wide_ns_per_ms) / shard_ms;
}

// The first instant of shard `number`, and the first instant past it.
constexpr wide_time shard_begin_ns(wide_time number, std::int64_t shard_ms) noexcept {
    const wide_time start_ms = number * shard_ms;
    return (start_ms > 0 ? start_ms : start_ms - shard_ms + 1) * wide_ns_per_ms;
}
constexpr wide_time shard_end_ns(wide_time number, std::int64_t shard_ms) noexcept {
    const wide_time start_ms = number * shard_ms;
    return (start_ms >= 0 ? start_ms + shard_ms : start_ms + 1) * wide_ns_per_ms;
}

// The times the shard starting at `start_ms` (a multiple of the shard size) holds.
constexpr time::interval shard_span(std::int64_t start_ms, std::int64_t shard_ms) noexcept {
    const wide_time number = start_ms / shard_ms;
    return {time_of_wide(shard_begin_ns(number, shard_ms)), time_of_wide(shard_end_ns(number, shard_ms))};
}

}  // namespace mvl::query
