#include "client/requests/shard_pieces.h"

#include <utility>

#include "client/wire/aggregation_kinds.h"
#include "client/wire/aggregation_merge.h"

namespace mvl::client {

namespace {

// Nanoseconds from the epoch, wide enough for any pair of 64-bit fields.
using wide = __int128;

constexpr wide giga = 1'000'000'000;

wide nanoseconds_of(const mvl::timespec& t) noexcept {
    return static_cast<wide>(t.seconds) * giga + t.nanoseconds;
}

wide floor_div(wide a, wide b) noexcept {
    const wide q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

mvl::timespec time_of(wide ns) noexcept {
    const wide s = floor_div(ns, giga);
    return {static_cast<std::int64_t>(s), static_cast<std::int64_t>(ns - s * giga)};
}

bool order_dependent(aggregation_type type) noexcept {
    const auto kind = query::accumulator_kind_of(type);
    return kind && query::depends_on_row_order(*kind);
}

}  // namespace

shard_pieces cut_at_shards(std::span<const range_aggregation> aggregations, std::int64_t shard_size_ms,
                           std::size_t limit) {
    shard_pieces out;
    out.starts.reserve(aggregations.size() + 1);
    out.pieces.reserve(aggregations.size());
    const wide shard = static_cast<wide>(shard_size_ms) * 1'000'000;
    // Every aggregation keeps at least one piece: what is left of the limit for the cuts.
    std::size_t room = limit > aggregations.size() ? limit - aggregations.size() : 0;
    for (const range_aggregation& a : aggregations) {
        out.starts.push_back(out.pieces.size());
        const wide begin = nanoseconds_of(a.range.begin);
        const wide end = nanoseconds_of(a.range.end);
        if (shard <= 0 || end <= begin || !order_dependent(a.type)) {
            out.pieces.push_back(a);
            continue;
        }
        const wide first_cut = (floor_div(begin, shard) + 1) * shard;
        const wide cuts = first_cut < end ? (end - 1 - first_cut) / shard + 1 : 0;
        if (cuts > static_cast<wide>(room)) {
            out.pieces.push_back(a);
            continue;
        }
        room -= static_cast<std::size_t>(cuts);
        mvl::timespec from = a.range.begin;
        for (wide cut = first_cut; cut < end; cut += shard) {
            const mvl::timespec to = time_of(cut);
            out.pieces.push_back({{from, to}, a.type});
            from = to;
        }
        out.pieces.push_back({{from, a.range.end}, a.type});
    }
    out.starts.push_back(out.pieces.size());
    return out;
}

std::vector<query::aggregation_state> join_pieces(const shard_pieces& cut,
                                                  std::vector<query::aggregation_state>&& states) {
    std::vector<query::aggregation_state> out;
    out.reserve(cut.starts.empty() ? 0 : cut.starts.size() - 1);
    for (std::size_t i = 0; i + 1 < cut.starts.size(); ++i) {
        const std::size_t from = cut.starts[i];
        const std::size_t to = cut.starts[i + 1];
        if (to - from == 1) {
            out.push_back(std::move(states[from]));
            continue;
        }
        const auto kind = query::accumulator_kind_of(cut.pieces[from].type);
        out.push_back(query::merge_in_order(*kind, std::span(states).subspan(from, to - from)));
    }
    return out;
}

}  // namespace mvl::client
