// The transformation items of a SELECT (cumulative_sum, cumulative_product, macd, rsi and the
// moving windows of moving_windows.h) applied to a fetched double or int64 column, in place, row
// for row: the column keeps its length and its times.
//
// transform_column(), by the item's kind:
// - 24 cumulative_sum, 28 cumulative_product: from the first valid value V on, a valid x moves V
//   to V + x (V x x) and every row receives V; the double sum starts from V + 0.0, so a
//   first -0.0 is +0.0 in its row and after it. int64 arithmetic wraps.
// - 36 macd: two exponential averages from the first valid value, weights 2/13 and 2/27; a row
//   receives E12 - E26 after its own update (the first valid row 0, a null row the current
//   difference). int64 columns run in double and come back truncated toward zero.
// - 37 rsi: rsi() below.
// - any other kind: the item must carry exactly one argument (else 0xE3000002); the window
//   dispatch apply_window_function() decides.
// macd and rsi refuse any argument with 0xC2000042. Leading nulls stay; a column without a valid
// value is left as it is; every refusal comes before the first write.
//
// rsi(), period 14 with Wilder's smoothing: the first valid row receives null; while fewer than 15
// valid values followed it, gains G and losses L (a negative sum) add up the changes; at the 15th
// both are divided by 14 and from there a change c moves them to (13 G + gain) / 14 and
// (13 L + loss) / 14. After every valid value the output R = 100 - 100 / (G / -L + 1) is
// recomputed when L is not zero (double: |L| at least the double epsilon), and every row receives
// the current R, null until the first loss. int64 columns compute in wrapping 64-bit arithmetic
// with truncating division; a step whose divisor 1 - G / L is 0 (only reached when G wrapped)
// keeps the previous R.
// Pure functions over the caller's column, one thread at a time per column.
#pragma once

#include "client/api.h"
#include "client/wire/column_request_key.h"
#include "query/planner/timestamped_column.h"

namespace mvl::query {

mvl_error_t transform_column(double_rows& column, const column_request_key& item);
mvl_error_t transform_column(int64_rows& column, const column_request_key& item);

void rsi(double_rows& column);
void rsi(int64_rows& column);

}  // namespace mvl::query
