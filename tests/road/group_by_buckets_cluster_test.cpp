// The buckets of GROUP BY <duration> over a range that begins off a multiple of the duration: the
// nodes' grouping (count, sum) and the client's fold (sum_of_abs_changes, which the nodes send as
// rows) both cut the buckets from the range's begin, the last one clipped to its end, on one and
// three nodes, with and without a WHERE that keeps every row. Over two tables of which one (or
// both) holds no row in the range, every bucket comes too, at count 0 beside nulls, whatever the
// WHERE keeps. The test computes every bucket from the rows it wrote.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/api.h"
#include "tests/cluster/cluster.h"
#include "tests/road/one_column_push.h"
#include "tests/road/sql_ring.h"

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

struct ring : sql_ring {
    explicit ring(std::size_t nodes) : sql_ring(nodes) {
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

// Two tables that hold their rows apart in time: t0 every 3 s over [0, 60), t1 every 2 s over
// [100, 160), so that a range can hold rows of one table, of the other, or of none. Every k is
// at least 0.
constexpr std::int64_t apart_tables = 2;
constexpr std::int64_t apart_from_s[apart_tables] = {0, 100};
constexpr std::int64_t apart_every_s[apart_tables] = {3, 2};
constexpr std::int64_t apart_span_s = 60;
constexpr std::int64_t apart_step_s = 7;

std::int64_t apart_value(std::int64_t table, std::int64_t t) {
    return (t * 7 + table * 5) % 11 - 5;
}

struct apart_ring : sql_ring {
    explicit apart_ring(std::size_t nodes) : sql_ring(nodes) {
        for (std::int64_t table = 0; table < apart_tables; ++table) {
            const std::string name = fmt::format("t{}", table);
            mvl_query_result_t* result = nullptr;
            EXPECT_EQ(
                mvl_query(h, fmt::format("CREATE TABLE {} (k INT64, i INT64) SHARD_SIZE = 10s", name).c_str(),
                          &result),
                MVL_SUCCESS);
            mvl_release(h, result);
            std::vector<mvl_timespec_t> times;
            std::vector<std::int64_t> k;
            std::vector<std::int64_t> i;
            for (std::int64_t t = apart_from_s[table]; t < apart_from_s[table] + apart_span_s;
                 t += apart_every_s[table]) {
                times.push_back({base_s + t, 0});
                k.push_back(t % 4);
                i.push_back(apart_value(table, t));
            }
            std::array<mvl_exp_batch_push_column, 2> columns{};
            columns[0] = {{"k", 1}, MVL_TS_COLUMN_INT64, k.data()};
            columns[1] = {{"i", 1}, MVL_TS_COLUMN_INT64, i.data()};
            EXPECT_EQ(
                mvl::road_testing::push_columns(h, MVL_EXP_BATCH_PUSH_TRANSACTIONAL, name, columns, times),
                MVL_SUCCESS);
        }
    }
};

// One selected aggregation over the rows of the tables it names.
struct apart_item {
    const char* text;
    bool sum;  // else count
    std::vector<std::int64_t> tables;
};

struct apart_bucket {
    std::uint64_t count = 0;
    std::int64_t sum = 0;
};

// The bucket of [begin, end) an item folds, over the rows of its tables a WHERE keeping all or
// none of them keeps.
apart_bucket apart_expected(const apart_item& item, std::int64_t begin, std::int64_t end, bool keeps) {
    apart_bucket out;
    if (!keeps) return out;
    for (const std::int64_t table : item.tables)
        for (std::int64_t t = apart_from_s[table]; t < apart_from_s[table] + apart_span_s;
             t += apart_every_s[table]) {
            if (t < begin || t >= end) continue;
            ++out.count;
            out.sum += apart_value(table, t);
        }
    return out;
}

struct apart_range {
    std::int64_t begin_s;
    std::int64_t end_s;
};

// One statement's rows against the buckets the test computes: one per step of the range, the
// last clipped to its end.
void check_apart_buckets(mvl_handle_t h, const std::string& text, const std::vector<apart_item>& items,
                         const apart_range& range, bool keeps) {
    SCOPED_TRACE(text);
    mvl_query_result_t* result = nullptr;
    ASSERT_EQ(mvl_query(h, text.c_str(), &result), MVL_SUCCESS);
    ASSERT_NE(result, nullptr);
    const std::unique_ptr<mvl_query_result_t, std::function<void(mvl_query_result_t*)>> held(
        result, [h](mvl_query_result_t* r) { mvl_release(h, r); });
    ASSERT_EQ(result->column_count, items.size() + 1);
    const auto buckets =
        static_cast<std::size_t>((range.end_s - range.begin_s + apart_step_s - 1) / apart_step_s);
    EXPECT_EQ(result->row_count, buckets);
    for (std::size_t b = 0; b < result->row_count && b < buckets; ++b) {
        SCOPED_TRACE(b);
        const std::int64_t begin = range.begin_s + static_cast<std::int64_t>(b) * apart_step_s;
        const std::int64_t end = std::min(begin + apart_step_s, range.end_s);
        const mvl_query_cell_t* row = result->rows[b];
        ASSERT_EQ(row[0].type, MVL_QUERY_CELL_TIMESTAMP);
        EXPECT_EQ(row[0].value.timestamp.tv_sec, base_s + begin);
        for (std::size_t c = 0; c < items.size(); ++c) {
            SCOPED_TRACE(items[c].text);
            const apart_bucket want = apart_expected(items[c], begin, end, keeps);
            const mvl_query_cell_t& cell = row[c + 1];
            if (!items[c].sum) {
                EXPECT_TRUE(same_count(cell, want.count)) << "cell type " << cell.type;
            } else if (want.count == 0) {
                EXPECT_EQ(cell.type, MVL_QUERY_CELL_NULL);
            } else {
                ASSERT_EQ(cell.type, MVL_QUERY_CELL_INT64);
                EXPECT_EQ(cell.value.int64_value, want.sum);
            }
        }
    }
}

TEST(GroupByBuckets, EveryBucketComesOverTablesWithoutRowsInTheRange) {
    const struct {
        const char* from;
        std::vector<apart_item> items;
    } selections[] = {
        {"t0, t1", {{"count(t1.i)", false, {1}}}},
        {"t0, t1", {{"count(t1.i)", false, {1}}, {"count(t0.i)", false, {0}}}},
        {"t0, t1", {{"count(i)", false, {0, 1}}}},
        {"t0, t1", {{"count(t1.i)", false, {1}}, {"sum(t1.i)", true, {1}}, {"sum(t0.i)", true, {0}}}},
        {"t1", {{"count(i)", false, {1}}, {"sum(i)", true, {1}}}},
    };
    // t0 alone, t1 alone, neither, both; each begins off a multiple of the step.
    const apart_range ranges[] = {{1, 40}, {95, 130}, {200, 222}, {1, 160}};
    const struct {
        const char* text;
        bool keeps;
    } conditions[] = {{"", true}, {" WHERE k >= 0", true}, {" WHERE k < 0", false}};
    for (const std::size_t nodes : {1u, 3u}) {
        apart_ring r(nodes);
        for (const auto& selection : selections)
            for (const apart_range& range : ranges)
                for (const auto& condition : conditions) {
                    std::string items = "$timestamp";
                    for (const apart_item& item : selection.items) items += fmt::format(", {}", item.text);
                    SCOPED_TRACE(fmt::format("{} nodes", nodes));
                    check_apart_buckets(
                        r.h,
                        fmt::format(
                            "SELECT {} FROM {} IN RANGE(2021-01-01T00:{:02}:{:02}, +{}s){} GROUP BY {}s",
                            items, selection.from, range.begin_s / 60, range.begin_s % 60,
                            range.end_s - range.begin_s, condition.text, apart_step_s),
                        selection.items, range, condition.keeps);
                }
    }
}

}  // namespace
}  // namespace mvl::road_testing::group_by_buckets_cluster_test
