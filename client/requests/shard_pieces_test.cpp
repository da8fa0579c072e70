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
        {"before the epoch",
         10'000,
         {{at(-15), at(5)}, changes_code},
         {{at(-15), at(-10)}, {at(-10), at(0)}, {at(0), at(5)}}},
        {"no shard size", 0, {{at(5), at(35)}, changes_code}, {{at(5), at(35)}}},
        {"an empty range", 10'000, {{at(35), at(5)}, changes_code}, {{at(35), at(5)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const shard_pieces cut = cut_at_shards({&c.aggregation, 1}, c.shard_ms);
        std::vector<range_aggregation> expected;
        for (const mvl::time::interval& r : c.pieces) expected.push_back({r, c.aggregation.type});
        EXPECT_EQ(text(cut.pieces), text(expected));
        for (const range_aggregation& p : cut.pieces) EXPECT_EQ(p.type, c.aggregation.type);
        EXPECT_EQ(cut.starts, (std::vector<std::size_t>{0, c.pieces.size()}));
    }
}

TEST(ShardPieces, TheLimitKeepsTheRangesThatWouldPassItWhole) {
    const std::vector<range_aggregation> asked = {
        {{at(0), at(30)}, changes_code},    // 3 pieces
        {{at(0), at(100)}, adjacent_code},  // 10 pieces: past what is left
        {{at(0), at(20)}, aggregation_type::sum},
        {{at(40), at(60)}, changes_code},  // 2 pieces
    };
    const shard_pieces cut = cut_at_shards(asked, 10'000, 8);
    EXPECT_EQ(cut.starts, (std::vector<std::size_t>{0, 3, 4, 5, 7}));
    EXPECT_EQ(cut.pieces[3].range, asked[1].range);
    EXPECT_LE(cut.pieces.size(), 8u);
    // A range of centuries in millisecond shards stays whole, without walking its cuts.
    const range_aggregation long_one{{at(0), at(4'000'000'000)}, changes_code};
    EXPECT_EQ(cut_at_shards({&long_one, 1}, 1).pieces.size(), 1u);
}

// Rows one a second over 12 shards of 3 s; each shard on one of three nodes, interleaved. A node
// answers a piece with the fold of its rows in it (the empty state when it has none).
struct interleaved_rows {
    static constexpr std::int64_t shard_ms = 3'000;
    std::vector<std::int64_t> values;
    interleaved_rows() {
        for (std::int64_t i = 0; i < 36; ++i) values.push_back((i * 37) % 11 - 5 + (i % 4 == 0 ? 0 : i % 3));
    }
    static std::size_t node_of(std::int64_t second) { return static_cast<std::size_t>((second / 3 * 7) % 3); }

    aggregation_state node_state(std::size_t node, const mvl::time::interval& r,
                                 aggregation_type code) const {
        aggregation_state s;
        for (std::int64_t t = 0; t < static_cast<std::int64_t>(values.size()); ++t) {
            if (node_of(t) != node || at(t) < r.begin || !(at(t) < r.end)) continue;
            const std::int64_t v = values[static_cast<std::size_t>(t)];
            if (code == changes_code) {
                if (s.index() == 0) s = query::int64_changes{0, v, v, at(t), 0};
                auto& c = std::get<query::int64_changes>(s);
                c.result += std::abs(v - c.last_value);
                c.last_value = v;
                ++c.count;
            } else {
                if (s.index() == 0) s = query::int64_adjacency{0, v, v, at(t), 0};
                auto& a = std::get<query::int64_adjacency>(s);
                a.result += v != a.last_value ? 1 : 0;
                a.last_value = v;
                ++a.count;
            }
        }
        return s;
    }
};

TEST(ShardPieces, PiecesJoinedInTimeOrderGiveTheFoldOverAllRows) {
    const interleaved_rows rows;
    std::int64_t steps = 0;
    std::uint64_t changes = 0;
    for (std::size_t i = 1; i < rows.values.size(); ++i) {
        steps += std::abs(rows.values[i] - rows.values[i - 1]);
        changes += rows.values[i] != rows.values[i - 1] ? 1 : 0;
    }
    const std::vector<range_aggregation> asked = {
        {{at(0), at(36)}, changes_code}, {{at(0), at(36)}, adjacent_code}, {{at(4), at(10)}, changes_code}};
    const shard_pieces cut = cut_at_shards(asked, interleaved_rows::shard_ms);
    ASSERT_EQ(cut.starts, (std::vector<std::size_t>{0, 12, 24, 27}));
    // Nodes answer in every order: the states of one piece merge the same way.
    std::vector<std::size_t> order = {0, 1, 2};
    do {
        std::vector<aggregation_state> states(cut.pieces.size());
        for (std::size_t p = 0; p < cut.pieces.size(); ++p) {
            const auto kind = *query::accumulator_kind_of(cut.pieces[p].type);
            for (const std::size_t node : order)
                states[p] = query::merge_aggregation_states(
                    kind, states[p], rows.node_state(node, cut.pieces[p].range, cut.pieces[p].type));
        }
        const std::vector<aggregation_state> joined = join_pieces(cut, std::move(states));
        ASSERT_EQ(joined.size(), asked.size());
        const auto& whole = std::get<query::int64_changes>(joined[0]);
        EXPECT_EQ(whole.result, steps);
        EXPECT_EQ(whole.count, rows.values.size());
        EXPECT_EQ(std::get<query::int64_adjacency>(joined[1]).result, changes);
        std::int64_t part = 0;
        for (std::size_t i = 5; i < 10; ++i) part += std::abs(rows.values[i] - rows.values[i - 1]);
        EXPECT_EQ(std::get<query::int64_changes>(joined[2]).result, part);
    } while (std::next_permutation(order.begin(), order.end()));
}

// The bitmap family's replies, one per bucket, come in any order: a state that depends on row
// order is kept per bucket and the buckets merged in time order once all answered; the others
// merge as they come.
TEST(ShardPieces, BucketStatesOfTheBitmapFamilyMergeInBucketOrder) {
    const interleaved_rows rows;
    std::int64_t steps = 0;
    for (std::size_t i = 1; i < rows.values.size(); ++i)
        steps += std::abs(rows.values[i] - rows.values[i - 1]);
    const std::vector<range_aggregation> asked = {{{at(0), at(36)}, changes_code},
                                                  {{at(0), at(36)}, aggregation_type::count}};
    // Bucket k's state: the fold of its rows, from the node that holds it.
    const auto bucket_state = [&](std::int64_t k) {
        const mvl::time::interval r{at(k * 3), at(k * 3 + 3)};
        return rows.node_state(interleaved_rows::node_of(k * 3), r, changes_code);
    };
    const std::vector<std::vector<std::int64_t>> arrivals = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
        {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
        {2, 5, 8, 11, 0, 3, 6, 9, 1, 4, 7, 10},  // node by node
    };
    for (const auto& arrival : arrivals) {
        aggregate_results results(asked);
        for (const std::int64_t k : arrival) {
            results.keep_bucket(0, k * interleaved_rows::shard_ms, bucket_state(k));
            results.keep_bucket(1, k * interleaved_rows::shard_ms, query::count_state{3});
        }
        results.finish_buckets();
        const auto& changes = std::get<query::int64_changes>(results.states[0]);
        EXPECT_EQ(changes.result, steps);
        EXPECT_EQ(changes.count, rows.values.size());
        EXPECT_EQ(changes.first_value, rows.values.front());
        EXPECT_EQ(changes.last_value, rows.values.back());
        EXPECT_EQ(describe(results.states[1]), describe(query::count_state{36}));
    }
}

}  // namespace
}  // namespace mvl::client
