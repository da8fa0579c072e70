// GROUP BY a column over several ranges groups each range apart on every road: the nodes'
// grouping (count, sum), the client's fold of the rows the nodes send (sum_of_abs_changes) and of
// computed operands (sum(v * 1), spread(v * 2)), with and without a WHERE that keeps every row, on
// one and three nodes, over ranges apart, adjacent and within one shard. Each range's key is a row
// of its own, holding the fold of that range's rows of the key alone; the test computes them from
// the rows it wrote.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "client/api.h"
#include "tests/road/one_column_push.h"
#include "tests/road/sql_ring.h"
#include "tests/road/statement_results.h"

namespace mvl::road_testing::grouped_ranges_cluster_test {
namespace {

namespace sr = statement_results;

constexpr std::int64_t base_s = 1'609'459'200;  // 2021-01-01T00:00:00
constexpr std::size_t rows_written = 120;       // one a second: twelve shards of ten seconds

std::int64_t key_at(std::size_t i) {
    return static_cast<std::int64_t>(i % 3);
}
std::int64_t value_at(std::size_t i) {
    return static_cast<std::int64_t>((i * 7) % 11) - 5;
}

struct ring : sql_ring {
    explicit ring(std::size_t nodes) : sql_ring(nodes) {
        mvl_query_result_t* result = nullptr;
        EXPECT_EQ(mvl_query(h, "CREATE TABLE t (k INT64, v INT64) SHARD_SIZE = 10s", &result), MVL_SUCCESS);
        mvl_release(h, result);
        std::vector<mvl_timespec_t> times;
        std::vector<std::int64_t> k, v;
        for (std::size_t i = 0; i < rows_written; ++i) {
            times.push_back({base_s + static_cast<std::int64_t>(i), 0});
            k.push_back(key_at(i));
            v.push_back(value_at(i));
        }
        std::array<mvl_exp_batch_push_column, 2> columns{};
        columns[0] = {{"k", 1}, MVL_TS_COLUMN_INT64, k.data()};
        columns[1] = {{"v", 1}, MVL_TS_COLUMN_INT64, v.data()};
        EXPECT_EQ(push_columns(h, MVL_EXP_BATCH_PUSH_TRANSACTIONAL, "t", columns, times), MVL_SUCCESS);
    }
};

// The fold of one key's rows of one range, in time order.
struct folded {
    std::uint64_t count = 0;
    std::int64_t sum = 0, changes = 0, low = 0, high = 0, last = 0;
    void add(std::int64_t v) {
        if (count == 0) low = high = v;
        if (count != 0) changes += std::abs(v - last);
        low = std::min(low, v);
        high = std::max(high, v);
        last = v;
        ++count;
        sum += v;
    }
};

struct road_case {
    const char* road;
    const char* item;
    std::int64_t (*of)(const folded&);
};

const road_case roads[] = {
    {"nodes", "sum(v)", [](const folded& f) { return f.sum; }},
    {"client fold", "sum_of_abs_changes(v)", [](const folded& f) { return f.changes; }},
    {"computed operand", "sum(v * 1)", [](const folded& f) { return f.sum; }},
    {"computed operand", "spread(v * 2)", [](const folded& f) { return 2 * (f.high - f.low); }},
};

using span = std::array<std::size_t, 2>;  // rows [from, to), one a second

// The rows the statement must give: per range and key of its rows, the key, its count and the
// road's value.
std::vector<sr::row> expected(const std::vector<span>& ranges, const road_case& road) {
    std::vector<sr::row> out;
    for (const auto& [from, to] : ranges) {
        std::map<std::int64_t, folded> groups;
        for (std::size_t i = from; i < std::min(to, rows_written); ++i) groups[key_at(i)].add(value_at(i));
        for (const auto& [k, f] : groups)
            out.push_back({{MVL_QUERY_CELL_INT64, std::to_string(k), 0},
                           {MVL_QUERY_CELL_COUNT, fmt::format("#{}", f.count), 0},
                           {MVL_QUERY_CELL_INT64, std::to_string(road.of(f)), 0}});
    }
    return out;
}

std::string range_text(const span& s) {
    return fmt::format("RANGE(2021-01-01T00:{:02}:{:02}, +{}s)", s[0] / 60, s[0] % 60, s[1] - s[0]);
}

TEST(GroupedRanges, EachRangeIsGroupedApartOnEveryRoad) {
    // Ranges apart in shards of their own, adjacent, within one shard, and one past the rows.
    const std::vector<std::vector<span>> range_sets = {
        {{10, 40}, {70, 100}},
        {{0, 25}, {25, 60}, {90, 130}},
        {{31, 34}, {36, 39}},
    };
    for (const std::size_t nodes : {1u, 3u}) {
        ring r(nodes);
        for (const std::vector<span>& ranges : range_sets) {
            std::vector<std::string> texts;
            for (const span& s : ranges) texts.push_back(range_text(s));
            for (const road_case& road : roads) {
                const std::vector<sr::row> want = expected(ranges, road);
                for (const char* where : {"", " WHERE v > -100"}) {
                    const std::string text = fmt::format("SELECT k, count(v), {} FROM t IN [{}]{} GROUP BY k",
                                                         road.item, fmt::join(texts, ", "), where);
                    SCOPED_TRACE(fmt::format("{} nodes, {}: {}", nodes, road.road, text));
                    sr::outcome got = sr::run(r.h, text);
                    ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
                    // Counts may come as int64 on some roads: compare them by their number.
                    for (sr::row& row : got.rows)
                        if (row.size() == 3 && row[1].type == MVL_QUERY_CELL_INT64)
                            row[1] = {MVL_QUERY_CELL_COUNT, "#" + row[1].text, 0};
                    sr::outcome model;
                    model.rows = want;
                    EXPECT_EQ(sr::difference(model, got, false, false), "") << sr::outcome_text(got);
                }
            }
        }
    }
}

}  // namespace
}  // namespace mvl::road_testing::grouped_ranges_cluster_test
