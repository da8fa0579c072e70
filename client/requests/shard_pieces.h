// Order-dependent aggregations asked for piece by piece, until each piece's rows lie on one node,
// and the states of the pieces joined back in time order.
//
// A node answers one state over all the rows of a range it holds; for sum_of_abs_changes and
// adjacent_count that state already counts steps between its rows across rows that other nodes
// hold, and no merge can take them out again. A piece whose rows one node alone holds (a piece
// within one shard always) is folded whole by that node, the others answering the empty state,
// so the states of consecutive such pieces, merged in time order, give what one fold over every
// row in time order gives, over a range of any length.
//
// - shard_pieces(): each aggregation whose accumulator kind depends on row order
//   (depends_on_row_order()) is cut where the table's shards begin (shard_spans.h) when its range
//   [begin, end) spans at most max_runs_per_cut shards and its share of `limit` holds them, else
//   asked whole; the other aggregations stay whole, as do all of them when the shard size is not
//   positive.
// - asked(): the pieces of the next round in request order (an aggregation's pieces in time
//   order), at most `limit` of them (the request stays bounded); empty once every piece has its
//   state.
// - answer(): the round's states, one per asked piece merged over the nodes, and per piece the
//   number of nodes whose state holds rows (holds_rows()). A piece of several shards that more
//   than one node holds rows of is cut into runs of whole shards, limit / (the pieces to cut) of
//   them but at least two and at most max_runs_per_cut, asked in the next rounds. So the rounds
//   narrow down on the rows: a range of centuries whose rows lie in a few days costs a few rounds
//   of a few hundred pieces, not a piece per shard.
// - join(): one state per aggregation, in request order: a whole aggregation's state as received,
//   a cut one's pieces merged from the earliest on.
// Plain values on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "client/wire/aggregation_requests.h"
#include "client/wire/aggregation_state.h"
#include "client/wire/shard_spans.h"

namespace mvl::client {

inline constexpr std::size_t max_shard_pieces = 65'536;
inline constexpr std::size_t max_runs_per_cut = 64;

// Whether a node's state was folded over at least one row.
bool holds_rows(const query::aggregation_state& state) noexcept;

class shard_pieces {
public:
    shard_pieces(std::span<const range_aggregation> aggregations, std::int64_t shard_size_ms,
                 std::size_t limit = max_shard_pieces);

    std::span<const range_aggregation> asked() const noexcept { return asked_; }
    // `states` and `holders` hold one entry per asked piece.
    void answer(std::vector<query::aggregation_state>&& states, std::span<const std::uint32_t> holders);
    std::vector<query::aggregation_state> join() &&;

private:
    // Shards first to last of the aggregation's range; `cut` when the pieces' states must lie on
    // one node each (an order-dependent aggregation over shards of a known size).
    struct piece {
        std::size_t aggregation = 0;
        query::wide_time first = 0;
        query::wide_time last = 0;
        bool cut = false;
    };
    struct known_piece {
        mvl::timespec begin;
        query::aggregation_state state;
    };

    range_aggregation range_of(const piece& p) const noexcept;
    void cut_into(const piece& p, query::wide_time runs);
    void next_round();

    std::span<const range_aggregation> aggregations_;
    std::int64_t shard_size_ms_;
    std::size_t limit_;
    std::deque<piece> waiting_;  // not asked yet, in the order to ask
    std::vector<piece> round_;   // asked, one per entry of asked_
    std::vector<range_aggregation> asked_;
    std::vector<std::vector<known_piece>> known_;  // per aggregation
};

}  // namespace mvl::client
