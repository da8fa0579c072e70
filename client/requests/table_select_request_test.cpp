#include "client/requests/table_select_request.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <vector>

#include "client/requests/expression_request.h"
#include "query/tree/tree_testing.h"

namespace mvl::query {
namespace {

column_request_key key_of(std::uint8_t kind, std::string column) {
    column_request_key key;
    key.kind = kind;
    key.column.table = "t";
    key.column.column = std::move(column);
    return key;
}

table_info table_t() {
    table_info info;
    info.name = "t";
    info.shard_size = 60;
    info.columns.emplace("a", column_info{1, 2, std::nullopt});
    info.columns.emplace("s", column_info{5, 3, std::string("names")});
    return info;
}

select_request_plan plan_of_t() {
    select_request_plan plan;
    column_request_details a;
    a.first = {1, 2};
    a.type = 1;
    a.value = 2;
    plan.tables["t"].emplace(key_of(21, "a"), a);
    plan.time_ranges.push_back({{1, 0}, {2, 0}});
    plan.group_by_ranges["t"] = {{{0, 0}, {60, 0}}, {{60, 0}, {120, 0}}};
    plan.group_by_duration.seconds = 60;
    plan.limit = 10;
    plan.offset = 5;
    return plan;
}

std::vector<std::uint8_t> bytes_of(const table_select_request& request) {
    const auto built = build_statement_message(statement_ids::select_fetch, table_select_payload(request));
    EXPECT_FALSE(built.error);
    return {built.bytes.begin(), built.bytes.end()};
}

// The fetch of plan_of_t() as a plain request, with the select body's value as given; a GROUP BY
// request of it sends no row limit, its group map bytes and the 60 s duration.
std::vector<std::uint8_t> fixed_plan_fetch(const std::vector<std::uint8_t>& value, bool group_by = false,
                                           const std::vector<std::uint8_t>& group_map = {128}) {
    // clang-format off
    std::vector<std::uint8_t> bytes = {
        0x86, 0,    0,                          // id 134, flag
        1,    't',                              // table name
        1,    1,    'a',  1,    2,    4,   60,  // column a: type 1, index 2, no symbol table; shard size
        1,    1,    0,    2,    0,              // one time range
        std::uint8_t(group_by ? 0 : 15)};       // row limit
    // clang-format on
    bytes.insert(bytes.end(), value.begin(), value.end());
    const std::vector<std::uint8_t> rest = {
        21,                                    // no keyed aggregation
        255,  0,    4,    255,  0,    4,       // keyed and second slots, empty
        1,    21,   1,    't',  1,    'a', 0,  // one request: kind, table, column, no arguments
        0x82, 0x80, 0x80, 0x80, 0x10, 0,       // detail pairs (1, 2) and (0, 0)
        1,    2,    4};                        // its detail item
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    bytes.insert(bytes.end(), group_map.begin(), group_map.end());
    const std::vector<std::uint8_t> duration = {0, 0, 0, std::uint8_t(group_by ? 60 : 0), 0};
    bytes.insert(bytes.end(), duration.begin(), duration.end());
    bytes.push_back(0);  // no keys
    return bytes;
}

TEST(TableSelectRequest, RowLimitOnlyWhereTheNodesTimeOrderIsTheResultsOrder) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    struct row {
        const char* what;
        std::uint64_t limit, offset;
        std::vector<ordering_item> ordering;
        bool timestamp_first, grouped, client_side;
        std::uint64_t expected;
    };
    const row rows[] = {
        {"LIMIT 10 OFFSET 5", 10, 5, {}, false, false, false, 15},
        {"ORDER BY $timestamp, selected first", 10, 5, {{0, 0}}, true, false, false, 15},
        {"ORDER BY a at position 0", 10, 5, {{0, 0}}, false, false, false, 0},
        {"ORDER BY a at position 1", 10, 5, {{1, 0}}, true, false, false, 0},
        {"ORDER BY $timestamp DESC", 10, 5, {{0, 1}}, true, false, false, 0},
        {"ORDER BY $timestamp, a", 10, 5, {{0, 0}, {1, 0}}, true, false, false, 0},
        {"OFFSET 5 alone", 0, 5, {}, false, false, false, 0},
        {"GROUP BY", 10, 5, {}, false, true, false, 0},
        {"aggregated or filtered at the client", 10, 5, {}, false, false, true, 0},
        {"sum past 2^64 - 1 saturates", max - 3, 5, {}, false, false, false, max},
        {"sum of exactly 2^64 - 1", max - 5, 5, {}, false, false, false, max},
    };
    for (const row& r : rows) {
        EXPECT_EQ(
            select_row_limit(r.limit, r.offset, r.ordering, r.timestamp_first, r.grouped, r.client_side),
            r.expected)
            << r.what;
    }
}

TEST(TableSelectRequest, PlanFieldsReachTheRequest) {
    select_request_plan plan = plan_of_t();
    plan.ordering = {{0, 0}};  // ORDER BY a: the first selected column is not $timestamp
    plan.keyed_code = 3;
    plan.keyed_column = "s";
    auto shared = std::make_shared<int>(7);

    table_select_request plain;
    make_table_select_request(plain, "t", table_t(), plan, false, shared);
    EXPECT_EQ(plain.table, "t");
    EXPECT_EQ(plain.info, table_t());
    EXPECT_EQ(plain.time_ranges, plan.time_ranges);
    EXPECT_EQ(plain.row_limit, 0u);
    ASSERT_EQ(plain.columns.size(), 1u);
    EXPECT_EQ(plain.columns.at(key_of(21, "a")), plan.tables.at("t").at(key_of(21, "a")));
    EXPECT_EQ(plain.keyed_code, 3);
    EXPECT_EQ(plain.keyed.type, 5);
    EXPECT_EQ(plain.keyed.index, 3u);
    EXPECT_EQ(plain.keyed.symbol_table, std::optional<std::string>("names"));
    EXPECT_EQ(plain.second.type, 255);
    EXPECT_FALSE(plain.condition);
    EXPECT_EQ(plain.shared.get(), shared.get());
    // A plain request carries no GROUP BY duration and no ranges.
    EXPECT_EQ(plain.group_by_duration, mvl::time::duration{});
    EXPECT_TRUE(plain.group_by_ranges.empty());

    table_select_request grouped;
    make_table_select_request(grouped, "t", table_t(), plan, true, shared);
    EXPECT_EQ(grouped.group_by_duration, plan.group_by_duration);
    EXPECT_EQ(grouped.group_by_ranges, plan.group_by_ranges.at("t"));

    // A keyed column the table lacks keeps its code and leaves the slot empty.
    plan.keyed_column = "missing";
    table_select_request unkeyed;
    make_table_select_request(unkeyed, "t", table_t(), plan, false, nullptr);
    EXPECT_EQ(unkeyed.keyed_code, 3);
    EXPECT_EQ(unkeyed.keyed.type, 255);
}

TEST(TableSelectRequest, TableMissingFromThePlanThrows) {
    table_select_request request;
    try {
        make_table_select_request(request, "u", table_t(), plan_of_t(), false, nullptr);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "key not found");
    }
}

