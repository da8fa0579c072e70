/*
 * Converts between a count of seconds and its UTC text by way of a day number. Formatting splits
 * the count into a day and the second within it, then turns the day into a civil date. Parsing
 * walks the text from left to right with two small readers that share one cursor, then rebuilds
 * the count from six fields.
 */
#include "runtime/time/timestamp_text.h"

#include <fmt/format.h>

#include "runtime/time/civil_days.h"

namespace mvl::time {

std::string format_timestamp(std::int64_t seconds) {
    // Both parts round down, so -1 gives day -1 and second 86,399, which prints as
    // 1969-12-31T23:59:59Z.
    const std::int64_t days = floor_div(seconds, seconds_per_day);
    const std::int64_t s =
        floor_mod(seconds, seconds_per_day);  // no product: it would overflow near INT64_MIN
    const wide_date date = wide_civil_from_days(days);
    const std::int64_t year = date.year;
    // The sign is written apart because a width of 4 would count it: year -1 must print as -0001,
    // not -001.
    return fmt::format("{}{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year < 0 ? "-" : "", year < 0 ? -year : year,
                       date.month, date.day, s / 3600, (s / 60) % 60, s % 60);
}

namespace {

// An optional sign and exactly `digits` decimal digits.
bool read_field(std::string_view text, std::size_t& at, int digits, int& value) {
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    int v = 0;
    for (int i = 0; i < digits; ++i, ++at) {
        if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
        v = v * 10 + (text[at] - '0');
    }
    // Set only once all digits were read. On failure the cursor may already have moved, so the
    // caller must give up rather than try another form.
    value = negative ? -v : v;
    return true;
}

bool read_literal(std::string_view text, std::size_t& at, char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

}  // namespace

std::int64_t parse_timestamp(std::string_view text) {
    std::size_t at = 0;
    int year = 0, month = 0, day = 0, hours = 0, minutes = 0, seconds = 0;
    if (!read_field(text, at, 4, year) || !read_literal(text, at, '-') || !read_field(text, at, 2, month) ||
        !read_literal(text, at, '-') || !read_field(text, at, 2, day) || !read_literal(text, at, 'T') ||
        !read_field(text, at, 2, hours) || !read_literal(text, at, ':') ||
        !read_field(text, at, 2, minutes) || !read_literal(text, at, ':') ||
        !read_field(text, at, 2, seconds)) {
        return 0;
    }
    // The day count is widened before the product, which passes the signed 32-bit range in 2038.
    return static_cast<std::int64_t>(days_from_civil(year, month, day)) * seconds_per_day +
           ((static_cast<std::int64_t>(hours) * 60 + minutes) * 60 + seconds);
}

}  // namespace mvl::time
