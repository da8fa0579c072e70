// The range reads (115) and the select fetch (134) of the stand-in node, answered from the rows
// of the table's buckets it holds (bucket_rows.h); column_rows() gives one column's rows.
//
// - 115: table (with its NUL), shard size, column index, ranges, type byte, value, pairs; the
//   answer is the kind byte of the type, then one chunk per bucket of the table that has rows in
//   the ranges (shard start order): shard size, start ms, the offsets and the values (8-byte
//   plain vectors; time points 16 bytes; texts in the span form, the empty text standing for
//   null). The value is a row limit and the pairs order it (range_row_limits.h): the earliest
//   rows, or the latest when the first pair orders descending.
// - 134 (the select fetch): head (the table), columns, trailer, ranges, the row limit, the
//   select body up to its column requests (kind, table, column, arguments, two varints, column
//   item), then the group map and the GROUP BY duration; the key list is not read. A condition where the
//   body's value goes is read and kept (fetch_conditions.h), and only the rows it keeps are answered
//   (rows_kept_by(), condition_answers.h); a failing evaluation answers as message 124 does.
//   Addressed to the node's id it is answered over every bucket of the table, addressed to a
//   bucket's id over that bucket. The answer is a select result (tag 1, the largest row count of
//   a column, the entries): per plain column (kind 21) the key as received and one series per
//   bucket with rows in the ranges; a row limit keeps the earliest rows over all series. An
//   aggregated request is answered with a single value over the rows of every bucket addressed
//   (select_answers.h); a code without a state is refused with serialization error 4.
//   What no node knows is refused with a log line naming it, before anything is read: a group
//   map naming no column (grouping by nothing), a map of another table than the head or of
//   several tables (kernel "not implemented"), a body ending before its group map (malformed). With a GROUP
//   BY duration or a group map the answer is a group-by result instead (tag 2, the largest row count of an
//   aggregated request): per request one group per (time bucket, values of the map's columns at the row) and
//   one state each. The time buckets are cut from each range's begin by the duration, calendar parts
//   included, as the client cuts them; without a duration each range is one bucket. The key holds the
//   bucket's interval first (without a duration only when there are several ranges, so that
//   each is grouped apart), then the columns' values in the map's order, the null item where the
//   row holds no cell of the column (the NULL group; the null code for an int64 column,
//   key_cells_at()). A plain request (kind 21) is answered with no group: it has no state, and
//   the client takes its groups from the aggregations beside it. A map column none of the node's
//   buckets of the table holds is refused with kernel "no such column". The faults of
//   select_answers.h change the answer.
// Handlers run on the cluster's I/O thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "runtime/time/time_point.h"
#include "tests/cluster/bucket_rows.h"
#include "tests/cluster/shard_store.h"

namespace mvl::testing {

using row_value = std::variant<std::int64_t, double, std::string, mvl::timespec>;
// A GROUP BY column's value in a row: none where the row holds no value of it (the NULL group).
using key_cell = std::optional<row_value>;

// Whether the value is its type's null marker (the minimum int64, NaN, the empty text, the null
// time point), which holds no value.
bool holds_null_marker(const row_value& v);

struct stored_row {
    mvl::timespec time;
    row_value value;
    friend bool operator==(const stored_row&, const stored_row&) = default;
};

// The rows of one column: of a bucket, or of writes merged in arrival order (bucket_rows.h).
std::vector<stored_row> column_rows(const bucket_rows& bucket, std::int64_t column_index);
std::vector<stored_row> column_rows(const std::vector<shard_write>& writes, std::int64_t column_index);

// Per GROUP BY column index, the kind of values this node holds the column as (the alternative of
// `shard_values` of the first of the buckets that holds it), none when none of them does: all a
// node knows of a column is what it was sent.
using key_kinds = std::vector<std::optional<std::size_t>>;
key_kinds key_column_kinds(const std::vector<std::shared_ptr<const bucket_rows>>& buckets,
                           const std::vector<std::uint64_t>& indexes);

// The GROUP BY columns' values in row `k` of a bucket, one per column (null: a bucket without it).
// An int64 column (a SYMBOL column's codes are int64 values to a node, which cannot tell the two
// apart) keys the value it holds, its null code (the minimum int64) included, and the null code
// where the row holds no cell of it; a column of another kind keys none there or at its null
// marker. `kinds` (key_column_kinds()) gives each column's kind for a bucket without it.
std::vector<key_cell> key_cells_at(const std::vector<const column_cells*>& by, const key_kinds& kinds,
                                   std::size_t k);

void install_column_row_handlers(node& self, shard_store& store);

}  // namespace mvl::testing
