// Time arithmetic in 128 bits for cutting ranges: the bounds of a range may be anywhere in the
// 64-bit seconds, where milliseconds and nanoseconds since the epoch no longer fit 64 bits.
// Shards are whole multiples of the shard size in milliseconds, rounded down (toward the past),
// so that a time before 1970 lies in the shard that begins at or before it.
#pragma once

#include <cstdint>

#include "runtime/time/time_point.h"

namespace mvl::replicate::wide_time {

using wide = __int128;
inline constexpr wide ns_per_ms = 1'000'000;
inline constexpr wide ns_per_s = 1'000'000'000;

inline wide floor_div(wide a, wide b) noexcept {
    const wide q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

inline wide nanoseconds_of(const mvl::timespec& t) noexcept {
    return wide{t.seconds} * ns_per_s + t.nanoseconds;
}

// Whole milliseconds, rounded down.
inline wide milliseconds_of(const mvl::timespec& t) noexcept {
    return floor_div(nanoseconds_of(t), ns_per_ms);
}

// Only called with values between two valid time points.
inline mvl::timespec from_nanoseconds(wide ns) noexcept {
    const wide seconds = floor_div(ns, ns_per_s);
    return {static_cast<std::int64_t>(seconds), static_cast<std::int64_t>(ns - seconds * ns_per_s)};
}

// The start, in nanoseconds, of the shard of `t`; the shard size in milliseconds, at least 1.
inline wide shard_start_ns(const mvl::timespec& t, wide shard_ms) noexcept {
    return floor_div(milliseconds_of(t), shard_ms) * shard_ms * ns_per_ms;
}

}  // namespace mvl::replicate::wide_time
