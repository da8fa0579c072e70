// Moving-window transformations of a fetched double or int64 column, in place: the window
// dispatch of a SELECT item, the moving average, sum, minimum and maximum over a window of samples
// or of time, and the exponential moving average.
//
// apply_window_function() reads the item's single argument:
// - a sample count N (the integer read as unsigned): 0 is 0xC2000018; over an empty column
//   nothing happens (0); kinds 23, 25, 26, 27 run their sample kernel, 35 the exponential moving
//   average, any other kind is 0xE3000002;
// - a duration: all fields zero, a negative calendar part (in seconds, 64-bit) or a clock part
//   (seconds, nanoseconds) before (0, 0) is 0xC2000018; over an empty column nothing happens;
//   kinds 23, 25, 26, 27 run their duration kernel, any other kind is 0xE3000002;
// - a text, or an item without exactly one argument: 0xE3000002.
// Every refusal comes before the first value is written: a refused column is untouched.
//
// Windows. A sample window at row i holds rows i - N + 1 .. i; a duration window holds the rows
// whose time t has t + D > T, T being row i's time (t + D: the calendar part as years x 584388 +
// months x 48699 + days x 1600 units of 54 s, then the clock part, nanoseconds normalised, all in
// 64-bit arithmetic that wraps). Rows' times ascend. Nulls take a place in a sample window but
// never count.
// - Leading nulls stay. From the first valid row on, a row whose window holds a valid value
//   receives the sum, the mean (int64: truncated toward zero; sums wrap), the maximum or the
//   minimum of the valid values of its window; a row whose window holds none keeps its null
//   (average and sum) or receives null (maximum and minimum).
// - Ties of the extremes: the extreme once taken stays while it is in the window and no strictly
//   better value arrives; when it leaves, the newest of the best values of the window takes over
//   (find_window_extremum()'s rule). Each row costs amortised constant time, whatever N or D.
// Exponential moving average, alpha = 2 / (N + 1): leading nulls stay, the first valid value
// starts the average E, every later valid x moves it to (1 - alpha) E + alpha x, and every row
// from there on receives E (int64: truncated toward zero, null when outside the range).
// Pure functions over the caller's column, one thread at a time per column.
#pragma once

#include <cstdint>

#include "client/api.h"
#include "client/wire/column_request_key.h"
#include "query/planner/timestamped_column.h"
#include "runtime/time/calendar.h"

namespace mvl::query {

// The distance a duration window reaches: seconds and nanoseconds (0 to 999,999,999), wrapped.
struct window_reach {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
};

// The calendar part of a duration in seconds; never overflows 64 bits for 32-bit fields.
std::int64_t calendar_seconds(const time::duration& d) noexcept;
window_reach reach_of(const time::duration& d) noexcept;
// Whether a row at time `t` has left the window of the row at time `now`: t + reach <= now.
bool left_window(const timespec& t, const window_reach& reach, const timespec& now) noexcept;

mvl_error_t apply_window_function(double_rows& column, const column_request_key& item);
mvl_error_t apply_window_function(int64_rows& column, const column_request_key& item);

void moving_average(double_rows& column, std::uint64_t samples);
void moving_average(int64_rows& column, std::uint64_t samples);
void moving_average(double_rows& column, const time::duration& span);
void moving_average(int64_rows& column, const time::duration& span);

void moving_sum(double_rows& column, std::uint64_t samples);
void moving_sum(int64_rows& column, std::uint64_t samples);
void moving_sum(double_rows& column, const time::duration& span);
void moving_sum(int64_rows& column, const time::duration& span);

void moving_max(double_rows& column, std::uint64_t samples);
void moving_max(int64_rows& column, std::uint64_t samples);
void moving_max(double_rows& column, const time::duration& span);
void moving_max(int64_rows& column, const time::duration& span);

void moving_min(double_rows& column, std::uint64_t samples);
void moving_min(int64_rows& column, std::uint64_t samples);
void moving_min(double_rows& column, const time::duration& span);
void moving_min(int64_rows& column, const time::duration& span);

void exponential_moving_average(double_rows& column, std::uint64_t samples);
void exponential_moving_average(int64_rows& column, std::uint64_t samples);

}  // namespace mvl::query
