// The body parts of batched range, aggregation and listing replies that are not plain values:
// value lists, 64-bit arrays, time ranges, ranged bitmap lists, symbol count maps and grouped
// results.
//
// Wire forms (varints unsigned LEB128, time points two varints: seconds, nanoseconds):
//   value list:      count, then that many aggregation states (a tag byte and its payload);
//                    states already in the list are read into, those beyond the count dropped.
//   u64 array:       varint count n, then n little-endian 8-byte words; refused when n >= 2^29
//                    or 8n exceeds the bytes left.
//   time range:      begin time point, end time point.
//   ranged bitmaps:  count, then per item a time range and a count of (blob, bitmap) pairs;
//                    a bitmap is a varint bit count b, then ceil(b / 64) varint words.
//   symbol counts:   count, then per entry a string and a varint (signed 64-bit).
//   grouped results: count, then per group its key (a time range, then a u64 array) and a map:
//                    count, then per entry a varint key and a result.
// Every count but the u64 array's is refused ("unexpected end") unless its high 32 bits are
// clear and it is at most 10 x the bytes left. Containers grow as elements are read, never to
// an announced count; in maps a repeated key keeps its first value. On failure the container
// holds what was read before the failing field, except the ranged bitmaps, which are replaced
// only on success.
// Pure functions; a container is filled by one thread.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/wire/aggregation_state.h"
#include "client/wire/result.h"
#include "runtime/serialization/primitives.h"
#include "runtime/time/calendar.h"

namespace mvl::client {

using serialization::error_code;
using serialization::input_stream;

using time_range = mvl::time::interval;

// The matching rows of one shard: bit i of the words is row i.
struct shard_bitmap {
    std::uint64_t bits = 0;
    std::vector<std::uint64_t> words;
    friend bool operator==(const shard_bitmap&, const shard_bitmap&) = default;
};

struct named_bitmap {
    mvl::buffer name;
    shard_bitmap bitmap;
};

struct ranged_bitmaps {
    time_range range;
    std::vector<named_bitmap> bitmaps;
};

using symbol_counts = std::unordered_map<std::string, std::int64_t>;

struct result_group_key {
    time_range range;
    std::vector<std::uint64_t> words;
    friend bool operator==(const result_group_key&, const result_group_key&) = default;
};

struct result_group_key_hash {
    std::size_t operator()(const result_group_key& key) const noexcept;
};

struct grouped_results {
    std::uint32_t chunk_size = 1024;
    std::uint32_t reserved = 0;
    std::unordered_map<result_group_key, std::unordered_map<std::uint64_t, protocol::result>,
                       result_group_key_hash>
        groups;
};

error_code read_value_list(input_stream& in, std::vector<query::aggregation_state>& values);
error_code read_u64_array(input_stream& in, std::vector<std::uint64_t>& words);
error_code read_time_range(input_stream& in, time_range& range) noexcept;
error_code read_ranged_bitmaps(input_stream& in, std::vector<ranged_bitmaps>& items);
error_code read_symbol_counts(input_stream& in, symbol_counts& counts);
error_code read_grouped_results(input_stream& in, grouped_results& results);

template <class Out>
void write_u64_array(Out& out, serialization::write_cursor& cur, const std::vector<std::uint64_t>& words) {
    serialization::write_varint64(out, cur, words.size());
    out.append(words.data(), words.size() * sizeof(std::uint64_t));
}

}  // namespace mvl::client
