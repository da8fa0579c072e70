// Received points of a column read appended to its result column.
//
// - append_points(): every point in order (time to the times, value to the values; blob and text
//   bytes copied into one new shared buffer per value; no byte, as for a null symbol, is a null
//   buffer, as the range hand-back keeps it), then the column stably sorted by time (equal times
//   keep their received order). The order is checked while appending: input that continues the
//   column in time order is never re-sorted.
// - The column's storage must already be of the points' kind (set_type() by the caller: double
//   storage for doubles, int64 for int64, time points for timestamps, byte buffers for blob and
//   text points); another kind throws std::bad_variant_access with nothing appended.
// - append_records(): the numeric records of a read, consumed shard by shard in base order: each
//   shard's points are appended as append_points() appends them and the shard is freed before
//   the next is read, so that the received chunks and the column are never both held whole.
//   The records are left empty. take_records() does the same and keeps the received order (a
//   range read's shards come in base order, each in the order its node sent).
// - take_first_records(): take_records() of only the rows that may be among the first `count`
//   when the rows are ordered by their values alone (descending or ascending, equal values in
//   received order): those first `count` rows and every null row (a NaN, the least int64, the
//   null time), in received order. Ordering the column's rows then gives the same first rows as
//   ordering all the received ones, and no row past them is ever held. A count of 0 takes all.
//   Given the shards kept in their received frames (frame_shards), the same rows are read in
//   place, no chunk is decoded, and the records (frames included) are left empty.
// One writer per column.
#pragma once

#include <cstdint>
#include <span>

#include "client/requests/range_reads.h"
#include "client/requests/symbol_points.h"
#include "query/planner/timestamped_column.h"

namespace mvl::query {

void append_points(std::span<const client::double_point> points, timestamped_column& column);
void append_points(std::span<const client::int64_point> points, timestamped_column& column);
void append_points(std::span<const client::timestamp_point> points, timestamped_column& column);
void append_points(std::span<const client::blob_point> points, timestamped_column& column);
void append_points(std::span<const client::symbol_point> points, timestamped_column& column);

void append_records(client::shard_records<protocol::double_column_chunk>& records,
                    timestamped_column& column);
void append_records(client::shard_records<protocol::int64_column_chunk>& records, timestamped_column& column);
void append_records(client::shard_records<protocol::timestamp_column_chunk>& records,
                    timestamped_column& column);

void take_records(client::shard_records<protocol::double_column_chunk>& records, timestamped_column& column);
void take_records(client::shard_records<protocol::int64_column_chunk>& records, timestamped_column& column);
void take_records(client::shard_records<protocol::timestamp_column_chunk>& records,
                  timestamped_column& column);

void take_first_records(client::shard_records<protocol::double_column_chunk>& records,
                        timestamped_column& column, std::uint64_t count, bool descending);
void take_first_records(client::shard_records<protocol::int64_column_chunk>& records,
                        timestamped_column& column, std::uint64_t count, bool descending);
void take_first_records(client::shard_records<protocol::timestamp_column_chunk>& records,
                        timestamped_column& column, std::uint64_t count, bool descending);

void take_first_records(client::frame_shards<double>& records, timestamped_column& column,
                        std::uint64_t count, bool descending);
void take_first_records(client::frame_shards<std::int64_t>& records, timestamped_column& column,
                        std::uint64_t count, bool descending);
void take_first_records(client::frame_shards<mvl::timespec>& records, timestamped_column& column,
                        std::uint64_t count, bool descending);

}  // namespace mvl::query
