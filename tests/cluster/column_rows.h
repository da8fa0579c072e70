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
//   item), then the group map and the GROUP BY duration. A condition where the body's value
//   goes is read and kept (fetch_conditions.h), and only the rows it keeps are answered
//   (rows_kept_by(), condition_answers.h); a failing evaluation answers as message 124 does.
//   Addressed to the node's id it is answered over every bucket of the table, addressed to a
//   bucket's id over that bucket. The answer is a select result (tag 1, the largest row count of
//   a column, the entries): per plain column (kind 21) the key as received and one series per
//   bucket with rows in the ranges; a row limit keeps the earliest rows over all series. An
//   aggregated request is answered with a single value over the rows of every bucket addressed
//   (select_answers.h); a code without a state is refused with serialization error 4.
//   A group map naming no column (grouping by nothing) is no request a node knows: it is refused
//   with kernel "not implemented" and a log line, before anything is read. With a GROUP BY
//   duration or a group map the answer is a group-by result instead (tag 2, the largest row
//   count of an aggregated request): per request one group per (time bucket, values of the map's
//   columns at the row) and one state each. The
//   time buckets are cut from each range's begin by the duration, calendar parts included, as
//   the client cuts them; without a duration each range is one bucket. The key holds the
//   bucket's interval first (without a duration only when there are several ranges, so that
//   each is grouped apart), then the columns' values in the map's order, the null item where the
//   row holds no cell of the column (the NULL group; the null code for a SYMBOL column). A plain request
//   groups every row and answers the empty state: the client reads its values from the keys. A map column
//   none of the node's buckets of the table holds is refused with kernel "no such column". The faults of
//   select_answers.h change the answer.
// Handlers run on the cluster's I/O thread.
#pragma once

#include <cstdint>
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

// Per GROUP BY column index, whether the table, as the node owning its name describes it, has a
// SYMBOL column there (false for a table without a description).
std::vector<bool> symbol_key_columns(cluster& ring, const std::string& table,
                                     const std::vector<std::uint64_t>& indexes);

// The GROUP BY columns' values in row `k` of a bucket, one per column (null: a bucket without it);
// none where the row holds no cell of the column or its null marker. A node keys a SYMBOL column
// (`symbols`, one flag per column) by its int64 codes, so there the NULL group's cell is the null
// code (the minimum int64) instead.
std::vector<key_cell> key_cells_at(const std::vector<const column_cells*>& by,
                                   const std::vector<bool>& symbols, std::size_t k);

void install_column_row_handlers(cluster& ring, node& self, shard_store& store);

}  // namespace mvl::testing
