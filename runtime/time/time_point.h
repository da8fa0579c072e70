// mvl::timespec: the library's time point (and clock duration).
//
// - seconds: signed 64-bit count from 1970-01-01T00:00:00 UTC; nanoseconds: signed 64-bit.
//   Every operation here that normalises leaves nanoseconds in 0 to 999,999,999.
// - The null time point has both fields at INT64_MIN; no operation here treats it specially.
// - Subtraction saturates at the epoch {0, 0}: a result that would lie before it becomes {0, 0},
//   and a point before the epoch minus anything (even 0) is {0, 0}. Products wrap.
// - A plain value type: no state beyond its two fields, safe to share between threads.
#pragma once

#include <compare>
#include <cstdint>
#include <limits>

namespace mvl {

// The civil date of a day number: proleptic Gregorian, days counted from 1970-01-01.
struct civil_date {
    std::int32_t year{1970};
    std::uint8_t month{1};
    std::uint8_t day{1};
    friend constexpr bool operator==(const civil_date&, const civil_date&) noexcept = default;
};

// A time point split into its day and the time within it (the result of timespec::to_date).
struct date_and_time {
    std::int64_t nanoseconds{0};     // copied unchanged
    std::int64_t seconds_of_day{0};  // 0 to 86,399
    civil_date date;
    friend constexpr bool operator==(const date_and_time&, const date_and_time&) noexcept = default;
};

struct timespec {
    std::int64_t seconds{0};
    std::int64_t nanoseconds{0};

    static constexpr std::int64_t null_value = std::numeric_limits<std::int64_t>::min();
    static constexpr std::int64_t nanoseconds_per_second = 1'000'000'000;

    static constexpr timespec null() noexcept { return {null_value, null_value}; }
    constexpr bool is_null() const noexcept { return seconds == null_value && nanoseconds == null_value; }

    // Ordered by seconds, then nanoseconds.
    friend constexpr auto operator<=>(const timespec&, const timespec&) noexcept = default;

    // Adds n nanoseconds and carries whole seconds; a negative n subtracts. The minimum 64-bit
    // count has no positive counterpart: it is clamped to INT64_MIN + 1.
    timespec& add_nanoseconds(std::int64_t n) noexcept;
    // Subtracts n nanoseconds, saturating at {0, 0}; a negative n adds.
    timespec& subtract_nanoseconds(std::int64_t n) noexcept;
    // Multiplies by k; 64-bit products that wrap.
    timespec& multiply(std::uint64_t k) noexcept;

    // t minus the clock duration d (its nanoseconds, then its seconds x 10^9), saturating at
    // {0, 0}.
    static timespec minus_duration(timespec t, const timespec& d) noexcept;
    // {0, 0} minus t: every t at or after the epoch negates to {0, 0}.
    static timespec negate(const timespec& t) noexcept;
    // The exact length from `from` to `to` (negative when `to` is earlier), nanoseconds in 0 to
    // 999,999,999, on either side of the epoch and past 2262 alike: lengths of ranges, which must
    // neither saturate nor pass through 64 bits of nanoseconds. Sums wrap.
    static timespec elapsed(const timespec& from, const timespec& to) noexcept;
    // The same instant with its nanoseconds carried into 0 to 999,999,999 (a wire pair such as
    // {0, -500,000,000} is -0.5 s, {-1, 500,000,000}). Sums wrap.
    static timespec normalized(const timespec& t) noexcept;

    // The day (floor of seconds / 86,400, so points before 1970 fall on the right day) and the
    // time within it.
    date_and_time to_date() const noexcept;
    // Midnight of date, plus seconds_of_day x 10^9 and nanoseconds added as nanoseconds: values
    // out of range carry into the seconds.
    static timespec from_date_and_time(const civil_date& date, std::int64_t seconds_of_day,
                                       std::int64_t nanoseconds) noexcept;
};
static_assert(sizeof(timespec) == 16);

}  // namespace mvl
