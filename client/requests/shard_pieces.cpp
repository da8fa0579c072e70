/*
 * Plans which time ranges to ask the nodes for, round by round, and joins the answers into one
 * state per aggregation. Pieces wait in a queue; next_round() moves them into round_ and asked_,
 * and answer() either files a piece's state under its aggregation or cuts the piece and queues the
 * parts. The caller alternates asked() and answer() until nothing is asked, then calls join().
 */
#include "client/requests/shard_pieces.h"

#include <algorithm>
#include <utility>

#include "client/wire/aggregation_kinds.h"
#include "client/wire/aggregation_merge.h"

namespace mvl::client {

namespace {

using query::wide_time;

// A type without an accumulator kind counts as independent of row order and is therefore asked
// whole.
bool order_dependent(aggregation_type type) noexcept {
    const auto kind = query::accumulator_kind_of(type);
    return kind && query::depends_on_row_order(*kind);
}

}  // namespace

// A state with a count is judged by it; one without a count is taken to hold rows unless it is the
// empty state.
bool holds_rows(const query::aggregation_state& state) noexcept {
    return std::visit(
        [](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, query::no_partial_result>)
                return false;
            else if constexpr (requires { s.count; })
                return s.count != 0;
            else
                return true;
        },
        state);
}

// The aggregations are kept as a span, so the caller's array must outlive this object. The limit
// is raised to at least 1, as a round of no pieces would look like the end.
shard_pieces::shard_pieces(std::span<const range_aggregation> aggregations, std::int64_t shard_size_ms,
                           std::size_t limit)
    : aggregations_(aggregations),
      shard_size_ms_(shard_size_ms),
      limit_(std::max<std::size_t>(limit, 1)),
      known_(aggregations.size()) {
    // Each aggregation's piece: its shards when it is to be cut, else the whole.
    std::vector<piece> pieces;
    std::size_t cut = 0;
    for (std::size_t i = 0; i < aggregations.size(); ++i) {
        const range_aggregation& a = aggregations[i];
        const wide_time begin = query::wide_nanoseconds(a.range.begin);
        const wide_time end = query::wide_nanoseconds(a.range.end);
        if (shard_size_ms <= 0 || end <= begin || !order_dependent(a.type)) {
            // The shard numbers are placeholders: range_of() returns the caller's range unchanged
            // for an uncut piece.
            pieces.push_back({i, 0, 0, false});
            continue;
        }
        // The end is exclusive, so the last shard is that of the nanosecond before it: [10 s, 30
        // s) over 10 s shards ends in the shard beginning at 20 s.
        pieces.push_back({i, query::shard_number_at(begin, shard_size_ms),
                          query::shard_number_at(end - 1, shard_size_ms), true});
        ++cut;
    }
    // A piece per shard of a short range: one round, as the rows lie. A longer range is asked
    // whole first: held by one node, it needs no cut at all.
    const wide_time share = std::clamp<wide_time>(
        static_cast<wide_time>(limit_ / std::max<std::size_t>(cut, 1)), 1, max_runs_per_cut);
    // With a limit of 8 and three aggregations to cut, the share is 2, so a range over three
    // shards is queued whole.
    for (const piece& p : pieces) {
        const wide_time shards = p.last - p.first + 1;
        if (p.cut && shards <= share)
            cut_into(p, shards);
        else
            waiting_.push_back(p);
    }
    next_round();
}

range_aggregation shard_pieces::range_of(const piece& p) const noexcept {
    const range_aggregation& a = aggregations_[p.aggregation];
    // For [5 s, 35 s) over 10 s shards, the first single-shard piece is [5 s, 10 s) and the last
    // [30 s, 35 s); shard bounds at the outer ends would take in rows outside the range.
    if (!p.cut) return a;
    range_aggregation out = a;
    // The range's own ends where the piece reaches them, as the caller wrote them.
    if (p.first != query::shard_number_at(query::wide_nanoseconds(a.range.begin), shard_size_ms_))
        out.range.begin = query::time_of_wide(query::shard_begin_ns(p.first, shard_size_ms_));
    if (p.last != query::shard_number_at(query::wide_nanoseconds(a.range.end) - 1, shard_size_ms_))
        out.range.end = query::time_of_wide(query::shard_end_ns(p.last, shard_size_ms_));
    return out;
}

void shard_pieces::cut_into(const piece& p, wide_time runs) {
    const wide_time shards = p.last - p.first + 1;
    // More runs than shards would produce runs without a shard.
    runs = std::min(runs, shards);
    // Multiplying before dividing spreads the remainder and leaves no gap: shards 0 to 9 in four
    // runs give 0-1, 2-4, 5-6 and 7-9.
    for (wide_time j = 0; j < runs; ++j)
        waiting_.push_back(
            {p.aggregation, p.first + j * shards / runs, p.first + (j + 1) * shards / runs - 1, true});
}

// Entry i of asked_ is the range of round_[i], which answer() relies on. Refilling asked_ ends the
// use of a span taken from asked() earlier.
void shard_pieces::next_round() {
    round_.clear();
    asked_.clear();
    while (!waiting_.empty() && round_.size() < limit_) {
        round_.push_back(waiting_.front());
        waiting_.pop_front();
        asked_.push_back(range_of(round_.back()));
    }
}

void shard_pieces::answer(std::vector<query::aggregation_state>&& states,
                          std::span<const std::uint32_t> holders) {
    std::vector<piece> shared;
    for (std::size_t i = 0; i < round_.size(); ++i) {
        const piece& p = round_[i];
        const std::uint32_t held_by = i < holders.size() ? holders[i] : 0;
        // A single shard is accepted whatever its holder count, so repeated cutting comes to an
        // end.
        if (p.cut && p.first != p.last && held_by > 1) {
            shared.push_back(p);
            continue;
        }
        query::aggregation_state s = i < states.size() ? std::move(states[i]) : query::aggregation_state{};
        known_[p.aggregation].push_back({asked_[i].range.begin, std::move(s)});
    }
    // At least two runs, since one would queue the same piece again. With a limit of 8 and five
    // shared pieces, each gets two runs; of these ten, two wait for a later round.
    const wide_time runs = std::clamp<wide_time>(
        static_cast<wide_time>(limit_ / std::max<std::size_t>(shared.size(), 1)), 2, max_runs_per_cut);
    for (const piece& p : shared) cut_into(p, runs);
    next_round();
}

std::vector<query::aggregation_state> shard_pieces::join() && {
    std::vector<query::aggregation_state> out;
    out.reserve(known_.size());
    for (std::size_t i = 0; i < known_.size(); ++i) {
        std::vector<known_piece>& pieces = known_[i];
        // A lone piece needs no merge, so its state passes through even when its type has no
        // accumulator kind.
        if (pieces.size() == 1) {
            out.push_back(std::move(pieces.front().state));
            continue;
        }
        // Pieces of one range never overlap: ordered by their begins, they follow in time order.
        std::sort(pieces.begin(), pieces.end(), [](const known_piece& a, const known_piece& b) {
            // Sorting is needed because parts of a cut piece are answered in later rounds than
            // their neighbours, so states are not filed in time order.
            return query::wide_nanoseconds(a.begin) < query::wide_nanoseconds(b.begin);
        });
        std::vector<query::aggregation_state> states;
        states.reserve(pieces.size());
        for (known_piece& p : pieces) states.push_back(std::move(p.state));
        const auto kind = query::accumulator_kind_of(aggregations_[i].type);
        out.push_back(kind ? query::merge_in_order(*kind, states) : query::aggregation_state{});
    }
    return out;
}

}  // namespace mvl::client
