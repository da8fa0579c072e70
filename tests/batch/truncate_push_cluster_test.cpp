// Truncating pushes replayed over earlier rows on stand-in nodes: every row inside a truncate
// range is gone afterwards and every other row is still there, whatever shard boundary the range
// crosses, and no shard message carries an empty or reversed piece.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/api.h"
#include "tests/batch/exp_batch_push_testing.h"
#include "tests/cluster/column_rows.h"

namespace truncate_push_cluster_test {

using mvl::batch_testing::five_column_table;
using mvl::batch_testing::push_cluster;

constexpr __int128 ns_per_s = 1'000'000'000;
constexpr std::int64_t int_column_index = 2;  // "i" in seed_five_columns

mvl_timespec_t time_of(__int128 ns) {
    __int128 s = ns / ns_per_s;
    __int128 rest = ns % ns_per_s;
    if (rest < 0) {
        rest += ns_per_s;
        --s;
    }
    return {static_cast<std::int64_t>(s), static_cast<std::int64_t>(rest)};
}

__int128 ns_of(const mvl::timespec& t) {
    return __int128{t.seconds} * ns_per_s + t.nanoseconds;
}

// Rows every 125 ms from -6 s to 25 s, each also 1 ns before and after, and 1 ns before the next
// millisecond: the instants where a cut in the wrong place shows.
std::vector<__int128> row_times() {
    std::vector<__int128> out;
    for (std::int64_t ms = -6000; ms < 25'000; ms += 125)
        for (const std::int64_t d : {-1, 0, 1, 999'999}) out.push_back(__int128{ms} * 1'000'000 + d);
    return out;
}

// The int64 column's surviving rows of the table, as times in ns, over every node.
std::vector<__int128> surviving(push_cluster& c, const std::string& table) {
    std::vector<__int128> out;
    for (std::size_t n = 0; n < c.nodes->size(); ++n) {
        auto& shards = c.nodes->node(n).shards();
        for (const std::string& bucket : shards.buckets()) {
            if (!bucket.starts_with(mvl::testing::bucket_prefix_of(table))) continue;
            for (const auto& r : mvl::testing::column_rows(shards.bucket(bucket), int_column_index))
                out.push_back(ns_of(r.time));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<mvl::testing::truncate_piece> sent_pieces(push_cluster& c, const std::string& table) {
    std::vector<mvl::testing::truncate_piece> out;
    for (std::size_t n = 0; n < c.nodes->size(); ++n)
        for (const auto& w : c.nodes->node(n).shards().table_writes(table))
            if (w.message_id == 145) out.insert(out.end(), w.pieces.begin(), w.pieces.end());
    return out;
}

TEST(TruncatingPush, RemovesEveryEarlierRowInsideItsRangesAndKeepsEveryOther) {
    struct ns_range {
        __int128 begin;
        __int128 end;
    };
    // Ending a fraction of a second past a shard boundary, crossing one by nanoseconds, and before
    // 1970 across the shard that starts at 0 (it spans (-S, S)).
    const std::vector<ns_range> ranges = {
        {3 * ns_per_s, 10 * ns_per_s + 250'000'000},
        {15 * ns_per_s - 1, 15 * ns_per_s + 2},
        {20 * ns_per_s - 1, 20 * ns_per_s + 1},
        {-5 * ns_per_s - 500'000'000, 750'000'000},
    };
    for (const std::int64_t shard_ms : {1000, 10'000, 1500}) {
        push_cluster c(3);
        const std::string name = fmt::format("t{}", shard_ms);
        five_column_table rows(name);
        rows.shard_ms = shard_ms;
        std::int64_t k = 0;
        for (const __int128 t : row_times()) {
            rows.add_row(time_of(t), 0.5, k, {k, 0}, "s", "b");
            ++k;
        }
        c.seed_five_columns(rows);
        std::vector<mvl_exp_batch_push_table> records;
        rows.seal();
        records.push_back(rows.table);
        ASSERT_EQ(mvl_exp_batch_push(c.c_handle(), MVL_EXP_BATCH_PUSH_FAST, records.data(), nullptr, 1),
                  MVL_SUCCESS)
            << c.h->last_message();
        ASSERT_EQ(surviving(c, name).size(), row_times().size());

        five_column_table truncation(name);
        truncation.shard_ms = shard_ms;
        for (const ns_range& r : ranges) truncation.ranges.push_back({time_of(r.begin), time_of(r.end)});
        truncation.seal();
        ASSERT_EQ(
            mvl_exp_batch_push(c.c_handle(), MVL_EXP_BATCH_PUSH_TRUNCATE, &truncation.table, nullptr, 1),
            MVL_SUCCESS)
            << c.h->last_message();

        std::vector<__int128> expected;
        for (const __int128 t : row_times())
            if (std::none_of(ranges.begin(), ranges.end(),
                             [&](const ns_range& r) { return t >= r.begin && t < r.end; }))
                expected.push_back(t);
        std::sort(expected.begin(), expected.end());
        const std::vector<__int128> kept = surviving(c, name);
        EXPECT_EQ(kept.size(), expected.size()) << shard_ms;
        EXPECT_TRUE(kept == expected) << shard_ms << ": a row inside a range survived or one outside went";

        const auto pieces = sent_pieces(c, name);
        EXPECT_FALSE(pieces.empty());
        for (const auto& p : pieces) EXPECT_LT(ns_of(p.begin), ns_of(p.end)) << shard_ms;
    }
}

}  // namespace truncate_push_cluster_test
