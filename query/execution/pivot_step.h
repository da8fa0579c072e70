// The PIVOT step: the columns of every pivoted table split by the distinct values of the PIVOT
// column, then handed, in value order, to the builder of the pivoted result columns
// (query/shaping/pivoted_columns.h).
//
// - Per pivoted table (pivot_tables() for the join; none: "Got unsupported JOIN ('{}') in late
//   query PIVOT handling" with the join's name), the PIVOT column's plain request; a table
//   without it, or whose column has no type or origin 0, is skipped.
// - The value columns of that table (the plan's value columns qualified with it) are gathered
//   by name, the first of a name kept; one missing from the requests throws
//   std::out_of_range("key not found"); one whose row count differs from the PIVOT column's logs
//   "Got columns '{}' and '{}' from the table '{}' to pivot that have different sizes ({} and
//   {})" at level 4 and throws "Unsupported PIVOT operation due to columns of different sizes".
// - A row whose value is null (NaN, the smallest int64, the null time point, no bytes) is in no
//   group. Doubles -0.0 and 0.0 are one value. Byte values group by their text (the bytes
//   without one trailing 0 byte, so AB and AB\0 are one value) in byte order; numbers and
//   times in ascending order. Two tables sharing a value feed one group, the earlier first.
// - The PIVOT column and the pivoted tables' value columns leave the column requests.
// - A PIVOT column stored as another kind than its type says throws std::bad_variant_access.
// - The groups may make at most max_pivot_columns result columns (the distinct values times the
//   columns each makes: one per aggregation of a value column, or the plain column): the value
//   past that throws pivot_refused, before any result column is built, with a text naming the
//   cap (the statement's message, an invalid query).
// - Once the groups are known, the rows the result may come to (every row split; by a GROUP BY
//   duration at most one a bucket of the time ranges, each bucket when an aggregation gives an
//   empty bucket a value; at most OFFSET + LIMIT when the builders hold no more) times its
//   columns (those the groups make and the items beside them) may come to at most
//   max_pivot_cells: past that pivot_refused names the rows, the columns, their product and the
//   bound, before any result column is built.
// run_pivot() returns the builder's status (a refused value text); the failures above throw.
// Calling thread only.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "client/api.h"
#include "query/planner/timestamped_column.h"
#include "runtime/time/time_point.h"

namespace mvl::query {

struct query_context;

inline constexpr std::size_t max_pivot_columns = 100'000;
inline constexpr std::uint64_t max_pivot_cells = 20'000'000;

struct pivot_refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A value's text as the result column names show it.
std::string pivot_value_text(double v);
std::string pivot_value_text(std::int64_t v);
std::string pivot_value_text(const mvl::timespec& v);

// Appends row `row` of `source` to `destination`; storages of two kinds throw
// std::bad_variant_access.
void copy_row(timestamped_column& destination, const timestamped_column& source, std::size_t row);

mvl_error_t run_pivot(query_context& context);

}  // namespace mvl::query
