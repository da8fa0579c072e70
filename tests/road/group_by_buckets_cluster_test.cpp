// The buckets of GROUP BY <duration> over a range that begins off a multiple of the duration: the
// nodes' grouping (count, sum) and the client's fold (sum_of_abs_changes, which the nodes send as
// rows) both cut the buckets from the range's begin, the last one clipped to its end, on one and
// three nodes, with and without a WHERE that keeps every row. The test computes every bucket from
// the rows it wrote.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client/api.h"
#include "tests/cluster/cluster.h"
#include "tests/road/one_column_push.h"

namespace mvl::road_testing::group_by_buckets_cluster_test {
namespace {

constexpr std::int64_t base_s = 1'609'459'200;  // 2021-01-01T00:00:00
constexpr std::int64_t every_s = 20;
constexpr std::size_t rows_written = 540;  // three hours, across eighteen shards of ten minutes
// 00:01:40 is no multiple of 30 s, 7 min or 1 h; 10010 s is no whole number of any of them, and
// every bucket, the clipped last one too, holds rows.
constexpr std::int64_t range_begin_s = 100;
constexpr std::int64_t range_length_s = 10'010;

struct bucket {
    std::int64_t begin_s = 0;
    std::uint64_t count = 0;
    std::int64_t sum = 0;
    std::int64_t changes = 0;
};

std::int64_t value_at(std::size_t i) {
    return static_cast<std::int64_t>((i * 11) % 13) - 6;
}

// The buckets the range cuts in steps of `step_s`, each with the rows of [begin, end) folded.
std::vector<bucket> expected(std::int64_t step_s) {
    std::vector<bucket> out;
    const std::int64_t end = range_begin_s + range_length_s;
    for (std::int64_t b = range_begin_s; b < end; b += step_s) {
        bucket k;
        k.begin_s = base_s + b;
        bool first = true;
        std::int64_t last = 0;
        for (std::size_t i = 0; i < rows_written; ++i) {
            const std::int64_t t = static_cast<std::int64_t>(i) * every_s;
            if (t < b || t >= std::min(b + step_s, end)) continue;
            ++k.count;
            k.sum += value_at(i);
            if (!first) k.changes += std::abs(value_at(i) - last);
            first = false;
            last = value_at(i);
        }
        EXPECT_GT(k.count, 0u) << "an empty bucket at " << b;
        out.push_back(k);
    }
    return out;
}

struct ring {
    std::unique_ptr<mvl::testing::cluster> cluster;
    mvl_handle_t h = nullptr;

    explicit ring(std::size_t nodes) : cluster(mvl::testing::cluster::start(nodes)) {
        EXPECT_EQ(mvl_open(&h, MVL_P_TCP), MVL_SUCCESS);
        EXPECT_EQ(mvl_option_set_timeout(h, 2'000), MVL_SUCCESS);
        EXPECT_EQ(mvl_connect(h, cluster->uri().c_str()), MVL_SUCCESS);
        mvl_query_result_t* result = nullptr;
        EXPECT_EQ(mvl_query(h, "CREATE TABLE t (v INT64) SHARD_SIZE = 10min", &result), MVL_SUCCESS);
        mvl_release(h, result);
        std::vector<mvl_timespec_t> times;
        std::vector<std::int64_t> v;
        for (std::size_t i = 0; i < rows_written; ++i) {
            times.push_back({base_s + static_cast<std::int64_t>(i) * every_s, 0});
            v.push_back(value_at(i));
        }
        std::array<mvl_exp_batch_push_column, 1> columns{};
        columns[0] = {{"v", 1}, MVL_TS_COLUMN_INT64, v.data()};
        EXPECT_EQ(mvl::road_testing::push_columns(h, MVL_EXP_BATCH_PUSH_TRANSACTIONAL, "t", columns, times),
                  MVL_SUCCESS);
    }
    ~ring() {
        if (h != nullptr) mvl_close(h);
    }
    ring(const ring&) = delete;
    ring& operator=(const ring&) = delete;
};

bool same_count(const mvl_query_cell_t& c, std::uint64_t want) {
    return (c.type == MVL_QUERY_CELL_COUNT && c.value.count == want) ||
           (c.type == MVL_QUERY_CELL_INT64 && c.value.int64_value == static_cast<std::int64_t>(want));
}

struct road_case {
    const char* road;
    const char* aggregation;
    std::int64_t bucket::*want;
};

TEST(GroupByBuckets, BothRoadsCutTheBucketsFromTheRangesBegin) {
    const road_case roads[] = {{"nodes", "sum(v)", &bucket::sum},
                               {"client fold", "sum_of_abs_changes(v)", &bucket::changes}};
    const struct {
        const char* text;
        std::int64_t seconds;
    } steps[] = {{"1h", 3600}, {"30s", 30}, {"7min", 420}};
    const char* const keeps_all[] = {"", " WHERE v > -100"};
    for (const std::size_t nodes : {1u, 3u}) {
        ring r(nodes);
        for (const auto& step : steps) {
            const std::vector<bucket> want = expected(step.seconds);
            for (const road_case& road : roads) {
                for (const char* where : keeps_all) {
                    const std::string text = fmt::format(
                        "SELECT $timestamp, count(v), {} FROM t IN RANGE(2021-01-01T00:01:40, +{}s){} GROUP "
                        "BY {}",
                        road.aggregation, range_length_s, where, step.text);
                    SCOPED_TRACE(fmt::format("{} nodes, {}: {}", nodes, road.road, text));
                    mvl_query_result_t* result = nullptr;
                    ASSERT_EQ(mvl_query(r.h, text.c_str(), &result), MVL_SUCCESS);
                    ASSERT_NE(result, nullptr);
                    ASSERT_EQ(result->column_count, 3u);
                    EXPECT_EQ(result->row_count, want.size());
                    for (std::size_t i = 0; i < result->row_count && i < want.size(); ++i) {
                        SCOPED_TRACE(i);
                        const mvl_query_cell_t* row = result->rows[i];
                        ASSERT_EQ(row[0].type, MVL_QUERY_CELL_TIMESTAMP);
                        EXPECT_EQ(row[0].value.timestamp.tv_sec, want[i].begin_s);
                        EXPECT_EQ(row[0].value.timestamp.tv_nsec, 0);
                        EXPECT_TRUE(same_count(row[1], want[i].count));
                        ASSERT_EQ(row[2].type, MVL_QUERY_CELL_INT64);
                        EXPECT_EQ(row[2].value.int64_value, want[i].*road.want);
                    }
                    mvl_release(r.h, result);
                }
            }
        }
    }
}

}  // namespace
}  // namespace mvl::road_testing::group_by_buckets_cluster_test
