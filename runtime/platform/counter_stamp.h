// System time stamps for hot paths (a log record per call): the time-stamp counter advances a
// per-thread anchor on the system's real-time clock, which costs a counter read instead of a
// clock call.
//
// - Each thread reads the real-time clock again once its anchor is a millisecond old, so a change
//   of the system time shows within a millisecond. An anchor is kept only when its clock reading
//   sat within 2 microseconds of counter reads, so a stamp is off by at most about a microsecond
//   plus the clock's slew and the rate's error over that millisecond.
// - The rate (ticks per counter cycle) is measured against the raw monotonic clock from the first
//   stamp on and refined at every new anchor; until 20 ms have passed, and wherever the kernel
//   does not keep its own time on the counter (another clock source, another architecture), every
//   stamp reads the real-time clock.
// - No allocation, no lock; any thread.
#pragma once

#include <cstdint>

namespace mvl::sys {

// 100-nanosecond ticks since 1970-01-01T00:00:00 UTC, as system_time_ticks() within the bounds
// above.
std::int64_t stamp_ticks() noexcept;
// True once a rate has been measured: stamps are then advanced by the counter.
bool stamps_follow_counter() noexcept;

namespace counter_detail {

// Fraction bits of a rate: a GHz counter's rate (about 0.0025 ticks a cycle) keeps ten digits.
inline constexpr int rate_fraction_bits = 40;

// Ticks per counter cycle in fixed point, rounded to nearest, from two spans measured together.
constexpr std::uint64_t rate_of(std::uint64_t ticks, std::uint64_t cycles) noexcept {
    return cycles == 0
               ? 0
               : static_cast<std::uint64_t>(
                     ((static_cast<unsigned __int128>(ticks) << rate_fraction_bits) + cycles / 2) / cycles);
}

// The anchor's ticks advanced by the cycles since it, at `rate`.
constexpr std::int64_t advanced(std::int64_t anchor_ticks, std::uint64_t cycles,
                                std::uint64_t rate) noexcept {
    return anchor_ticks +
           static_cast<std::int64_t>((static_cast<unsigned __int128>(cycles) * rate) >> rate_fraction_bits);
}

// Cycles in `ticks` at `rate` (the span after which an anchor is renewed); 0 for no rate.
constexpr std::uint64_t cycles_in(std::uint64_t ticks, std::uint64_t rate) noexcept {
    return rate == 0 ? 0
                     : static_cast<std::uint64_t>(
                           (static_cast<unsigned __int128>(ticks) << rate_fraction_bits) / rate);
}

}  // namespace counter_detail

}  // namespace mvl::sys
