// The carrier messages that carry table data to the nodes, after the u16 message id and the flag
// byte 0 (all fixed-width values little-endian; "i64 list" is a varint count and raw 8-byte
// values; strings are a varint length and the bytes):
//
//   144 shard_push        u8 fast, u8 options, table, bucket, varint shard size, varint shard
//                         start, i64 list offsets, string list names, i64 list indexes, blocks,
//                         i64 list where_duplicate indexes
//   146 shard_async_push  as 144 without the fast byte
//   145 shard_truncate_push  table through blocks as 144, then varint n and n pieces of four
//                         varints (begin seconds, begin ns, end seconds, end ns)
//   blocks of 144-146     varint count, then per block a kind byte and: 0 int64 i64 list, 1 double
//                         (count, raw doubles), 2 byte ranges (count, then length and bytes each),
//                         3 timestamps (count, raw 16-byte seconds and nanoseconds)
//   128 table_shard_push  table and bucket as text with NUL (length + 1, bytes, 0), presence byte
//                         (4 present, 128 absent), then varint shard size, varint shard start,
//                         varint column count and per column: varint index, name, u8 kind (0
//                         double, 1 int64, 2 timestamps, 3 byte ranges), varint shard size,
//                         varint shard start, i64 list offsets, count and values; then u8 flag
// Signed values travel as their two's-complement 64-bit pattern (a negative varint takes ten
// bytes). Every encoder but the gathered one copies what it reads, into one buffer of its own or
// the caller's bytes, so the result outlives the caller's arrays.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "client/batch/shard_push_message.h"
#include "client/batch/timeseries_table.h"
#include "client/wire/carrier_payload.h"

namespace mvl::client {

// 144, 145 or 146 by the message's mode part, into a buffer of its own.
built_payload encode_shard_push(const shard_push_message& message);
// The same bytes written at `out`, which has room for shard_push_bound(message) of them; answers
// the bytes written.
std::size_t shard_push_bound(const shard_push_message& message) noexcept;
std::size_t write_shard_push(const shard_push_message& message, std::uint8_t* out) noexcept;

// One block of a batch table; a null block is sent as absent. The gathered form leaves the
// block's long arrays (offsets and fixed-width values of 4 KiB and more) where they are, as
// pieces of the payload, and keeps `block` alive with it; byte ranges are copied either way.
built_payload gather_table_shard_push(std::string_view table_name, std::string_view bucket_name,
                                      std::shared_ptr<const timeseries_table> block, std::uint8_t flag);
built_payload encode_table_shard_push(std::string_view table_name, std::string_view bucket_name,
                                      const timeseries_table* block, std::uint8_t flag);

// The estimated bytes a message takes in a batch: 64 + 32 per column name + per row 8 for the
// offset and 8 per block (16 for timestamps), plus every byte-range length, so that blobs count
// with their size; a message without blocks counts its rows. A truncate message adds 16 per piece
// and 2.
std::uint64_t estimate_shard_size(const shard_push_message& message) noexcept;

// Both sizes of a message from one pass over its byte ranges, which a push of many rows would
// otherwise read once for each.
struct shard_size {
    std::uint64_t estimate = 0;
    std::size_t bound = 0;
};
shard_size measure_shard(const shard_push_message& message) noexcept;

}  // namespace mvl::client
