// mvl::time::range_generator: cuts a base time range into the calendar pieces that a query's
// time-ranges generator keeps: certain months, certain weekdays, certain times of day, or the
// days that satisfy one DATEPART condition on the year, month, day of the month or weekday.
//
// Dates are UTC civil dates; pieces are half-open intervals in time order, clipped to the base
// range. Whole months and whole days that touch are merged; time-of-day pieces never are.
// Construction is cheap; generate() is const and may run on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "runtime/time/calendar.h"

namespace mvl::time {

enum class datepart : std::int32_t { none = 0, year = 1, month = 3, day = 5, weekday = 7 };
enum class relationship : std::int32_t {
    equal = 1,
    not_equal = 2,
    less = 3,
    less_equal = 4,
    greater = 5,
    greater_equal = 6
};

// For the weekday part the value is Sunday 0 (as the query grammar writes it) or 7, Monday 1 to
// Saturday 6; the relations order the days Monday first, Sunday last.
struct datepart_spec {
    datepart part{datepart::none};
    relationship rel{relationship::equal};
    std::int32_t value{0};
    friend bool operator==(const datepart_spec&, const datepart_spec&) = default;
};

// Inclusive (first, last); first after last wraps over the year end: (11, 2) is Nov to Feb.
using month_range = std::pair<int, int>;
// Inclusive (first, last), Sunday 0 to Saturday 6; wraps over the week end: (5, 1) is Fri to Mon.
using weekday_range = std::pair<int, int>;
// Nanosecond offsets from midnight, {start, end}; an end before the start crosses midnight: each
// day gives the part before the end and the part from the start on, (22:00, 06:00) the nights.
using time_of_day_interval = std::pair<std::int64_t, std::int64_t>;

// The most pieces one cut may make (and the time-range generators' cap as well): a filter over a
// long range would otherwise take gigabytes and seconds before anything could refuse it.
inline constexpr std::size_t max_generated_intervals = 1'000'000;

// The cut would make more pieces than its limit; what() names the limit.
struct too_many_intervals : std::length_error {
    using std::length_error::length_error;
};

inline constexpr int first_calendar_year = -32'767;
inline constexpr int last_calendar_year = 32'766;

class range_generator {
public:
    // Pass the single month range (1, 12) when no months are named and (0, 6) when no weekdays
    // are. Numbers outside 1 to 12 (months) or 0 to 6 (weekdays) are ignored.
    range_generator(const std::vector<month_range>& months, const std::vector<weekday_range>& weekdays,
                    std::vector<time_of_day_interval> times_of_day, datepart_spec condition);

    // Throws std::out_of_range when a day of the base range lies outside the years
    // first_calendar_year to last_calendar_year, and too_many_intervals when the cut would make
    // more than `limit` pieces.
    std::vector<interval> generate(const interval& base, std::size_t limit = max_generated_intervals) const;

    bool has_month(int m) const noexcept { return m >= 1 && m <= 12 && (months_ >> m & 1u) != 0; }
    bool has_weekday(int w) const noexcept { return w >= 0 && w <= 6 && (weekdays_ >> w & 1u) != 0; }

private:
    std::uint16_t months_{0};   // bit m for month m
    std::uint8_t weekdays_{0};  // bit w for weekday w, Sunday 0
    std::vector<time_of_day_interval> times_of_day_;
    datepart_spec condition_;
};

}  // namespace mvl::time