TEST(TableSelectRequest, FetchMessageOfAFixedPlan) {
    table_select_request request;
    make_table_select_request(request, "t", table_t(), plan_of_t(), false, nullptr);
    EXPECT_EQ(bytes_of(request), fixed_plan_fetch({0}));  // no value

    // A GROUP BY request brings the duration; the order of requests does not follow the map's.
    select_request_plan plan = plan_of_t();
    plan.tables["t"].emplace(key_of(4, "a"), column_request_details{});
    table_select_request grouped;
    make_table_select_request(grouped, "t", table_t(), plan, true, nullptr);
    const auto bytes = bytes_of(grouped);
    const std::vector<std::uint8_t> tail = {128, 0, 0, 0, 60, 0, 0};
    ASSERT_GT(bytes.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), bytes.end() - static_cast<std::ptrdiff_t>(tail.size())));
    // The row limit of a GROUP BY request is 0, and kind 4 sorts before kind 21.
    const std::vector<std::uint8_t> head = {0x86, 0, 0, 1, 't', 2, 1, 'a', 255, 0, 4, 1,
                                            'a',  1, 2, 4, 60,  1, 1, 0,   2,   0, 0};
    ASSERT_GT(bytes.size(), head.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
}

TEST(TableSelectRequest, FetchMessageOfAFixedPlanWithACondition) {
    select_request_plan plan = plan_of_t();
    plan.condition = testing::cbin<less>(testing::cid("a"), v0::conditional_expression(3.5));
    table_select_request request;
    make_table_select_request(request, "t", table_t(), plan, false, nullptr,
                              client::expression_bytes(*plan.condition));
    EXPECT_EQ(request.condition, &*plan.condition);
    // The condition a < 3.5 where the value goes.
    EXPECT_EQ(bytes_of(request),
              fixed_plan_fetch({0x0D, 0x07, 0x00, 0x01, 'a', 0x02, 0, 0, 0, 0, 0, 0, 0x0C, 0x40}));

    // The planned condition alone writes no bytes: the value stays empty.
    table_select_request unwritten;
    make_table_select_request(unwritten, "t", table_t(), plan, false, nullptr);
    const auto bytes = bytes_of(unwritten);
    ASSERT_GT(bytes.size(), 19u);
    EXPECT_EQ(bytes[18], 0);
    EXPECT_EQ(bytes[19], 21);
}

