// sum_of_abs_changes and adjacent_count over ranges of far more shards than one request may ask
// for (the default range to 5000 over 1-day shards, centuries, eight days of 10 s shards), rows
// before 1970 included, over stand-in rings of one and three nodes: every result is the fold over
// the rows written, in time order, that the test computes, the same in every run.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "client/api.h"
#include "tests/road/one_column_push.h"
#include "tests/road/sql_ring.h"

namespace mvl::road_testing::long_range_folds_cluster_test {
namespace {

constexpr std::int64_t day_s = 86'400;
constexpr std::int64_t y2021_s = 1'609'459'200;   // 2021-01-01
constexpr std::int64_t y1900_s = -2'208'988'800;  // 1900-01-01
constexpr std::int64_t y2100_s = 4'102'444'800;   // 2100-01-01
constexpr std::int64_t y5000_s = 95'617'584'000;  // the end of the default range

struct rows {
    std::vector<mvl_timespec_t> times;  // in time order
    std::vector<std::int64_t> v;
    std::vector<double> d;
};

// `count` rows `step_s` seconds (and a few hundred milliseconds) apart from `first_s`, with runs of
// equal values and steps of every size.
rows rows_from(std::int64_t first_s, std::int64_t step_s, std::size_t count) {
    rows out;
    for (std::size_t i = 0; i < count; ++i) {
        out.times.push_back({first_s + static_cast<std::int64_t>(i) * step_s,
                             static_cast<std::int64_t>(i % 4) * 250'000'000});
        const auto k = static_cast<std::int64_t>((i * 7) / 3 % 9) - 4;
        out.v.push_back(k);
        out.d.push_back(static_cast<double>(k) * 0.5 + (i % 5 == 0 ? 0.25 : 0.0));
    }
    return out;
}

struct folded {
    std::uint64_t count = 0;
    std::int64_t int_changes = 0;
    double double_changes = 0;
    std::uint64_t int_adjacent = 0;
    std::uint64_t double_adjacent = 0;
};

bool before(const mvl_timespec_t& a, std::int64_t s) {
    return a.tv_sec < s;
}

// The fold over the rows in [from_s, to_s), in time order.
folded fold(const rows& r, std::int64_t from_s, std::int64_t to_s) {
    folded f;
    std::size_t last = 0;
    for (std::size_t i = 0; i < r.times.size(); ++i) {
        if (before(r.times[i], from_s) || !before(r.times[i], to_s)) continue;
        if (f.count != 0) {
            f.int_changes += std::abs(r.v[i] - r.v[last]);
            f.double_changes += std::fabs(r.d[i] - r.d[last]);
            f.int_adjacent += r.v[i] != r.v[last] ? 1 : 0;
            f.double_adjacent += r.d[i] != r.d[last] ? 1 : 0;
        }
        ++f.count;
        last = i;
    }
    return f;
}

bool same_count(const mvl_query_cell_t& c, std::uint64_t want) {
    return (c.type == MVL_QUERY_CELL_COUNT && c.value.count == want) ||
           (c.type == MVL_QUERY_CELL_INT64 && c.value.int64_value == static_cast<std::int64_t>(want));
}

struct table_case {
    const char* name;
    const char* shard_size;
    rows written;
};

struct range_case {
    const char* text;  // after FROM t
    std::int64_t from_s, to_s;
};

TEST(LongRangeFolds, ChangesAndAdjacencyAreTheFoldInTimeOrderOverAnyNumberOfShards) {
    const table_case tables[] = {
        // Thirteen days of rows a shard each, or two.
        {"1-day shards", "1d", rows_from(y2021_s, 5 * 3'600 + 420, 60)},
        // A row every 17 minutes for eight days: about 680 shards with a row, 69,120 in all.
        {"10 s shards", "10s", rows_from(y2021_s, 17 * 60, 8 * 24 * 60 / 17)},
        // From 1969-12-20 on, across the epoch: the shard starting at 0 spans a day on each side.
        {"1-day shards before 1970", "1d", rows_from(-12 * day_s, 7 * 3'600, 80)},
    };
    const range_case ranges[] = {
        {"", 0, y5000_s},
        {" IN RANGE(1900-01-01, 2100-01-01)", y1900_s, y2100_s},
        {" IN RANGE(2021-01-01, +8d)", y2021_s, y2021_s + 8 * day_s},
        {" IN RANGE(1969-12-25, 1970-01-03)", -7 * day_s, 2 * day_s},
    };
    for (const std::size_t nodes : {1u, 3u}) {
        for (const table_case& table : tables) {
            SCOPED_TRACE(fmt::format("{} nodes, {}", nodes, table.name));
            sql_ring ring(nodes, 20'000);
            mvl_query_result_t* result = nullptr;
            const std::string create =
                fmt::format("CREATE TABLE t (v INT64, d DOUBLE) SHARD_SIZE = {}", table.shard_size);
            ASSERT_EQ(mvl_query(ring.h, create.c_str(), &result), MVL_SUCCESS);
            mvl_release(ring.h, result);
            rows written = table.written;
            std::array<mvl_exp_batch_push_column, 2> columns{};
            columns[0] = {{"v", 1}, MVL_TS_COLUMN_INT64, written.v.data()};
            columns[1] = {{"d", 1}, MVL_TS_COLUMN_DOUBLE, written.d.data()};
            ASSERT_EQ(push_columns(ring.h, MVL_EXP_BATCH_PUSH_TRANSACTIONAL, "t", columns, written.times),
                      MVL_SUCCESS);
            for (const range_case& range : ranges) {
                const folded want = fold(written, range.from_s, range.to_s);
                const std::string text = fmt::format(
                    "SELECT count(v), sum_of_abs_changes(v), adjacent_count(v), sum_of_abs_changes(d), "
                    "adjacent_count(d) FROM t{}",
                    range.text);
                SCOPED_TRACE(text);
                // Twice: the nodes' answers come in another order, the result does not change.
                for (int run = 0; run < 2; ++run) {
                    ASSERT_EQ(mvl_query(ring.h, text.c_str(), &result), MVL_SUCCESS);
                    ASSERT_NE(result, nullptr);
                    ASSERT_EQ(result->row_count, 1u);
                    ASSERT_EQ(result->column_count, 5u);
                    const mvl_query_cell_t* cells = result->rows[0];
                    EXPECT_TRUE(same_count(cells[0], want.count)) << cells[0].type;
                    if (want.count == 0) {
                        for (std::size_t c = 1; c < 5; ++c)
                            EXPECT_EQ(cells[c].type, MVL_QUERY_CELL_NULL) << c;
                    } else {
                        EXPECT_EQ(cells[1].type, MVL_QUERY_CELL_INT64);
                        EXPECT_EQ(cells[1].value.int64_value, want.int_changes);
                        EXPECT_TRUE(same_count(cells[2], want.int_adjacent)) << cells[2].value.int64_value;
                        EXPECT_EQ(cells[3].type, MVL_QUERY_CELL_DOUBLE);
                        EXPECT_NEAR(cells[3].value.double_value, want.double_changes, 1e-9);
                        EXPECT_TRUE(same_count(cells[4], want.double_adjacent)) << cells[4].value.int64_value;
                    }
                    mvl_release(ring.h, result);
                }
            }
        }
    }
}

}  // namespace
}  // namespace mvl::road_testing::long_range_folds_cluster_test
