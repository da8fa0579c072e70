/*
 * Holds the arithmetic behind the time point rules: fractions to nanoseconds, names and civil
 * dates to instants, and the clock reading that a parse shares. The parse_clock objects of a
 * thread form a chain through active_clock, and time_point_of takes its reading from the innermost
 * one. Dates are converted without a check, so is_real_date has to come first for fields read from
 * text.
 */
#include <limits>

#include "query/grammar/time_point_parsers.h"
#include "runtime/platform/system_time.h"
#include "runtime/time/calendar.h"
#include "runtime/time/civil_days.h"

namespace mvl::query {
namespace {

// The innermost live scope of this thread, or null. Scopes must end in the reverse order of their
// creation, because each destructor puts its own outer_ back.
thread_local parse_clock* active_clock = nullptr;

constexpr std::uint64_t powers_of_ten[20] = {1ull,
                                             10ull,
                                             100ull,
                                             1'000ull,
                                             10'000ull,
                                             100'000ull,
                                             1'000'000ull,
                                             10'000'000ull,
                                             100'000'000ull,
                                             1'000'000'000ull,
                                             10'000'000'000ull,
                                             100'000'000'000ull,
                                             1'000'000'000'000ull,
                                             10'000'000'000'000ull,
                                             100'000'000'000'000ull,
                                             1'000'000'000'000'000ull,
                                             10'000'000'000'000'000ull,
                                             100'000'000'000'000'000ull,
                                             1'000'000'000'000'000'000ull,
                                             10'000'000'000'000'000'000ull};

}  // namespace

// Both first and nanoseconds are written only on success; on false the caller's position and value
// are as before.
bool fraction_uint_parser::read(const char*& first, const char* last, std::int64_t& nanoseconds) noexcept {
    const char* p = first;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    while (p != last && *p >= '0' && *p <= '9') {
        const auto digit = static_cast<std::uint64_t>(*p - '0');
        // Tests for overflow before multiplying. With value 1,844,674,407,370,955,161 a next digit
        // 5 still fits, as it gives 2^64 - 1, while a 6 is refused.
        if (value > (max - digit) / 10) return false;
        value = value * 10 + digit;
        ++digits;
        ++p;
    }
    if (digits == 0) return false;
    if (digits <= 9) {
        // Scales up to nine places: "5" becomes 5 * 10^8 = 500,000,000.
        nanoseconds = static_cast<std::int64_t>(value * powers_of_ten[9 - digits]);
    } else {
        const std::size_t drop = digits - 9;
        // Cuts down to nine places: "1234567891" has drop 1 and gives 123,456,789. A drop above 19
        // would run past the table; it means at least 29 digits, of which a 64-bit value fills at
        // most 20, so the first nine are zeros and the result is 0.
        nanoseconds = drop > 19 ? 0 : static_cast<std::int64_t>(value / powers_of_ten[drop]);
    }
    first = p;
    return true;
}

// outer_ is declared before ticks_ in the class, so it is already set when the initialiser of
// ticks_ tests it. Swapping the two members would break that.
parse_clock::parse_clock()
    : outer_(active_clock), ticks_(outer_ ? outer_->ticks_ : sys::system_time_ticks()) {
    active_clock = this;
}

parse_clock::parse_clock(std::int64_t ticks) : outer_(active_clock), ticks_(outer_ ? outer_->ticks_ : ticks) {
    active_clock = this;
}

parse_clock::~parse_clock() {
    active_clock = outer_;
}

std::int64_t parse_clock::ticks() {
    return active_clock ? active_clock->ticks_ : sys::system_time_ticks();
}

// The first switch answers the names that need no clock. The others share a single reading, so the
// day and the instant cannot come from different moments.
timespec time_point_of(time_point_name name) {
    switch (name) {
        case time_point_name::epoch:
            return timespec{0, 0};
        case time_point_name::end_of_time:
            return timespec{95'617'584'000, 0};
        default:
            break;
    }
    const std::int64_t ticks = parse_clock::ticks();
    const std::int64_t day = time::day_of_ticks(ticks);
    switch (name) {
        case time_point_name::yesterday:
            return timespec{(day - 1) * time::seconds_per_day, 0};
        case time_point_name::today:
            return timespec{day * time::seconds_per_day, 0};
        case time_point_name::tomorrow:
            return timespec{(day + 1) * time::seconds_per_day, 0};
        default:
            // Only now gets here; the other names have returned.
            return time::time_of_ticks(ticks);
    }
}

timespec timespec_from_year(std::uint32_t year) noexcept {
    return timespec_from_date(make_year_month_day(year, 1, 1));
}

// Narrows without a check: the grammar passes at most 9999 and 99, but a month of 257 would turn
// into 1.
civil_date make_year_month_day(std::uint32_t year, std::uint32_t month, std::uint32_t day) noexcept {
    return {static_cast<std::int16_t>(year), static_cast<std::uint8_t>(month),
            static_cast<std::uint8_t>(day)};
}

timespec timespec_from_date(const civil_date& date) noexcept {
    // Widened before the multiplication, since day 24,856 times 86,400 no longer fits a signed
    // 32-bit integer.
    return {static_cast<std::int64_t>(time::days_from_civil(date)) * time::seconds_per_day, 0};
}

bool is_real_date(const civil_date& date) noexcept {
    // The month is checked before last_day_of_month is asked about it. 2021-02-29 then fails on
    // the day, 2024-02-29 passes.
    if (date.year == std::numeric_limits<std::int16_t>::min() || date.month < 1 || date.month > 12)
        return false;
    return date.day >= 1 && date.day <= time::last_day_of_month(date.year, date.month);
}

}  // namespace mvl::query
