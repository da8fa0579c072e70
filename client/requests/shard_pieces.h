// The ranges of order-dependent aggregations cut where the table's shards begin, and the states
// of the pieces joined back in time order.
//
// A node answers one state over all the shards of a range it holds; for sum_of_abs_changes and
// adjacent_count that state already counts steps between its shards across rows that other
// nodes hold, and no merge can take them out again. A piece that lies within one shard is held
// whole by one node (the others answer the empty state), so the states of consecutive pieces,
// merged in time order, give what one fold over every row in time order gives.
//
// - cut_at_shards(): each aggregation whose accumulator kind depends on row order
//   (depends_on_row_order()) is cut at every multiple of the shard size (milliseconds from the
//   epoch) strictly inside its range [begin, end); the other aggregations stay whole, as do all
//   of them when the shard size is not positive. An aggregation whose pieces would take the
//   total past `limit` stays whole too: the request stays bounded, and its state is the nodes'
//   states merged as they come.
// - join_pieces(): one state per aggregation, in request order: a whole aggregation's state as
//   received, a cut one's pieces merged from the earliest on.
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "client/wire/aggregation_requests.h"
#include "client/wire/aggregation_state.h"

namespace mvl::client {

inline constexpr std::size_t max_shard_pieces = 65'536;

struct shard_pieces {
    std::vector<range_aggregation> pieces;  // what is asked for, each aggregation's in time order
    std::vector<std::size_t> starts;        // per aggregation its first piece, then pieces.size()
};

shard_pieces cut_at_shards(std::span<const range_aggregation> aggregations, std::int64_t shard_size_ms,
                           std::size_t limit = max_shard_pieces);

// `states` holds one state per piece.
std::vector<query::aggregation_state> join_pieces(const shard_pieces& cut,
                                                  std::vector<query::aggregation_state>&& states);

}  // namespace mvl::client
