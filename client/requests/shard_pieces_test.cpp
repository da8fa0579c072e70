#include "client/requests/shard_pieces.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/requests/aggregation_families.h"
#include "client/wire/aggregation_merge.h"
#include "client/wire/aggregation_state_testing.h"

namespace mvl::client {
namespace {

using query::aggregation_state;
using query::testing::describe;

constexpr aggregation_type changes_code = aggregation_type::sum_of_abs_changes;
constexpr aggregation_type adjacent_code = aggregation_type::adjacent_count;

mvl::timespec at(std::int64_t s, std::int64_t ns = 0) {
    return {s, ns};
}

std::string text(const std::vector<range_aggregation>& pieces) {
    std::string out;
    for (const range_aggregation& p : pieces)
        out += fmt::format("[{}.{} {}.{}) ", p.range.begin.seconds, p.range.begin.nanoseconds,
                           p.range.end.seconds, p.range.end.nanoseconds);
    return out;
}

// The first round's pieces of one aggregation.
std::vector<range_aggregation> first_round(const range_aggregation& a, std::int64_t shard_ms,
                                           std::size_t limit = max_shard_pieces) {
    const shard_pieces cut({&a, 1}, shard_ms, limit);
    std::vector<range_aggregation> out(cut.asked().begin(), cut.asked().end());
    std::sort(out.begin(), out.end(), [](const range_aggregation& x, const range_aggregation& y) {
        return x.range.begin < y.range.begin;
    });
    return out;
}

TEST(ShardPieces, OrderDependentRangesAreCutWhereShardsBegin) {
    const struct {
        const char* name;
        std::int64_t shard_ms;
        range_aggregation aggregation;
        std::vector<mvl::time::interval> pieces;
    } cases[] = {
        {"three shards and two ends",
         10'000,
         {{at(5), at(35)}, changes_code},
         {{at(5), at(10)}, {at(10), at(20)}, {at(20), at(30)}, {at(30), at(35)}}},
        {"ends on boundaries",
         10'000,
         {{at(10), at(30)}, adjacent_code},
         {{at(10), at(20)}, {at(20), at(30)}}},
        {"inside one shard", 10'000, {{at(12), at(18)}, changes_code}, {{at(12), at(18)}}},
        {"order does not matter to min", 10'000, {{at(5), at(35)}, aggregation_type::min}, {{at(5), at(35)}}},
        {"nanoseconds around a boundary",
         10'000,
         {{at(9, 999'999'999), at(10, 1)}, changes_code},
         {{at(9, 999'999'999), at(10)}, {at(10), at(10, 1)}}},
        {"millisecond shards",
         250,
         {{at(1, 100'000'000), at(1, 600'000'000)}, adjacent_code},
         {{at(1, 100'000'000), at(1, 250'000'000)},
          {at(1, 250'000'000), at(1, 500'000'000)},
          {at(1, 500'000'000), at(1, 600'000'000)}}},
        // The shard starting at 0 holds (-10 s, 10 s) in whole milliseconds, the one starting at
        // -10 s the milliseconds (-20 s, -10 s]: they meet at -9.999 s, not at 0 or -10 s.
        {"before the epoch",
         10'000,
         {{at(-25), at(5)}, changes_code},
         {{at(-25), at(-20, 1'000'000)},
          {at(-20, 1'000'000), at(-10, 1'000'000)},
          {at(-10, 1'000'000), at(5)}}},
        {"across the epoch in one shard", 10'000, {{at(-9), at(9)}, changes_code}, {{at(-9), at(9)}}},
        {"no shard size", 0, {{at(5), at(35)}, changes_code}, {{at(5), at(35)}}},
        {"an empty range", 10'000, {{at(35), at(5)}, changes_code}, {{at(35), at(5)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<range_aggregation> pieces = first_round(c.aggregation, c.shard_ms);
        std::vector<range_aggregation> expected;
        for (const mvl::time::interval& r : c.pieces) expected.push_back({r, c.aggregation.type});
        EXPECT_EQ(text(pieces), text(expected));
        for (const range_aggregation& p : pieces) EXPECT_EQ(p.type, c.aggregation.type);
    }
}

// Nodes answer the pieces position by position: the first round asks in request order, each
// aggregation's pieces in time order.
TEST(ShardPieces, TheFirstRoundAsksInRequestAndTimeOrder) {
    const std::vector<range_aggregation> asked = {{{at(0), at(30)}, aggregation_type::count},
                                                  {{at(5), at(25)}, changes_code},
                                                  {{at(0), at(30)}, aggregation_type::min}};
    const shard_pieces cut(asked, 10'000);
    std::vector<range_aggregation> expected = {asked[0],
                                               {{at(5), at(10)}, changes_code},
                                               {{at(10), at(20)}, changes_code},
                                               {{at(20), at(25)}, changes_code},
                                               asked[2]};
    EXPECT_EQ(text(std::vector<range_aggregation>(cut.asked().begin(), cut.asked().end())), text(expected));
    std::vector<aggregation_type> types;
    for (const range_aggregation& a : cut.asked()) types.push_back(a.type);
    EXPECT_EQ(types, (std::vector<aggregation_type>{aggregation_type::count, changes_code, changes_code,
                                                    changes_code, aggregation_type::min}));
}

// Rows at given times on a ring of `nodes`, each shard on one node. A node answers a piece with
// the fold of its rows in it (the empty state when it has none).
struct simulated_ring {
    std::int64_t shard_ms = 3'000;
    std::size_t nodes = 3;
    std::vector<std::pair<mvl::timespec, std::int64_t>> rows;  // in time order

    std::size_t node_of(const mvl::timespec& t) const {
        const auto shard =
            static_cast<std::int64_t>(query::shard_number_at(query::wide_nanoseconds(t), shard_ms));
        const auto n = static_cast<std::int64_t>(nodes);
        return static_cast<std::size_t>(((shard * 7) % n + n) % n);
    }

    aggregation_state node_state(std::size_t node, const mvl::time::interval& r,
                                 aggregation_type code) const {
        aggregation_state s;
        const auto first =
            std::lower_bound(rows.begin(), rows.end(), r.begin,
                             [](const auto& row, const mvl::timespec& t) { return row.first < t; });
        for (auto row = first; row != rows.end() && row->first < r.end; ++row) {
            const auto& [t, v] = *row;
            if (node_of(t) != node) continue;
            if (code == aggregation_type::count) {
                if (s.index() == 0) s = query::count_state{};
                ++std::get<query::count_state>(s).count;
            } else if (code == changes_code) {
                if (s.index() == 0) s = query::int64_changes{0, v, v, t, 0};
                auto& c = std::get<query::int64_changes>(s);
                c.result += std::abs(v - c.last_value);
                c.last_value = v;
                ++c.count;
            } else {
                if (s.index() == 0) s = query::int64_adjacency{0, v, v, t, 0};
                auto& a = std::get<query::int64_adjacency>(s);
                a.result += v != a.last_value ? 1 : 0;
                a.last_value = v;
                ++a.count;
            }
        }
        return s;
    }

    // Every round answered as the nodes would, in `order`; the joined states and the rounds taken.
    std::pair<std::vector<aggregation_state>, std::size_t> run(const std::vector<range_aggregation>& asked,
                                                               std::size_t limit,
                                                               const std::vector<std::size_t>& order) const {
        shard_pieces pieces(asked, shard_ms, limit);
        std::size_t rounds = 0;
        while (!pieces.asked().empty()) {
            EXPECT_LE(pieces.asked().size(), limit);
            if (++rounds > 100) {
                ADD_FAILURE() << "no end of rounds";
                break;
            }
            std::vector<aggregation_state> states(pieces.asked().size());
            std::vector<std::uint32_t> holders(states.size());
            for (std::size_t p = 0; p < states.size(); ++p) {
                const range_aggregation& piece = pieces.asked()[p];
                const auto kind = *query::accumulator_kind_of(piece.type);
                for (const std::size_t node : order) {
                    const aggregation_state s = node_state(node, piece.range, piece.type);
                    holders[p] += holds_rows(s) ? 1 : 0;
                    states[p] = query::merge_aggregation_states(kind, states[p], s);
                }
            }
            pieces.answer(std::move(states), holders);
        }
        return {std::move(pieces).join(), rounds};
    }

    // What one fold over the rows of [begin, end) in time order gives: steps and changes.
    std::pair<std::int64_t, std::uint64_t> fold(const mvl::time::interval& r) const {
        std::int64_t steps = 0;
        std::uint64_t changes = 0;
        const std::int64_t* last = nullptr;
        for (const auto& [t, v] : rows) {
            if (t < r.begin || !(t < r.end)) continue;
            if (last != nullptr) {
                steps += std::abs(v - *last);
                changes += v != *last ? 1 : 0;
            }
            last = &v;
        }
        return {steps, changes};
    }
};

simulated_ring interleaved_seconds() {
    simulated_ring ring;
    for (std::int64_t i = 0; i < 36; ++i)
        ring.rows.push_back({at(i), (i * 37) % 11 - 5 + (i % 4 == 0 ? 0 : i % 3)});
    return ring;
}

void expect_fold(const simulated_ring& ring, const range_aggregation& asked,
                 const aggregation_state& joined) {
    const auto [steps, changes] = ring.fold(asked.range);
    if (asked.type == aggregation_type::count) {
        std::uint64_t rows = 0;
        for (const auto& [t, v] : ring.rows) rows += asked.range.begin <= t && t < asked.range.end ? 1 : 0;
        EXPECT_EQ(describe(joined), describe(query::count_state{rows}));
    } else if (asked.type == changes_code) {
        ASSERT_EQ(joined.index(), aggregation_state(query::int64_changes{}).index()) << describe(joined);
        EXPECT_EQ(std::get<query::int64_changes>(joined).result, steps);
    } else {
        ASSERT_EQ(joined.index(), aggregation_state(query::int64_adjacency{}).index()) << describe(joined);
        EXPECT_EQ(std::get<query::int64_adjacency>(joined).result, changes);
    }
}

TEST(ShardPieces, PiecesJoinedInTimeOrderGiveTheFoldOverAllRows) {
    const simulated_ring ring = interleaved_seconds();
    const std::vector<range_aggregation> asked = {
        {{at(0), at(36)}, changes_code}, {{at(0), at(36)}, adjacent_code}, {{at(4), at(10)}, changes_code}};
    // Nodes answer in every order: the states of one piece merge the same way.
    std::vector<std::size_t> order = {0, 1, 2};
    do {
        const auto [joined, rounds] = ring.run(asked, max_shard_pieces, order);
        EXPECT_EQ(rounds, 1u);  // a piece per shard at once
        ASSERT_EQ(joined.size(), asked.size());
        for (std::size_t i = 0; i < asked.size(); ++i) expect_fold(ring, asked[i], joined[i]);
        EXPECT_EQ(std::get<query::int64_changes>(joined[0]).count, ring.rows.size());
    } while (std::next_permutation(order.begin(), order.end()));
}

// Past the limit a range is asked whole, then in runs of shards cut again wherever several nodes
// hold rows, until each piece's rows lie on one node: the fold at any length, each round within
// the limit, and a single round where one node holds every row.
TEST(ShardPieces, PastTheLimitPiecesAreCutWhereSeveralNodesHoldRows) {
    simulated_ring sparse;  // rows in a few shards of a range of centuries in 1 s shards
    sparse.shard_ms = 1'000;
    for (std::int64_t i = 0; i < 40; ++i)
        sparse.rows.push_back({at(1'600'000'000 + i * 7 / 4, (i % 3) * 300'000'000), (i * 5) % 7 - 3});
    simulated_ring before_epoch = sparse;  // the same around the epoch, shard 0 twice as long
    for (auto& [t, v] : before_epoch.rows) t.seconds -= 1'600'000'020;
    simulated_ring one_node = sparse;
    one_node.nodes = 1;
    // The rounds a range takes: the whole range first, then each cut splits the shared pieces into
    // 64 runs, or 2 at least where the limit leaves no more (halving 6.3e9 shards takes 33 cuts).
    const struct {
        const char* name;
        const simulated_ring& ring;
        std::size_t limit;
        std::vector<range_aggregation> asked;
        std::size_t most_rounds;
    } cases[] = {
        {"every second's shard interleaved, a limit of 8",
         interleaved_seconds(),
         8,
         {{{at(0), at(36)}, changes_code},
          {{at(0), at(36)}, adjacent_code},
          {{at(4), at(10)}, changes_code},
          {{at(0), at(20)}, aggregation_type::count}},
         20},
        {"a few shards of centuries",
         sparse,
         max_shard_pieces,
         {{{at(-2'208'988'800), at(4'102'444'800)}, changes_code},
          {{at(-2'208'988'800), at(4'102'444'800)}, adjacent_code}},
         7},
        {"around the epoch",
         before_epoch,
         64,
         {{{at(-2'208'988'800), at(4'102'444'800)}, changes_code}, {{at(-20), at(30)}, adjacent_code}},
         34},
        {"one node holds every row",
         one_node,
         8,
         {{{at(-2'208'988'800), at(4'102'444'800)}, changes_code}},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::size_t> order(c.ring.nodes);
        for (std::size_t n = 0; n < order.size(); ++n) order[n] = n;
        do {
            const auto [joined, rounds] = c.ring.run(c.asked, c.limit, order);
            EXPECT_LE(rounds, c.most_rounds);
            ASSERT_EQ(joined.size(), c.asked.size());
            for (std::size_t i = 0; i < c.asked.size(); ++i) {
                SCOPED_TRACE(i);
                expect_fold(c.ring, c.asked[i], joined[i]);
            }
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// The bitmap family's replies, one per bucket, come in any order: a state that depends on row
// order is kept per bucket and the buckets merged in time order once all answered; the others
// merge as they come.
TEST(ShardPieces, BucketStatesOfTheBitmapFamilyMergeInBucketOrder) {
    const simulated_ring rows = interleaved_seconds();
    const std::int64_t steps = rows.fold({at(0), at(36)}).first;
    const std::vector<range_aggregation> asked = {{{at(0), at(36)}, changes_code},
                                                  {{at(0), at(36)}, aggregation_type::count}};
    // Bucket k's state: the fold of its rows, from the node that holds it.
    const auto bucket_state = [&](std::int64_t k) {
        const mvl::time::interval r{at(k * 3), at(k * 3 + 3)};
        return rows.node_state(rows.node_of(at(k * 3)), r, changes_code);
    };
    const std::vector<std::vector<std::int64_t>> arrivals = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
        {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
        {2, 5, 8, 11, 0, 3, 6, 9, 1, 4, 7, 10},  // node by node
    };
    for (const auto& arrival : arrivals) {
        aggregate_results results(asked);
        for (const std::int64_t k : arrival) {
            results.keep_bucket(0, k * rows.shard_ms, bucket_state(k));
            results.keep_bucket(1, k * rows.shard_ms, query::count_state{3});
        }
        results.finish_buckets();
        const auto& changes = std::get<query::int64_changes>(results.states[0]);
        EXPECT_EQ(changes.result, steps);
        EXPECT_EQ(changes.count, rows.rows.size());
        EXPECT_EQ(changes.first_value, rows.rows.front().second);
        EXPECT_EQ(changes.last_value, rows.rows.back().second);
        EXPECT_EQ(describe(results.states[1]), describe(query::count_state{36}));
    }
}

}  // namespace
}  // namespace mvl::client