TEST(TableSelectRequest, GroupByColumnsTravelInTheGroupMap) {
    select_request_plan plan = plan_of_t();
    plan.group_by_columns["t"] = {{5, "s"}, {2, "a"}};
    plan.group_by_columns["u"] = {{9, "x"}};
    table_select_request grouped;
    make_table_select_request(grouped, "t", table_t(), plan, true, nullptr);
    // clang-format off
    EXPECT_EQ(bytes_of(grouped), fixed_plan_fetch({0}, true, {
        4,                                      // a group map follows
        1,    1,    't',                        // one group: the table
        2,                                      // two members, in index order
        2,    0,    0,    0,    0,    0,    0,    0,    1,    'a',
        5,    0,    0,    0,    0,    0,    0,    0,    1,    's'}));
    // clang-format on

    // A plain request sends no map, nor does a GROUP BY whose columns are all in other tables.
    table_select_request plain;
    make_table_select_request(plain, "t", table_t(), plan, false, nullptr);
    EXPECT_FALSE(plain.group_by_columns);
    EXPECT_EQ(bytes_of(plain), fixed_plan_fetch({0}));
    plan.group_by_columns.erase("t");
    table_select_request by_time;
    make_table_select_request(by_time, "t", table_t(), plan, true, nullptr);
    EXPECT_EQ(bytes_of(by_time), fixed_plan_fetch({0}, true));
}

TEST(TableSelectRequest, KeyedSlotFilledOnlyUnderAnAggregationCode) {
    struct row {
        const char* what;
        bool group_by;
        std::uint8_t code;
        const char* column;
        std::uint8_t type;  // 255: the slot stays empty
        std::uint64_t index;
    };
    const row rows[] = {
        {"code 21 in a GROUP BY request", true, 21, "s", 255, 0},
        {"code 21 in a plain request", false, 21, "a", 255, 0},
        {"code 21 without a column", true, 21, "", 255, 0},
        {"an aggregated keyed column of a plain request", false, 3, "a", 1, 2},
        {"an aggregated keyed column of a GROUP BY request", true, 3, "s", 5, 3},
        {"an aggregated keyed column the table lacks", true, 3, "missing", 255, 0},
    };
    for (const row& r : rows) {
        select_request_plan plan = plan_of_t();
        plan.keyed_code = r.code;
        plan.keyed_column = r.column;
        table_select_request request;
        make_table_select_request(request, "t", table_t(), plan, r.group_by, nullptr);
        EXPECT_EQ(request.keyed_code, r.code) << r.what;
        EXPECT_EQ(request.keyed.type, r.type) << r.what;
        EXPECT_EQ(request.keyed.index, r.index) << r.what;
        // On the wire: the code byte, then the slot's column item.
        const auto bytes = bytes_of(request);
        const std::vector<std::uint8_t> slot = {r.code, r.type, static_cast<std::uint8_t>(r.index)};
        ASSERT_GT(bytes.size(), 22u);
        EXPECT_TRUE(std::equal(slot.begin(), slot.end(), bytes.begin() + 19)) << r.what;
    }
}

}  // namespace
}  // namespace mvl::query
