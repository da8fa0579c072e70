// Column references of value expressions: the columns the nodes returned are not computed again,
// they are looked up in the statement's column map (the resolve_expression_column() family of
// expression_evaluator, defined in column_references.cpp).
//
// - Qualified t.x: one element, t's column shared with the map, or {"", column, no column} when
//   the map has none (not an error: later steps decide). An aggregation of it, where tables merge
//   by time (a GROUP BY duration), is t's column kept apart ("$multitables" column "t.x") when t
//   has none of its own.
// - "$timestamp" and "$table" (exact case): bound to the evaluator's current element when there
//   is one (its own times as timestamp values; a one-row text of the name "$table" shows for
//   the table), an element without a column passed through unchanged; unbound placeholders
//   otherwise. Any other name beginning with '$' appends "Got unknown reserved column '{}'." to
//   the statement's messages and fails with 0xC200001D.
// - Unqualified x (and aggregations over it unless tables merge): one element per table whose
//   entry matches, sorted by table name as bytes; none is an empty value.
// - Merged aggregations: the matching entries that hold state rows, folded in table-name order
//   (so the outcome never depends on the map's hash order) into one element, its first column
//   copied so the map is never changed; the table is "" once two different tables meet, and
//   without GROUP BY over several FROM tables whichever fed it (a row of its own). States
//   merge by merge_partial_states(), so first and last of texts the symbol pass named meet too.
//   When none holds a state row, the first matching one as it is (an aggregation no row fed,
//   like one written with its table: null beside another, not no row); none matching is empty.
//   Columns of rows per range (timestamped_column's row ranges) pair range by range
//   (merge_range_columns()), else as merge_aggregated_columns() pairs them.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "query/planner/timestamped_column.h"

namespace mvl::query {

// Where tables merge by time, the two aggregations a binary node pairs each get a null row at every
// bucket where only the other has a row (a copy; the column itself when none is missing or either
// is not an aggregation): beside the merged sum(v), sum(a.v) at a bucket only other tables fed is
// null, and so is their difference, not the merged value against nothing; so is a sample moment
// of one value beside another aggregation of its column.
std::shared_ptr<timestamped_column> with_buckets_of(const std::shared_ptr<timestamped_column>& column,
                                                    const timestamped_column& other);

// Left empty: the right; right empty or equal: the left; two different tables: "".
std::string_view combine_table_names(std::string_view left, std::string_view right) noexcept;

// A new aggregated column (the first's kind word and aggregation) holding the two columns' state
// rows merged: by time when `by_timestamp` (the earlier row alone, equal times combined), else
// pair by pair in row order; an empty state steps aside for the other, left-overs follow. Rows
// whose state finalises to null are not kept, except a pair in row order: both columns hold that
// row (the row of a range without a value), so the merge keeps it as a null row. Throws api_exception for a
// state the aggregation cannot finalise.
std::shared_ptr<timestamped_column> merge_aggregated_columns(const timestamped_column& first,
                                                             const timestamped_column& second,
                                                             bool by_timestamp);

// Columns of one row per range (timestamped_column's row ranges), as without GROUP BY over
// several ranges: the two columns' states paired range by range, every range keeping its row, as
// merge_aggregated_columns() pairs them in row order; the rows keep their ranges. Null when either
// column does not hold one row per range of the same ranges.
std::shared_ptr<timestamped_column> merge_range_columns(const timestamped_column& first,
                                                        const timestamped_column& second);

// The time of each row of the column.
const std::vector<mvl::timespec>& row_times(const timestamped_column& column);

}  // namespace mvl::query
