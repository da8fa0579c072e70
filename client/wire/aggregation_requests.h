// The requests of the aggregation families: per column over time ranges (113, 114, 121, 123),
// per shard bucket over a row bitmap (126), and per table, grouped (127, 130).
//
// After the envelope (message id u16, flag 0); varints unless said otherwise; the table name is a
// varint length and the name with one terminating zero byte, counted in the length:
//   113/114/121/123  table name, shard size, column index, aggregation count, per aggregation
//                    begin seconds, begin nanoseconds, end seconds, end nanoseconds, the code (u8).
//                    The id follows the column type: 0 -> 114, 1 and 4 -> 113, 2 and 5 -> 121,
//                    3 -> 123.
//   126              table name, shard size, column index, column type (u8), the code (u8), the
//                    bitmap's byte string (varint length, bytes), its row count, every word
//                    (ceil(rows / 64) of them, their number not written; words the bitmap
//                    lacks are written as 0, extra ones are not written). The bucket is not
//                    written: it names the entry the request is addressed to.
//   127/130          table name, shard size, entry count, per entry (in the map's order) the time
//                    range (four varints), the group-by count and the group-by column indexes as
//                    raw 8-byte little-endian words in ascending order, the column aggregation
//                    count, per column aggregation its column index, the code (u8) and a
//                    selection marker (u8 128 and the selection, or 4 alone). A selection: record
//                    count, per record its time range, bitmap count and per bitmap its byte
//                    string, row count, words, and the bucket number.
// table_aggregation_bound() adds to a pieces and a bytes counter what the 127/130 fields of a
// map can take at most (the table name and the bitmaps' byte strings excepted).
// Everything is copied into the payload.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/wire/aggregation_type.h"
#include "client/wire/batch_reply_bodies.h"
#include "client/wire/carrier_payload.h"
#include "client/wire/range_requests.h"
#include "runtime/time/calendar.h"

namespace mvl::client {

inline constexpr std::uint16_t bitmap_aggregate_request_id = 126;
inline constexpr std::uint16_t table_aggregate_request_id = 127;
inline constexpr std::uint16_t table_aggregate_twin_request_id = 130;

struct range_aggregation {
    mvl::time::interval range;
    aggregation_type type = aggregation_type::none;
};

// The carrier message of a column type (0 to 5), or nothing above 5.
std::optional<std::uint16_t> aggregate_request_id(std::uint8_t column_type) noexcept;

struct aggregate_request {
    std::uint16_t message_id = 0;
    std::string_view table;  // without its terminating zero
    std::int64_t shard_size_ms = 0;
    std::int64_t column_index = 0;
    std::span<const range_aggregation> aggregations;
};

built_payload build_aggregate_request(const aggregate_request& r);

struct bitmap_aggregate_request {
    std::string_view table;
    std::int64_t shard_size_ms = 0;
    std::int64_t column_index = 0;
    std::uint8_t column_type = 0;
    aggregation_type type = aggregation_type::none;
    const selected_shard_rows* bitmap = nullptr;
};

built_payload build_bitmap_aggregate_request(const bitmap_aggregate_request& r);

// One shard bucket's selected rows and the bucket's number (its shard start in ms).
struct bucket_rows {
    selected_shard_rows rows;
    std::int64_t bucket = 0;
};

// The buckets a condition selected in one time range; selections are sorted by range.
struct bucket_selection {
    mvl::time::interval range;
    std::vector<bucket_rows> buckets;
};

struct column_aggregation {
    std::uint64_t column = 0;
    aggregation_type type = aggregation_type::none;
    std::optional<std::vector<bucket_selection>> selection;
};

// A time range and the columns to group by (ascending, each once).
struct table_aggregation_key {
    mvl::time::interval range;
    std::set<std::uint64_t> group_by;
    friend bool operator==(const table_aggregation_key&, const table_aggregation_key&) = default;
};

struct table_aggregation_key_hash {
    std::size_t operator()(const table_aggregation_key& key) const noexcept;
};

using table_aggregation_request =
    std::unordered_map<table_aggregation_key, std::vector<column_aggregation>, table_aggregation_key_hash>;

void table_aggregation_bound(std::uint64_t& pieces, std::uint64_t& bytes,
                             const table_aggregation_request& map);

built_payload build_table_aggregate_request(std::uint16_t message_id, std::string_view table,
                                            std::int64_t shard_size_ms, const table_aggregation_request& map);

}  // namespace mvl::client
