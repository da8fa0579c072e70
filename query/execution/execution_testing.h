// Fixtures of the execution kernel tests: columns written as value lists, the comparison of
// columns that hold nulls, and the references the window kernels are checked against: a naive
// one that looks at every row of every window, and the windows' algorithm as first written, with
// its full search of the window whenever the extreme leaves it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/wire/column_request_key.h"
#include "query/execution/column_values.h"
#include "query/execution/window_extremum.h"
#include "query/planner/timestamped_column.h"
#include "runtime/time/calendar.h"

namespace mvl::query::execution_testing {

inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();
inline constexpr std::int64_t null64 = null_int64;
inline constexpr std::int64_t max64 = std::numeric_limits<std::int64_t>::max();

// Rows one second apart from 0 s, unless times are given.
template <class Value>
column_rows<Value> rows_of(std::vector<Value> values, std::vector<timespec> times = {}) {
    column_rows<Value> rows;
    if (times.empty())
        for (std::size_t i = 0; i < values.size(); ++i) times.push_back({static_cast<std::int64_t>(i), 0});
    rows.times = std::move(times);
    rows.values = std::move(values);
    return rows;
}

inline column_request_key item_of(aggregation_type kind, request_arguments arguments = {}) {
    column_request_key item;
    item.kind = static_cast<std::uint8_t>(kind);
    item.arguments = std::move(arguments);
    return item;
}

inline time::duration seconds_window(std::int64_t seconds, std::int64_t nanoseconds = 0) {
    return {0, 0, 0, seconds, nanoseconds};
}

// Equal values, NaN equal to NaN; `exact` also tells -0.0 from +0.0 (and NaNs apart by bits).
inline bool same_value(double a, double b, bool exact = false) {
    if (exact) return std::memcmp(&a, &b, sizeof a) == 0;
    return (std::isnan(a) && std::isnan(b)) || a == b;
}
inline bool same_value(std::int64_t a, std::int64_t b, bool = false) {
    return a == b;
}

// Value lists that agree row for row; a failure names the first row that differs.
template <class Value>
::testing::AssertionResult same_values(const std::vector<Value>& got, const std::vector<Value>& want,
                                       bool exact = false) {
    if (got.size() != want.size())
        return ::testing::AssertionFailure()
               << got.size() << " rows where " << want.size() << " were expected";
    for (std::size_t i = 0; i < got.size(); ++i)
        if (!same_value(got[i], want[i], exact))
            return ::testing::AssertionFailure()
                   << "row " << i << " is " << got[i] << ", expected " << want[i];
    return ::testing::AssertionSuccess();
}

// A window of the references: N samples, or a duration taken as a count of nanoseconds.
struct reference_window {
    std::uint64_t samples = 0;  // 0: a duration window
    __int128 reach_ns = 0;

    static reference_window of_samples(std::uint64_t n) { return {n, 0}; }
    static reference_window of_duration(const time::duration& d) {
        const __int128 calendar =
            (__int128{d.years} * 584388 + __int128{d.months} * 48699 + __int128{d.days} * 1600) * 54;
        return {0, (calendar + d.seconds) * 1'000'000'000 + d.nanoseconds};
    }
    // Whether row j is in the window of row i (j <= i).
    bool holds(const std::vector<timespec>& times, std::size_t j, std::size_t i) const {
        if (samples != 0) return i - j < samples;
        const auto ns = [](const timespec& t) { return __int128{t.seconds} * 1'000'000'000 + t.nanoseconds; };
        return ns(times[j]) + reach_ns > ns(times[i]);
    }
};

enum class window_operation { average, sum, maximum, minimum };

// Every row's window looked at afresh: from the first valid row on, the sum, mean (int64:
// wrapping sum, truncated quotient), maximum or minimum of the window's valid values; average
// and sum keep a null where the window holds none, maximum and minimum give null there.
template <class Value>
std::vector<Value> naive_window(const column_rows<Value>& column, reference_window window,
                                window_operation op) {
    const std::vector<Value>& in = column.values;
    std::vector<Value> out = in;
    const std::size_t first = first_valid_position<Value>(in);
    for (std::size_t i = first; i < in.size(); ++i) {
        std::optional<Value> total, best;
        std::int64_t count = 0;
        for (std::size_t j = i + 1; j-- > first;) {
            if (!window.holds(column.times, j, i)) break;
            const Value x = in[j];
            if (is_null_value(x)) continue;
            total = total ? add_values(*total, x) : x;
            ++count;
            if (!best || (op == window_operation::maximum ? x > *best : x < *best)) best = x;
        }
        switch (op) {
            case window_operation::average:
                if (count) out[i] = divide_values(*total, static_cast<Value>(count));
                break;
            case window_operation::sum:
                if (count) out[i] = *total;
                break;
            case window_operation::maximum:
            case window_operation::minimum:
                out[i] = best ? *best : null_value_of<Value>();
                break;
        }
    }
    return out;
}

// The moving extreme as its algorithm was first written: the extreme is kept until a strictly
// better value arrives or it leaves the window; then the window's rows are searched from the
// newest to the oldest (find_window_extremum()), and a duration window drops the rows before
// the one found. O(n x window).
template <extremum_kind Kind, class Value>
std::vector<Value> searched_window_extremes(const column_rows<Value>& column, reference_window window) {
    const std::vector<Value>& in = column.values;
    std::vector<Value> out = in;
    if (in.size() < 2) return out;
    std::deque<std::size_t> rows;
    Value extreme = null_value_of<Value>();
    std::size_t extreme_position = 0;
    for (std::size_t i = first_valid_position<Value>(in); i < in.size(); ++i) {
        while (!rows.empty() && !window.holds(column.times, rows.front(), i)) rows.pop_front();
        rows.push_back(i);
        if (improves<Kind>(in[i], extreme)) {
            extreme = in[i];
            extreme_position = i;
        } else if (!window.holds(column.times, extreme_position, i)) {
            const auto best =
                find_window_extremum<Kind>(rows.cbegin(), rows.cend(), std::span<const Value>(in));
            extreme = in[*best];
            extreme_position = *best;
            if (window.samples == 0) rows.erase(rows.cbegin(), best);
        }
        out[i] = extreme;
    }
    return out;
}

}  // namespace mvl::query::execution_testing
