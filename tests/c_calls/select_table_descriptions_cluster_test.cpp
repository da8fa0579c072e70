// A SELECT describes its tables once: the aggregations of a GROUP BY read the description its
// planning fetched (message 117 to the table's owner) instead of asking again per aggregation,
// and the rows they give are those computed here from the rows written.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/api.h"
#include "tests/cluster/cluster.h"
#include "tests/support/result_cells.h"

namespace select_table_descriptions_cluster_test {

using mvl::testing::count_cell;
using mvl::testing::double_cell;
using mvl::testing::int_cell;
using mvl::testing::time_cell;

// Loads one day of generated trades through a batch push into a three-node cluster, then runs a
// grouped SELECT and compares each cell with values computed locally from the same arrays. The
// node logs are cleared before each run and read after it, so the count of description requests
// covers that statement alone. The fixture must have created the table and pushed the rows before
// a test body starts.
constexpr std::int64_t day_start = 1767312000;  // 2026-01-02T00:00:00Z
// Rows lie 360 s apart, so 240 of them span 86,400 s: the first is at 00:00 and the last at 23:54,
// all inside the queried day.
constexpr std::size_t rows = 240;               // ten an hour
constexpr std::uint16_t describe_table = 117;

struct cluster_with_rows : ::testing::Test {
    std::unique_ptr<mvl::testing::cluster> nodes = mvl::testing::cluster::start(3);
    mvl_handle_t h = nullptr;
    // The sized vector is spelled out because a member initializer cannot use parentheses, and
    // braces around the count would give the number vectors a single element of value 240.
    std::vector<mvl_timespec_t> times = std::vector<mvl_timespec_t>(rows);
    std::vector<double> prices = std::vector<double>(rows);
    std::vector<std::int64_t> sizes = std::vector<std::int64_t>(rows);

    void SetUp() override {
        ASSERT_EQ(mvl_open(&h, MVL_P_TCP), MVL_SUCCESS);
        ASSERT_EQ(mvl_connect(h, nodes->uri().c_str()), MVL_SUCCESS);
        mvl_query_result_t* created = nullptr;
        ASSERT_EQ(mvl_query(h, "CREATE TABLE trades (price DOUBLE, size INT64) SHARD_SIZE = 1h", &created),
                  MVL_SUCCESS);
        mvl_release(h, created);
        for (std::size_t i = 0; i < rows; ++i) {
            times[i] = {day_start + static_cast<std::int64_t>(i) * 360, 0};
            // Prices run from 100.0 to 124.5 in steps of 0.5, which doubles hold exactly, so a sum
            // does not depend on the order in which rows are added. Row 1 gives 37 % 50 = 37,
            // hence 118.5.
            prices[i] = 100.0 + static_cast<double>((i * 37) % 50) * 0.5;
            // Since 7 and 10 share no factor, ten consecutive rows take each size from 1 to 10
            // once, and every hour sums to 55.
            sizes[i] = 1 + static_cast<std::int64_t>((i * 7) % 10);
        }
        std::array<mvl_exp_batch_push_column, 2> columns{};
        columns[0] = {{"price", 5}, MVL_TS_COLUMN_DOUBLE, prices.data()};
        columns[1] = {{"size", 4}, MVL_TS_COLUMN_INT64, sizes.data()};
        mvl_exp_batch_push_table table{};
        table.name = {"trades", 6};
        table.row_count = rows;
        table.column_count = columns.size();
        table.timestamps = times.data();
        table.columns = columns.data();
        ASSERT_EQ(mvl_exp_batch_push(h, MVL_EXP_BATCH_PUSH_TRANSACTIONAL, &table, nullptr, 1), MVL_SUCCESS);
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, where the handle may still be null. Closing
        // here comes before the cluster member is destroyed.
        if (h != nullptr) mvl_close(h);
    }

    void clear_logs() {
        for (std::size_t n = 0; n < nodes->size(); ++n) nodes->node(n).log().clear();
    }
    // Summing over all nodes catches a repeated request wherever it was sent, without working out
    // which node owns the table.
    std::size_t descriptions_asked() {
        std::size_t out = 0;
        for (std::size_t n = 0; n < nodes->size(); ++n)
            out += nodes->node(n).log().round_trips(describe_table);
        return out;
    }
};

TEST_F(cluster_with_rows, GroupedAggregationsReadTheDescriptionThePlanningFetched) {
    // Per hour: count, min, max and sum of the prices, sum of the sizes.
    std::vector<std::array<mvl_query_cell_t, 6>> want;
    for (std::size_t hour = 0; hour < 24; ++hour) {
        std::uint64_t n = 0;
        double low = 0, high = 0, sum = 0;
        std::int64_t size_sum = 0;
        for (std::size_t i = hour * 10; i < hour * 10 + 10; ++i) {
            // The first row of the hour seeds both bounds; compared with the initial 0, no price
            // would ever become the minimum. Hour 0 ends with low 100.0, high 124.0 and sum
            // 1132.5.
            low = n == 0 || prices[i] < low ? prices[i] : low;
            high = n == 0 || prices[i] > high ? prices[i] : high;
            sum += prices[i];
            size_sum += sizes[i];
            ++n;
        }
        want.push_back({time_cell({day_start + 3600 * static_cast<std::int64_t>(hour), 0}), count_cell(n),
                        double_cell(low), double_cell(high), double_cell(sum), int_cell(size_sum)});
    }
    const std::string text =
        "SELECT $timestamp, count(price), min(price), max(price), sum(price), sum(size) FROM trades "
        "IN RANGE(2026-01-02, +1d) GROUP BY 1h";
    // The first run and a repeated one: the handle keeps no description between statements.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        clear_logs();
        mvl_query_result_t* result = nullptr;
        ASSERT_EQ(mvl_query(h, text.c_str(), &result), MVL_SUCCESS);
        ASSERT_NE(result, nullptr);
        // The sizes are asserted, not just expected, because the loops below index the result by
        // them.
        ASSERT_EQ(result->row_count, want.size());
        ASSERT_EQ(result->column_count, 6u);
        for (std::size_t r = 0; r < want.size(); ++r)
            for (std::size_t c = 0; c < 6; ++c)
                EXPECT_TRUE(mvl::testing::same_cell(want[r][c], result->rows[r][c]))
                    << "row " << r << " column " << c;
        mvl_release(h, result);
        EXPECT_EQ(descriptions_asked(), 1u);
    }
}

}  // namespace select_table_descriptions_cluster_test
