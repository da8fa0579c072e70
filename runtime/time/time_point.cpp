/*
 * Arithmetic on time points held as seconds and nanoseconds, and their conversion to and from
 * calendar dates. Adding and subtracting hand negative amounts to each other, and the date
 * conversion builds on adding. Subtraction stops at the zero point, while elapsed gives a signed
 * difference.
 */
#include "runtime/time/time_point.h"

#include "runtime/time/civil_days.h"
#include "runtime/time/nominal_lengths.h"

namespace mvl {

namespace {
constexpr std::int64_t giga = timespec::nanoseconds_per_second;
// The smallest 64-bit value has no positive counterpart, so it becomes the largest, one nanosecond
// short. The result is never negative for negative input, which keeps add and subtract from
// calling each other endlessly.
constexpr std::int64_t clamp_negation(std::int64_t n) noexcept {
    return n == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -n;
}
}  // namespace

timespec& timespec::add_nanoseconds(std::int64_t n) noexcept {
    if (n < 0) return subtract_nanoseconds(clamp_negation(n));
    // Wrapping like the 64-bit arithmetic it models, without signed overflow.
    const auto total =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(nanoseconds) + static_cast<std::uint64_t>(n));
    seconds = static_cast<std::int64_t>(static_cast<std::uint64_t>(seconds) +
                                        static_cast<std::uint64_t>(total / giga));
    // {10, 999'999'999} plus 2 totals 1'000'000'001: one second carries and 1 ns stays, giving
    // {11, 1}.
    nanoseconds = total % giga;
    return *this;
}

timespec& timespec::subtract_nanoseconds(std::int64_t n) noexcept {
    if (n < 0) return add_nanoseconds(clamp_negation(n));
    const std::int64_t q = n / giga;
    const std::int64_t r = n % giga;
    if (q > seconds) {
        *this = {};
        return *this;
    }
    seconds -= q;
    // Borrows one second: {5, 100} less 200 ns is {4, 999'999'900}. With no second left to borrow
    // the result is zero.
    if (r > nanoseconds) {
        if (seconds == 0) {
            *this = {};
            return *this;
        }
        seconds -= 1;
        nanoseconds += giga;
    }
    nanoseconds -= r;
    return *this;
}

timespec& timespec::multiply(std::uint64_t k) noexcept {
    const auto p = static_cast<std::int64_t>(static_cast<std::uint64_t>(nanoseconds) * k);
    // {1, 600'000'000} times 3 has 1.8e9 ns, so one second carries into 3, giving {4,
    // 800'000'000}.
    seconds = static_cast<std::int64_t>(static_cast<std::uint64_t>(seconds) * k +
                                        static_cast<std::uint64_t>(p / giga));
    nanoseconds = p % giga;
    return *this;
}

timespec timespec::minus_duration(timespec t, const timespec& d) noexcept {
    t.subtract_nanoseconds(d.nanoseconds);
    t.subtract_nanoseconds(
        static_cast<std::int64_t>(static_cast<std::uint64_t>(d.seconds) * static_cast<std::uint64_t>(giga)));
    return t;
}

timespec timespec::negate(const timespec& t) noexcept {
    return minus_duration(timespec{}, t);
}

timespec timespec::elapsed(const timespec& from, const timespec& to) noexcept {
    const auto minus = [](std::int64_t a, std::int64_t b) {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
    };
    // From {10, 999'999'999} to {11, 2} the raw difference is {1, -999'999'997}, which normalizes
    // to {0, 3}.
    return normalized({minus(to.seconds, from.seconds), minus(to.nanoseconds, from.nanoseconds)});
}

timespec timespec::normalized(const timespec& t) noexcept {
    // Flooring leaves nanoseconds in 0 to 999'999'999 for negative input as well: {0, -1} becomes
    // {-1, 999'999'999}.
    return {time::wrap_add(t.seconds, time::floor_div(t.nanoseconds, giga)),
            time::floor_mod(t.nanoseconds, giga)};
}

date_and_time timespec::to_date() const noexcept {
    // Floored so that second -1 is 23:59:59 of day -1, not of day 0.
    const std::int64_t days = time::floor_div(seconds, time::seconds_per_day);
    // The floor remainder, not seconds - days x 86,400: that product overflows near INT64_MIN
    // (the null time point).
    return {nanoseconds, time::floor_mod(seconds, time::seconds_per_day),
            time::civil_from_days(static_cast<std::int32_t>(days))};
}

timespec timespec::from_date_and_time(const civil_date& date, std::int64_t seconds_of_day,
                                      std::int64_t nanoseconds) noexcept {
    // Widened before multiplying, as the seconds of most dates exceed 32 bits.
    timespec t{static_cast<std::int64_t>(time::days_from_civil(date)) * time::seconds_per_day, 0};
    // May exceed a day: 90,000 seconds carry on to 01:00 of the next one.
    t.add_nanoseconds(static_cast<std::int64_t>(static_cast<std::uint64_t>(seconds_of_day) *
                                                static_cast<std::uint64_t>(giga)));
    t.add_nanoseconds(nanoseconds);
    return t;
}

}  // namespace mvl
