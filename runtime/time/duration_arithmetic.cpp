/*
 * Both directions share one routine, which splits the time point into date and time of day, moves
 * each and joins them again. Calendar sums are formed in 64 bits before they are narrowed to their
 * fields. Clock sums wrap at 64 bits.
 */
#include "runtime/time/duration_arithmetic.h"

#include <cstdint>

#include "runtime/time/civil_days.h"
#include "runtime/time/nominal_lengths.h"

namespace mvl::time {
namespace {

template <class T>
T wrap(std::int64_t v) noexcept {
    return static_cast<T>(static_cast<std::make_unsigned_t<T>>(static_cast<std::uint64_t>(v)));
}
// Negates modulo 2^64, so the smallest value gives itself instead of overflowing.
std::int64_t wrap_neg(std::int64_t a) noexcept {
    return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(a));
}

// t moved by sign x d, sign +1 or -1.
timespec move(const timespec& t, const duration& d, std::int64_t sign) noexcept {
    const date_and_time at = t.to_date();
    // Zero-based months let floor division carry either way: January minus one month gives m = -1,
    // carry -1 and month 12 of the year before.
    const std::int64_t m = at.date.month - 1 + sign * d.months;
    const std::int64_t carry = floor_div(m, 12);
    const int month = static_cast<int>(m - 12 * carry + 1);
    const auto year = wrap<std::int16_t>(at.date.year + sign * d.years + carry);
    // days_from_civil first runs an overlong day on, 31 February 2021 becoming 3 March, and d.days
    // counts from there.
    const auto day = wrap<std::int32_t>(static_cast<std::int64_t>(days_from_civil(year, month, at.date.day)) +
                                        sign * d.days);
    const std::int64_t seconds =
        sign > 0 ? wrap_add(at.seconds_of_day, d.seconds) : wrap_add(at.seconds_of_day, wrap_neg(d.seconds));
    const std::int64_t nanoseconds = sign > 0 ? wrap_add(at.nanoseconds, d.nanoseconds)
                                              : wrap_add(at.nanoseconds, wrap_neg(d.nanoseconds));
    return timespec::from_date_and_time(civil_from_days(day), seconds, nanoseconds);
}

}  // namespace

timespec add_duration(const timespec& t, const duration& d) noexcept {
    return move(t, d, 1);
}

timespec subtract_duration(const timespec& t, const duration& d) noexcept {
    // Months at the 32-bit minimum are subtracted in full here, whereas negate_duration would
    // leave them unchanged.
    return move(t, d, -1);
}

duration negate_duration(const duration& d) noexcept {
    return {wrap<std::int32_t>(-static_cast<std::int64_t>(d.years)),
            wrap<std::int32_t>(-static_cast<std::int64_t>(d.months)),
            wrap<std::int32_t>(-static_cast<std::int64_t>(d.days)), wrap_neg(d.seconds),
            wrap_neg(d.nanoseconds)};
}

}  // namespace mvl::time
