// What a node answers to a grouped table aggregation (messages 127 and 130), and the merge of
// every node's answer into one result.
//
// Wire form (varints unless said otherwise):
//   entry count, then per entry
//     its key: the time range (begin seconds, begin nanoseconds, end seconds, end nanoseconds)
//              and the group-by column indexes (u64 array: count, then 8-byte LE words),
//     column count, then per column its index and its group map (grouped_table_results.h: group
//              count, the group keys, then per group its request types, each a code byte and a
//              tagged aggregation state).
// Counts are refused unless their high 32 bits are clear and they are at most 10 x the bytes
// left. A repeated entry or column keeps its first. A code of 39 or more has no accumulator kind:
// the reply is inconsistent (serialization error 3). Reading replaces what the result held.
//
// - Group keys live in the result's arenas; merging adopts the node result's arena, so keys moved
//   from it stay valid as long as the merged result.
// - merge_table_aggregation_results(): an entry, column or group the output lacks is moved in;
//   a request type present on both sides is merged under its code's accumulator kind.
// One thread fills a result; the caller serialises merges into a shared one.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "client/wire/batch_reply_bodies.h"
#include "client/wire/group_map.h"
#include "runtime/memory/buffer_arena.h"

namespace mvl::client {

struct table_aggregation_entry {
    std::unordered_map<std::uint64_t, query::group_map> columns;  // by column index
};

struct table_aggregation_results {
    mvl::buffer_arena arena{mvl::buffer_arena::default_first_block};
    std::vector<mvl::buffer_arena> adopted;
    // By time range and group-by column indexes (the key's words).
    std::unordered_map<result_group_key, table_aggregation_entry, result_group_key_hash> entries;
};

error_code read_table_aggregation_results(input_stream& in, table_aggregation_results& results);

void merge_table_aggregation_results(table_aggregation_results& into, table_aggregation_results&& from);

// A group's request types merged into another group's.
void merge_group_values(query::group_value& into, query::group_value&& from);

}  // namespace mvl::client
