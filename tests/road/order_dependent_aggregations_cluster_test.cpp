// Aggregations whose states depend on the order of the rows (sum_of_abs_changes, adjacent_count)
// and ties between the nodes' selections (min, max, abs_min, abs_max), over stand-in rings of one
// and three nodes with shards small enough that a range spans 3 or 12 of them: every result is the
// fold over the rows written, in time order, that the test computes, with and without a WHERE that
// keeps every row, whatever order the nodes answer in.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/api.h"
#include "tests/cluster/cluster.h"
#include "tests/road/one_column_push.h"
#include "tests/road/sql_ring.h"

namespace mvl::road_testing::order_dependent_aggregations_cluster_test {
namespace {

using mvl::testing::fault_trigger;

constexpr std::int64_t base_s = 1'609'459'200;  // 2021-01-01T00:00:00
constexpr std::size_t rows_written = 120;       // one a second: twelve shards of ten seconds

struct rows {
    std::vector<mvl_timespec_t> times;
    std::vector<std::int64_t> v;
    std::vector<double> d;
    // `late_ns` after each second, from the `phase`-th value on: a second table's rows between
    // the first one's, with other values.
    explicit rows(std::int64_t late_ns = 0, std::size_t phase = 0) {
        for (std::size_t i = 0; i < rows_written; ++i) {
            times.push_back({base_s + static_cast<std::int64_t>(i), late_ns});
            // Runs of equal values, steps of every size, and the least and greatest values met
            // again in later shards (other nodes), so that ties between the nodes' states arise.
            const auto k = static_cast<std::int64_t>(((i + phase) * 7) / 3 % 9) - 4;
            v.push_back(k);
            d.push_back(static_cast<double>(k) * 0.5 + (i % 5 == 0 ? 0.25 : 0.0));
        }
    }
};

// What the fold over the rows [from, to) in time order gives.
struct folded {
    std::uint64_t count = 0;
    std::int64_t int_changes = 0;
    double double_changes = 0;
    std::uint64_t int_adjacent = 0;
    std::uint64_t double_adjacent = 0;
    // The first row of the least and the greatest value, and of the least and greatest magnitude.
    std::size_t min_row = 0, max_row = 0, abs_min_row = 0, abs_max_row = 0;
};

folded fold(const rows& r, std::size_t from, std::size_t to) {
    folded f;
    for (std::size_t i = from; i < to; ++i) {
        ++f.count;
        if (i == from) {
            f.min_row = f.max_row = f.abs_min_row = f.abs_max_row = i;
            continue;
        }
        f.int_changes += std::abs(r.v[i] - r.v[i - 1]);
        f.double_changes += std::fabs(r.d[i] - r.d[i - 1]);
        f.int_adjacent += r.v[i] != r.v[i - 1] ? 1 : 0;
        f.double_adjacent += r.d[i] != r.d[i - 1] ? 1 : 0;
        if (r.v[i] < r.v[f.min_row]) f.min_row = i;
        if (r.v[i] > r.v[f.max_row]) f.max_row = i;
        if (std::abs(r.v[i]) < std::abs(r.v[f.abs_min_row])) f.abs_min_row = i;
        if (std::abs(r.v[i]) > std::abs(r.v[f.abs_max_row])) f.abs_max_row = i;
    }
    return f;
}

struct ring : sql_ring {
    rows written;

    explicit ring(std::size_t nodes) : sql_ring(nodes) { write("t", written); }
    void write(const std::string& table, rows& r) {
        mvl_query_result_t* result = nullptr;
        const std::string create = "CREATE TABLE " + table + " (v INT64, d DOUBLE) SHARD_SIZE = 10s";
        EXPECT_EQ(mvl_query(h, create.c_str(), &result), MVL_SUCCESS);
        mvl_release(h, result);
        std::array<mvl_exp_batch_push_column, 2> columns{};
        columns[0] = {{"v", 1}, MVL_TS_COLUMN_INT64, r.v.data()};
        columns[1] = {{"d", 1}, MVL_TS_COLUMN_DOUBLE, r.d.data()};
        EXPECT_EQ(
            mvl::road_testing::push_columns(h, MVL_EXP_BATCH_PUSH_TRANSACTIONAL, table, columns, r.times),
            MVL_SUCCESS);
    }

