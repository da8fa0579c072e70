// GROUP BY SELECTs that the stand-in nodes group: the merged groups of each table turned into
// result columns (bucket fill, GROUP BY columns, plain columns from the group key) or folded
// across tables into one accumulator, on one and on three nodes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "client/wire/aggregation_state_testing.h"
#include "query/execution/group_by_replies.h"
#include "tests/requests/connected_cluster_testing.h"
#include "tests/runner/grouped_fetch_testing.h"

namespace mvl::query::group_by_replies_cluster_test {
namespace {

using mvl::query::testing::describe;

constexpr std::uint8_t plain = column_request_key::default_kind, count_code = 8, sum_code = 9;
using grouped_fetch_testing::bucket_of;
using grouped_fetch_testing::g_index;
using grouped_fetch_testing::h_index;
using grouped_fetch_testing::hour_ms;
using grouped_fetch_testing::v_index;

using grouped_fetch_testing::request_key;
using grouped_fetch_testing::times_of;

struct grouped_cluster {
    mvl::testing::connected_cluster c;
    grouped_fetch_testing::grouped_fetch f{*c.nodes, c.handle(), {}};

    explicit grouped_cluster(std::size_t nodes) : c(nodes) {}

    // Rows at whole seconds since the epoch in the shard starting at start_ms.
    void store(const std::string& table, std::int64_t start_ms, const std::vector<std::int64_t>& seconds,
               std::uint64_t index, mvl::testing::shard_values values) {
        f.store_at_seconds(table, start_ms, seconds, index, std::move(values));
    }
    boost::system::error_code fetch(const std::string& table, const column_request_map& requests,
                                    const time::duration& bucket, std::optional<std::uint64_t> by_column,
                                    const std::vector<time::interval>& time_ranges, group_by_state& reply) {
        return f.fetch(table, requests, bucket, by_column, time_ranges, reply);
    }
};

column_request_details details_of(std::uint64_t index, std::uint8_t type) {
    column_request_details d;
    d.type = type;
    d.value = index;
    return d;
}

// Every row as text: counts, doubles and int64 values, "null" for a null cell.
std::vector<std::string> cells_of(const timestamped_column& c) {
    std::vector<std::string> out;
    for (std::size_t row = 0; row < c.size(); ++row) {
        const mvl_query_cell_t cell = c.cell_at(row);
        switch (cell.type) {
            case MVL_QUERY_CELL_COUNT:
                out.push_back("count " + std::to_string(cell.value.count));
                break;
            case MVL_QUERY_CELL_DOUBLE:
                out.push_back("double " + std::to_string(cell.value.double_value));
                break;
            case MVL_QUERY_CELL_INT64:
                out.push_back("int64 " + std::to_string(cell.value.int64_value));
                break;
            default:
                out.push_back("type " + std::to_string(cell.type));
        }
    }
    return out;
}

const std::vector<time::interval> three_hours = {{{0, 0}, {3 * 3600, 0}}};

TEST(GroupByReplies, HourBucketsOverThreeHoursFillTheEmptyHourForCountOnly) {
    for (std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(nodes);
        grouped_cluster cluster(nodes);
        cluster.store("t", 0, {0, 60}, v_index, std::vector<double>{1.0, 2.0});
        cluster.store("t", 2 * hour_ms, {7200}, v_index, std::vector<double>{4.0});
        column_request_map requests;
        requests.emplace(request_key("t", count_code), details_of(v_index, 0));
        requests.emplace(request_key("t", sum_code), details_of(v_index, 0));
        const time::duration hour{0, 0, 0, 3600, 0};
        group_by_state reply(0, nullptr, &requests);
        ASSERT_FALSE(cluster.fetch("t", requests, hour, std::nullopt, three_hours, reply));

        column_request_table columns;
        scan_state accumulator;
        int resolved = 0;
        const group_by_reply_shape shape{three_hours, hour, 0, nullptr};
        ASSERT_FALSE(
            merge_group_by_reply(reply, shape, columns, accumulator, [&](column_request_table& table) {
                ++resolved;
                // The reply's columns are resolved before the result columns take them.
                EXPECT_TRUE(table.contains(request_key("t", count_code)));
                EXPECT_TRUE(columns.empty());
                return boost::system::error_code{};
            }));
        EXPECT_EQ(resolved, 1);
        EXPECT_TRUE(accumulator.groups.empty());

        const timestamped_column& counts = *columns.at(request_key("t", count_code));
        EXPECT_EQ(counts.kind_word(), 3);
        EXPECT_EQ(counts.aggregation(), static_cast<aggregation_type>(count_code));
        EXPECT_EQ(times_of(counts), (std::vector<mvl::timespec>{{0, 0}, {3600, 0}, {7200, 0}}));
        EXPECT_EQ(cells_of(counts), (std::vector<std::string>{"count 2", "count 0", "count 1"}));

        const timestamped_column& sums = *columns.at(request_key("t", sum_code));
        EXPECT_EQ(times_of(sums), (std::vector<mvl::timespec>{{0, 0}, {7200, 0}}));
        EXPECT_EQ(cells_of(sums), (std::vector<std::string>{"double 3.000000", "double 4.000000"}));
    }
}

TEST(GroupByReplies, AGroupByColumnGivesItsGroupsAndTheNullGroupAtTheNullTime) {
    for (std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(nodes);
        grouped_cluster cluster(nodes);
        // Group 7 has rows in two shards, on two nodes when there are three; the row at 120 s
        // has no "g": it belongs to the NULL group, whose null key item sorts first.
        const std::int64_t later = cluster.f.hour_on_other_node("t", 0);
        const std::int64_t later_s = later / 1000;
        cluster.store("t", 0, {0, 60, 120}, v_index, std::vector<double>{1.0, 2.0, 8.0});
        cluster.store("t", 0, {0, 60}, g_index, std::vector<std::int64_t>{7, 9});
        cluster.store("t", later, {later_s}, v_index, std::vector<double>{4.0});
        cluster.store("t", later, {later_s}, g_index, std::vector<std::int64_t>{7});
        if (nodes == 3) {
            ASSERT_NE(cluster.f.owner(bucket_of("t", 0)), cluster.f.owner(bucket_of("t", later)));
        }

        column_request_map requests;
        requests.emplace(request_key("t", count_code), details_of(v_index, 0));
        requests.emplace(request_key("t", sum_code), details_of(v_index, 0));
        requests.emplace(request_key("t", plain, "g"), details_of(g_index, 2));
        requests.emplace(request_key("t", plain, "h"), details_of(h_index, 2));
        // Plain "g" is the first GROUP BY column of the group map; "h" the second, which the
        // nodes (grouping by "g" alone) leave out of their keys.
        const group_by_column_set group_columns = {{g_index, "g"}, {h_index, "h"}};
        const std::vector<time::interval> ranges = {{{0, 0}, {later_s + 3600, 0}}};
        const time::duration none{};
        group_by_state reply(0, &group_columns, &requests);
        ASSERT_FALSE(cluster.fetch("t", requests, none, g_index, ranges, reply));

        column_request_table columns;
        scan_state accumulator;
        ASSERT_FALSE(merge_group_by_reply(reply, {ranges, none, 1, nullptr}, columns, accumulator, nullptr));

        const mvl::timespec null_time = mvl::timespec::null();
        const std::vector<mvl::timespec> null_times = {null_time, null_time, null_time};
        const timestamped_column& counts = *columns.at(request_key("t", count_code));
        EXPECT_EQ(times_of(counts), null_times);
        EXPECT_EQ(cells_of(counts), (std::vector<std::string>{"count 1", "count 2", "count 1"}));
        const timestamped_column& sums = *columns.at(request_key("t", sum_code));
        EXPECT_EQ(cells_of(sums),
                  (std::vector<std::string>{"double 8.000000", "double 5.000000", "double 2.000000"}));
        // The plain column takes each group's key value, row for row with the aggregations: the
        // NULL group's is a null row.
        const timestamped_column& g = *columns.at(request_key("t", plain, "g"));
        EXPECT_EQ(times_of(g), null_times);
        EXPECT_EQ(g.aggregation(), aggregation_type::none);
        EXPECT_EQ(cells_of(g), (std::vector<std::string>{"type -1", "int64 7", "int64 9"}));
        // A position past the key's values has no value: a null row per group, so that the rows
        // keep pairing with the groups'.
        const timestamped_column& h = *columns.at(request_key("t", plain, "h"));
        EXPECT_EQ(times_of(h), null_times);
        for (std::size_t row = 0; row < h.size(); ++row) EXPECT_EQ(h.cell_at(row).type, MVL_QUERY_CELL_NULL);
    }
}

TEST(GroupByReplies, TwoTablesWithoutGroupByTableMeetInOneAccumulatorGroup) {
    for (std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(nodes);
        grouped_cluster cluster(nodes);
        cluster.store("t", 0, {0, 60}, v_index, std::vector<double>{1.0, 2.0});
        cluster.store("t", 2 * hour_ms, {7200}, v_index, std::vector<double>{4.0});
        cluster.store("u", 0, {30}, v_index, std::vector<double>{10.0});
        const time::duration hour{0, 0, 0, 3600, 0};
        scan_state accumulator;
        column_request_table columns;
        // Both tables' count and sum at positions 0 and 1: the entries both feed.
        const group_column_keys merged = {{0, count_code, "v"}, {1, sum_code, "v"}};
        for (const std::string table : {"t", "u"}) {
            column_request_map requests;
            requests.emplace(request_key(table, count_code), details_of(v_index, 0));
            requests.emplace(request_key(table, sum_code), details_of(v_index, 0));
            table_column_requests planned;
            planned.emplace(request_key(table, count_code), planned_column_request{0, {}});
            planned.emplace(request_key(table, sum_code), planned_column_request{1, {}});
            group_by_state reply(1, nullptr, &requests);
            ASSERT_FALSE(cluster.fetch(table, requests, hour, std::nullopt, three_hours, reply));
            ASSERT_FALSE(merge_group_by_reply(reply, {three_hours, hour, 0, &planned, nullptr, &merged},
                                              columns, accumulator, nullptr));
        }
        EXPECT_TRUE(columns.empty());  // the columns come from the accumulator after the last table
        ASSERT_EQ(accumulator.groups.size(), 2u);
        const auto group_at = [&](std::int64_t start) -> const group_columns& {
            for (const auto& [key, group] : accumulator.groups)
                if (key.start == mvl::timespec{start, 0}) return group;
            ADD_FAILURE() << "no group at " << start;
            return accumulator.groups.begin()->second;
        };
        const group_columns& first = group_at(0);
        const group_column_entry& count = first.at(group_column_key{0, count_code, "v"});
        EXPECT_EQ(describe(count.state), describe(count_state{3}));
        EXPECT_EQ(count.key->column.table, multitables_table().table);
        EXPECT_EQ(describe(first.at(group_column_key{1, sum_code, "v"}).state),
                  describe(double_sum{3, 13.0}));
        const group_columns& third = group_at(7200);
        const group_column_entry& only_t = third.at(group_column_key{0, count_code, "v"});
        EXPECT_EQ(describe(only_t.state), describe(count_state{1}));
        // Only t's rows reached it, yet the entry stands for both tables as in every other hour.
        EXPECT_EQ(only_t.key->column.table, multitables_table().table);
    }
}

TEST(GroupByReplies, TheSymbolResolutionStatusIsTheMergesStatus) {
    grouped_cluster cluster(1);
    cluster.store("t", 0, {0}, v_index, std::vector<double>{1.0});
    column_request_map requests;
    requests.emplace(request_key("t", count_code), details_of(v_index, 0));
    const time::duration hour{0, 0, 0, 3600, 0};
    group_by_state reply(0, nullptr, &requests);
    ASSERT_FALSE(cluster.fetch("t", requests, hour, std::nullopt, three_hours, reply));
    column_request_table columns;
    scan_state accumulator;
    const auto lacking = kernel::make_error(kernel::kernel_error::unexpected_value);
    EXPECT_EQ(merge_group_by_reply(reply, {three_hours, hour, 0, nullptr}, columns, accumulator,
                                   [&](column_request_table&) { return lacking; }),
              lacking);
    // A failed resolution leaves the result columns as they were: nothing of the reply in them.
    EXPECT_TRUE(columns.empty());
}

}  // namespace
}  // namespace mvl::query::group_by_replies_cluster_test
