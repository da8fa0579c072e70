// What the stand-in node's stored shards hold per column, and the range reads (115) and the
// range erasure (139) answered from it.
//
// - column_rows(): the rows of one column of one bucket, replaying the bucket's kept writes in
//   arrival order: a write that carries the column first removes the column's rows inside its
//   truncate pieces, then adds its own rows (time = shard start in ms + offset in ns). An
//   erasure is kept as a write of message 139 carrying the column without rows, its ranges as
//   pieces. Rows keep their arrival order within one time.
// - 115: table (with its NUL), shard size, column index, ranges, type byte, value, pairs; the
//   answer is the kind byte of the type, then one chunk per bucket of the table that has rows in
//   the ranges (bucket order): shard size, start ms, the offsets and the values (8-byte plain
//   vectors; time points 16 bytes; texts in the span form, the empty text standing for null).
//   The value is a row limit and the pairs order it (range_row_limits.h).
// - 139 (option 56, addressed to the node): head (the table), the columns (one is used), trailer, ranges; the
// node erases the rows
//   of that column in the ranges in every bucket of the table it holds and answers their number
//   as the value.
// - 134 (the select fetch): head (the table), columns, trailer, ranges, the row limit, the
//   select body up to its column requests (kind, table, column, arguments, two varints, column
//   item). A condition where the body's value goes is read and kept (fetch_conditions.h), and
//   only the rows it keeps are answered (rows_kept_by(), condition_answers.h); a failing
//   evaluation answers as message 124 does. Addressed to the node's id it is answered over every bucket
//   of the table, addressed to a bucket's id over that bucket. The answer is a select result (tag 1, the
//   largest row count of a column, the entries): per plain column (kind 21) of type double, int64 or symbol
//   the key as received and one series per bucket with rows in the ranges (bucket order); a row limit keeps
//   the earliest rows over all series. An aggregated request is answered with a single value over the rows of
//   every bucket addressed (select_answers.h); other types and codes are refused with serialization error 4.
//   With a GROUP BY duration (its clock part), or else with a group map (grouped by the values of its member
//   columns, each member's index naming the stored column; the keyed column slot is not read for it), the
//   answer is a group-by result instead (tag 2, the largest row count of a column): per aggregated request
//   its groups and one state each; plain requests are left out. A member column none of the node's kept
//   writes of the table carries is refused with kernel "no such column". The faults of select_answers.h
//   change the answer.
// Handlers run on the cluster's I/O thread.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "runtime/time/time_point.h"
#include "tests/cluster/shard_store.h"

namespace mvl::testing {

using row_value = std::variant<std::int64_t, double, std::string, mvl::timespec>;

struct stored_row {
    mvl::timespec time;
    row_value value;
    friend bool operator==(const stored_row&, const stored_row&) = default;
};

std::vector<stored_row> column_rows(const std::vector<shard_write>& writes, std::int64_t column_index);

// The time of a row kept at `offset_ns` past its shard's start.
mvl::timespec stored_row_time(std::int64_t shard_start_ms, std::int64_t offset_ns);

// The name every bucket of the table begins with.
std::string bucket_prefix_of(const std::string& table);

void install_column_row_handlers(cluster& ring, node& self, shard_store& store);

}  // namespace mvl::testing
