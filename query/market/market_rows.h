// The rows the market statements' engines read and write: query_result tables of the embedded
// SELECT on the way in, of the book's samples on the way out.
//
// - Cell readers: a text is a string or blob cell (symbols arrive as strings in results); a
//   number reader answers NaN for a cell that holds no number; a time reader answers the null
//   time point for a cell that holds no timestamp.
// - first_row_at_or_after(): a linear scan for the first row whose time cell is a timestamp not
//   before the time; a row without a timestamp is never at or after anything.
// - sort_rows_by_time(): a stable sort of the table's rows by the time cell, rows without one
//   first; rows already in order are left as they are. Moving a row keeps its cells' text
//   addresses.
// - check_required_columns(): false, with the handle's last error set to 0xC2000018 "Missing
//   required columns: {names}." (the missing ones in the list's order, joined by ", "), when a
//   required name is not a column.
// - step_nanoseconds(): a calendar step's length, a year 365.2425 days and a month 30.436875 days,
//   saturated at the 64-bit maximum; 0 or less for a step that does not move forward.
// - for_each_sample(): the sampling walk both engines share (see its comment).
// Calling thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "query/market/order_book.h"
#include "runtime/time/calendar.h"
#include "runtime/time/time_point.h"

namespace mvl::api {
class handle;
}

namespace mvl::finance {

using result_row = std::vector<query::result_cell>;
using row_iterator = query::result_rows::const_iterator;

std::string_view cell_text(const query::result_cell& cell) noexcept;
// A double cell's value, NaN for any other cell.
double cell_double(const query::result_cell& cell) noexcept;
// A double cell's value or a 64-bit integer cell's converted; NaN for any other cell.
double cell_number(const query::result_cell& cell) noexcept;
std::int64_t cell_integer(const query::result_cell& cell) noexcept;
mvl::timespec cell_time(const query::result_cell& cell) noexcept;

query::result_cell double_cell(double value) noexcept;
// A timestamp cell, or a null cell for the null time point.
query::result_cell time_cell(const mvl::timespec& t) noexcept;
// A string cell whose bytes are the pool's copy of the text.
query::result_cell text_cell(query::byte_pool& pool, std::string_view text);

// BUY for "buy", SELL for "sell", in any case; no_side for any other text.
order_side parse_side(std::string_view text) noexcept;

row_iterator first_row_at_or_after(row_iterator first, row_iterator last, std::size_t time_column,
                                   const mvl::timespec& t);
void sort_rows_by_time(query::result_rows& rows, std::size_t time_column);

bool check_required_columns(api::handle& h, const query::query_result& result,
                            std::initializer_list<std::string_view> required);

std::int64_t step_nanoseconds(const time::duration& step) noexcept;

// Points every string and blob cell of the result at a copy in the result's own pool, so that
// the result no longer depends on the tables its cells were copied from.
void own_cell_texts(query::query_result& result);

// The sample walk over the rows [p, e) of a time-sorted table: the first sample is at `start`;
// each sample applies the rows up to and including its time (apply(first, last)), then emits
// (emit(t)). The next sample is `step` later (add_nanoseconds), or, for a zero step, at the time
// of the first row not yet applied. The walk ends once every row before e has been applied, so
// the last sample is the first one at or after the last row's time.
template <class Apply, class Emit>
void for_each_sample(row_iterator p, row_iterator e, std::size_t time_column, mvl::timespec start,
                     const time::duration& step, Apply&& apply, Emit&& emit) {
    const std::int64_t every = step_nanoseconds(step);
    mvl::timespec t = start;
    while (p != e) {
        mvl::timespec after = t;
        after.add_nanoseconds(1);
        const row_iterator q = first_row_at_or_after(p, e, time_column, after);
        apply(p, q);
        emit(t);
        if (every > 0) {
            t.add_nanoseconds(every);
        } else {
            t = q == e ? mvl::timespec{} : cell_time((*q)[time_column]);
        }
        p = q;
    }
}

}  // namespace mvl::finance