    // The one row of the statement, or a failure's text.
    std::string row_of(const std::string& text, std::vector<mvl_query_cell_t>& cells) {
        mvl_query_result_t* result = nullptr;
        const mvl_error_t status = mvl_query(h, text.c_str(), &result);
        std::string failure;
        if (status != MVL_SUCCESS)
            failure = fmt::format("status {:#x}", static_cast<std::uint32_t>(status));
        else if (result == nullptr || result->row_count != 1)
            failure = fmt::format("{} rows", result == nullptr ? 0 : result->row_count);
        else
            cells.assign(result->rows[0], result->rows[0] + result->column_count);
        mvl_release(h, result);
        return failure;
    }
};

// The range of rows [from, to) as the statements write it, and a WHERE that keeps every row.
std::string range_of(std::size_t from, std::size_t to) {
    return fmt::format(" IN RANGE(2021-01-01T00:{:02}:{:02}, +{}s)", from / 60, from % 60, to - from);
}
const char* const keeps_all[] = {"", " WHERE v > -100"};

struct order_case {
    const char* name;
    std::function<void(mvl::testing::cluster&)> faults;
};

std::vector<order_case> orders(std::size_t nodes) {
    std::vector<order_case> out = {{"as they come", [](mvl::testing::cluster&) {}}};
    for (std::size_t late = 0; late < nodes && nodes > 1; ++late)
        out.push_back({"one node late", [late](mvl::testing::cluster& c) {
                           c.node(late).faults().delay(40, fault_trigger::any(-1));
                       }});
    return out;
}

bool same_count(const mvl_query_cell_t& c, std::uint64_t want) {
    return (c.type == MVL_QUERY_CELL_COUNT && c.value.count == want) ||
           (c.type == MVL_QUERY_CELL_INT64 && c.value.int64_value == static_cast<std::int64_t>(want));
}

// The items whose cells expect_folded() checks.
constexpr const char* folded_items =
    "count(v), sum_of_abs_changes(v), adjacent_count(v), sum_of_abs_changes(d), adjacent_count(d)";

// A row of folded_items against the fold: no value kept is count 0 beside nulls.
void expect_folded(const mvl_query_cell_t* cells, const folded& want) {
    EXPECT_TRUE(same_count(cells[0], want.count));
    if (want.count == 0) {
        for (std::size_t c = 1; c < 5; ++c) EXPECT_EQ(cells[c].type, MVL_QUERY_CELL_NULL) << c;
        return;
    }
    ASSERT_EQ(cells[1].type, MVL_QUERY_CELL_INT64);
    EXPECT_EQ(cells[1].value.int64_value, want.int_changes);
    EXPECT_TRUE(same_count(cells[2], want.int_adjacent));
    ASSERT_EQ(cells[3].type, MVL_QUERY_CELL_DOUBLE);
    EXPECT_NEAR(cells[3].value.double_value, want.double_changes, 1e-9);
    EXPECT_TRUE(same_count(cells[4], want.double_adjacent));
}

TEST(OrderDependentAggregations, ChangesAndAdjacencyAreTheFoldInTimeOrderOnEveryRoad) {
    // Rows 0 to 120 span twelve shards, 5 to 35 three (two cut), 10 to 20 one; 150 to 170 none.
    const std::array<std::array<std::size_t, 2>, 4> spans = {{{0, 120}, {5, 35}, {10, 20}, {150, 170}}};
    for (const std::size_t nodes : {1u, 3u}) {
        for (const order_case& order : orders(nodes)) {
            SCOPED_TRACE(fmt::format("{} nodes, {}", nodes, order.name));
            ring r(nodes);
            order.faults(*r.cluster);
            for (const auto& [from, to] : spans) {
                const folded want = fold(r.written, std::min(from, rows_written), std::min(to, rows_written));
                for (const char* where : keeps_all) {
                    const std::string text =
                        fmt::format("SELECT {} FROM t{}{}", folded_items, range_of(from, to), where);
                    SCOPED_TRACE(text);
                    std::vector<mvl_query_cell_t> cells;
                    ASSERT_EQ(r.row_of(text, cells), "");
                    // The same shape with and without the WHERE: one column per item, no time.
                    ASSERT_EQ(cells.size(), 5u);
                    expect_folded(cells.data(), want);
                }
            }
        }
    }
}

// Without GROUP BY each of several ranges is a row of the fold over its own rows, in range order,
// a range that keeps no row included, with and without a WHERE: the ranges span 1, 3 and 6 shards
// or hold no row at all.
TEST(OrderDependentAggregations, EachOfSeveralRangesIsARowOfTheFoldOverItsRows) {
    using span = std::array<std::size_t, 2>;
    const std::vector<std::vector<span>> range_sets = {
        {{10, 20}, {25, 55}, {60, 120}, {150, 170}},
        {{150, 170}, {180, 200}},
    };
    for (const std::size_t nodes : {1u, 3u}) {
        for (const order_case& order : orders(nodes)) {
            SCOPED_TRACE(fmt::format("{} nodes, {}", nodes, order.name));
            ring r(nodes);
            order.faults(*r.cluster);
            for (const std::vector<span>& ranges : range_sets) {
                std::vector<std::string> texts;
                for (const auto& [from, to] : ranges) texts.push_back(range_of(from, to).substr(4));
                for (const char* where : keeps_all) {
                    const std::string text = fmt::format("SELECT {} FROM t IN [{}]{}", folded_items,
                                                         fmt::join(texts, ", "), where);
                    SCOPED_TRACE(text);
                    mvl_query_result_t* result = nullptr;
                    ASSERT_EQ(mvl_query(r.h, text.c_str(), &result), MVL_SUCCESS);
                    ASSERT_NE(result, nullptr);
                    EXPECT_EQ(result->row_count, ranges.size());
                    ASSERT_EQ(result->column_count, 5u);
                    for (std::size_t n = 0; n < result->row_count && n < ranges.size(); ++n) {
                        SCOPED_TRACE(n);
                        const std::size_t to = std::min(ranges[n][1], rows_written);
                        expect_folded(result->rows[n], fold(r.written, std::min(ranges[n][0], to), to));
                    }
                    mvl_release(r.h, result);
                }
            }
        }
    }
}

// Groups of 30 s span three shards each, held by different nodes: each group's values are the
// fold over its rows in time order, with and without a WHERE, the groups cut from the range's
// begin (on a multiple of 30 s and off one) and the last one clipped to the range's end.
TEST(OrderDependentAggregations, EachGroupOfADurationIsTheFoldOverItsRowsInTimeOrder) {
    constexpr std::size_t group = 30;
    // Buckets of rows, a range whose last bucket holds none, and one no row reaches: a bucket
    // without rows is count 0 beside nulls.
    const std::array<std::array<std::size_t, 2>, 4> spans = {
        {{0, rows_written}, {5, rows_written}, {100, 160}, {150, 210}}};
    for (const std::size_t nodes : {1u, 3u}) {
        for (const order_case& order : orders(nodes)) {
            SCOPED_TRACE(fmt::format("{} nodes, {}", nodes, order.name));
            ring r(nodes);
            order.faults(*r.cluster);
            for (const auto& [from, to] : spans) {
                for (const char* where : keeps_all) {
                    const std::string text = fmt::format("SELECT $timestamp, {} FROM t{}{} GROUP BY 30s",
                                                         folded_items, range_of(from, to), where);
                    SCOPED_TRACE(text);
                    const std::size_t groups = (to - from + group - 1) / group;
                    mvl_query_result_t* result = nullptr;
                    ASSERT_EQ(mvl_query(r.h, text.c_str(), &result), MVL_SUCCESS);
                    ASSERT_NE(result, nullptr);
                    EXPECT_EQ(result->row_count, groups);
                    for (std::size_t g = 0; g < result->row_count && g < groups; ++g) {
                        SCOPED_TRACE(g);
                        const std::size_t first = from + g * group;
                        const std::size_t last = std::min({first + group, to, rows_written});
                        ASSERT_EQ(result->column_count, 6u);
                        const mvl_query_cell_t* row = result->rows[g];
                        ASSERT_EQ(row[0].type, MVL_QUERY_CELL_TIMESTAMP);
                        EXPECT_EQ(row[0].value.timestamp.tv_sec, base_s + static_cast<std::int64_t>(first));
                        expect_folded(row + 1, fold(r.written, std::min(first, last), last));
                    }
                    mvl_release(r.h, result);
                }
            }
        }
    }
}

// Each value of v is met in every shard, on every node: the group of a value folds its rows in
// time order, with and without a WHERE.
TEST(OrderDependentAggregations, EachGroupOfAColumnIsTheFoldOverItsRowsInTimeOrder) {
    for (const std::size_t nodes : {1u, 3u}) {
        for (const order_case& order : orders(nodes)) {
            SCOPED_TRACE(fmt::format("{} nodes, {}", nodes, order.name));
            ring r(nodes);
            order.faults(*r.cluster);
            // Ranges over 1, 3 and 12 shards.
            for (const auto& [from, to] : {std::array<std::size_t, 2>{10, 20}, {5, 35}, {0, rows_written}}) {
                // Per value of v: the changes and adjacencies of d over that value's rows in time order.
                std::map<std::int64_t, std::pair<double, std::uint64_t>> want;
                std::map<std::int64_t, double> last;
                for (std::size_t i = from; i < to; ++i) {
                    auto& [changes, adjacent] = want[r.written.v[i]];
                    if (const auto seen = last.find(r.written.v[i]); seen != last.end()) {
                        changes += std::fabs(r.written.d[i] - seen->second);
                        adjacent += r.written.d[i] != seen->second ? 1 : 0;
                    }
                    last[r.written.v[i]] = r.written.d[i];
                }
                for (const char* where : keeps_all) {
                    const std::string text = "SELECT v, sum_of_abs_changes(d), adjacent_count(d) FROM t" +
                                             range_of(from, to) + where + " GROUP BY v";
                    SCOPED_TRACE(text);
                    mvl_query_result_t* result = nullptr;
                    ASSERT_EQ(mvl_query(r.h, text.c_str(), &result), MVL_SUCCESS);
                    ASSERT_NE(result, nullptr);
                    ASSERT_EQ(result->column_count, 3u);
                    EXPECT_EQ(result->row_count, want.size());
                    std::set<std::int64_t> met;
                    for (std::size_t g = 0; g < result->row_count; ++g) {
                        const mvl_query_cell_t* row = result->rows[g];
                        ASSERT_EQ(row[0].type, MVL_QUERY_CELL_INT64);
                        const std::int64_t v = row[0].value.int64_value;
                        SCOPED_TRACE(v);
                        EXPECT_TRUE(met.insert(v).second);
                        const auto at = want.find(v);
                        ASSERT_NE(at, want.end());
                        ASSERT_EQ(row[1].type, MVL_QUERY_CELL_DOUBLE);
                        EXPECT_NEAR(row[1].value.double_value, at->second.first, 1e-9);
                        EXPECT_TRUE(same_count(row[2], at->second.second));
                    }
                    mvl_release(r.h, result);
                }
            }
        }
    }
}

// Over two FROM tables whose rows alternate in time (u's half a second after t's), each group
// is the fold over the rows of both in time order, with and without a WHERE, grouped by a
// duration, by a column and not at all, of a column and of a computed operand (the states of
// the two tables overlap in time: no merge of them gives the fold). adjacent_count over two
// tables is refused.
TEST(OrderDependentAggregations, OverTwoTablesEachGroupIsTheFoldOverTheRowsOfBothInTimeOrder) {
    struct row_at {
        std::size_t second;  // of t's row, or the one before u's
        std::int64_t v;
        double d;
    };
    const struct {
        const char* select;  // the group's cell before the aggregation, or empty
        const char* group_by;
        std::function<std::int64_t(const row_at&)> group_of;
    } groupings[] = {
        {"$timestamp", " GROUP BY 30s",
         [](const row_at& r) { return static_cast<std::int64_t>(r.second / 30); }},
        {"v", " GROUP BY v", [](const row_at& r) { return r.v; }},
        {"", "", [](const row_at&) { return std::int64_t{0}; }},
    };
    const struct {
        const char* text;
        double factor;
    } operands[] = {{"d", 1.0}, {"d * 2", 2.0}};
    for (const std::size_t nodes : {1u, 3u}) {
        for (const order_case& order : orders(nodes)) {
            SCOPED_TRACE(fmt::format("{} nodes, {}", nodes, order.name));
            ring r(nodes);
            rows other(500'000'000, 2);
            r.write("u", other);
            order.faults(*r.cluster);
            std::vector<row_at> both;
            for (std::size_t i = 0; i < rows_written; ++i) {
                both.push_back({i, r.written.v[i], r.written.d[i]});
                both.push_back({i, other.v[i], other.d[i]});
            }
            for (const auto& g : groupings) {
                std::map<std::int64_t, double> want;
                std::map<std::int64_t, double> last;
                for (const row_at& row : both) {
                    const std::int64_t group = g.group_of(row);
                    double& changes = want[group];
                    if (const auto seen = last.find(group); seen != last.end())
                        changes += std::fabs(row.d - seen->second);
                    last[group] = row.d;
                }
                const std::string group_cell = *g.select != 0 ? std::string(g.select) + ", " : "";
                const std::size_t at_cell = *g.select != 0 ? 1 : 0;
                for (const auto& operand : operands)
                    for (const char* where : keeps_all) {
                        const std::string text = fmt::format(
                            "SELECT {}sum_of_abs_changes({}) FROM t, u IN RANGE(2021-01-01T00:00:00, "
                            "+{}s){}{}",
                            group_cell, operand.text, rows_written, where, g.group_by);
                        SCOPED_TRACE(text);
                        mvl_query_result_t* result = nullptr;
                        ASSERT_EQ(mvl_query(r.h, text.c_str(), &result), MVL_SUCCESS);
                        ASSERT_NE(result, nullptr);
                        ASSERT_EQ(result->column_count, at_cell + 1);
                        EXPECT_EQ(result->row_count, want.size());
                        std::set<std::int64_t> met;
                        for (std::size_t n = 0; n < result->row_count; ++n) {
                            const mvl_query_cell_t* row = result->rows[n];
                            std::int64_t group = 0;
                            if (at_cell != 0)
                                group = row[0].type == MVL_QUERY_CELL_TIMESTAMP
                                            ? (row[0].value.timestamp.tv_sec - base_s) / 30
                                            : row[0].value.int64_value;
                            SCOPED_TRACE(group);
                            EXPECT_TRUE(met.insert(group).second);
                            const auto at = want.find(group);
                            ASSERT_NE(at, want.end());
                            ASSERT_EQ(row[at_cell].type, MVL_QUERY_CELL_DOUBLE);
                            EXPECT_NEAR(row[at_cell].value.double_value, at->second * operand.factor, 1e-9);
                        }
                        mvl_release(r.h, result);
                    }
                for (const char* where : keeps_all) {
                    const std::string adjacency = fmt::format(
                        "SELECT {}adjacent_count(d) FROM t, u IN RANGE(2021-01-01T00:00:00, +{}s){}{}",
                        group_cell, rows_written, where, g.group_by);
                    mvl_query_result_t* result = nullptr;
                    EXPECT_EQ(mvl_query(r.h, adjacency.c_str(), &result), MVL_E_NOT_IMPLEMENTED) << adjacency;
                    mvl_release(r.h, result);
                }
            }
        }
    }
}

TEST(OrderDependentAggregations, TiesBetweenNodesGoToTheEarlierRow) {
    const struct {
        const char* function;
        std::size_t folded::*row;
    } selections[] = {
        {"min", &folded::min_row},
        {"max", &folded::max_row},
        {"abs_min", &folded::abs_min_row},
        {"abs_max", &folded::abs_max_row},
    };
    for (const order_case& order : orders(3)) {
        SCOPED_TRACE(order.name);
        ring r(3);
        order.faults(*r.cluster);
        const folded want = fold(r.written, 0, rows_written);
        for (const auto& s : selections) {
            const std::size_t row = want.*s.row;
            // The value is met again later, on other nodes: the tie is real.
            std::size_t again = 0;
            for (std::size_t i = row + 1; i < rows_written; ++i)
                again += r.written.v[i] == r.written.v[row] ? 1 : 0;
            ASSERT_GT(again, 0u) << s.function;
            for (const char* where : keeps_all) {
                const std::string text = fmt::format("SELECT $timestamp, {}(v) FROM t{}{}", s.function,
                                                     range_of(0, rows_written), where);
                SCOPED_TRACE(text);
                // Several runs on unchanged rows: the same row every time.
                for (int run = 0; run < 3; ++run) {
                    std::vector<mvl_query_cell_t> cells;
                    ASSERT_EQ(r.row_of(text, cells), "");
                    ASSERT_EQ(cells.size(), 2u);
                    ASSERT_EQ(cells[0].type, MVL_QUERY_CELL_TIMESTAMP);
                    EXPECT_EQ(cells[0].value.timestamp.tv_sec, r.written.times[row].tv_sec);
                    ASSERT_EQ(cells[1].type, MVL_QUERY_CELL_INT64);
                    EXPECT_EQ(cells[1].value.int64_value, r.written.v[row]);
                }
            }
        }
    }
}

}  // namespace
}  // namespace mvl::road_testing::order_dependent_aggregations_cluster_test
