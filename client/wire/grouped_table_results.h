// Node results of a SELECT share: nothing, plain table results, or grouped table results (per
// requested column, per group, per requested function, an aggregation state).
//
// Wire forms:
//   node results:   tag u8 (0 none, 1 table results, 2 grouped; 3 keeps the alternative the
//                   destination holds; above 3 "inconsistent result"), then for 1 and 2 a
//                   header varint64 and the body.
//   grouped body:   column count varint64, then per column a column request key and a group map.
//   group map:      group count n varint64 (high 32 bits clear), then all n group keys (each
//                   checked and copied into the result's arena), then n group values in key order.
//   group value:    entry count varint64 (at most 10 times the bytes left), then per entry a
//                   request type u8 and a tagged aggregation state.
// In every map a repeated key keeps its first entry. Reading grouped results afresh releases
// the arena and the columns they held before.
//
// - The columns map is node-based: references to a column's group map stay valid while other
//   columns are added or removed. Group maps store their entries flat, in the order the keys
//   came, and group values are small flat maps; their values move when they grow.
// - Group keys point into `arena`, so they live as long as the result (moves included).
// - Counts never reserve more than the bytes left could encode.
// One thread decodes a result; afterwards it may be read from any thread.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <variant>

#include "client/wire/aggregation_state.h"
#include "client/wire/column_request_key.h"
#include "client/wire/group_key.h"
#include "client/wire/group_map.h"
#include "client/wire/table_results.h"
#include "runtime/memory/buffer_arena.h"

namespace mvl::query {

struct grouped_table_results {
    mvl::buffer_arena arena{mvl::buffer_arena::default_first_block};
    std::uint64_t header = 0;
    std::unordered_map<column_request_key, group_map, column_request_key_hash> columns;
};

using node_results = std::variant<std::monostate, table_results, grouped_table_results>;
static_assert(std::variant_size_v<node_results> == 3);
static_assert(std::is_same_v<std::variant_alternative_t<1, node_results>, table_results> &&
              std::is_same_v<std::variant_alternative_t<2, node_results>, grouped_table_results>);

}  // namespace mvl::query

namespace mvl::serialization {

error_code read_node_results(input_stream& in, query::node_results& results);
error_code read_grouped_table_results(input_stream& in, query::grouped_table_results& results);
error_code read_group_map(input_stream& in, mvl::buffer_arena& arena, query::group_map& groups);
error_code read_group_value(input_stream& in, query::group_value& value);

}  // namespace mvl::serialization
