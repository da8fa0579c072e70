/*
 * Checks how the sub-select cells of a result are filled: each row's bounds become a time range,
 * the aggregated column is resolved in the table records, and the ranges go out in one request
 * whose answers are written back into the rows. The range and column tests call their helpers
 * directly with tables of cases. The remaining tests go through run_sub_selects() with a fixture
 * whose callback plays the server and records what it was asked, so no connection is needed.
 */
#include "query/shaping/sub_select_cells.h"

#include <gtest/gtest.h>

#include <vector>

#include "query/shaping/shaping_testing.h"

namespace mvl::query {
namespace {

using shaping_testing::int_cell;
using shaping_testing::null_cell;
using shaping_testing::time_cell;

// Midnight UTC of 2021-01-31, 2021-03-03, 2024-01-31 and 2024-03-02.
constexpr std::int64_t jan31_2021 = 1612051200;
// February 31, 2021 runs three days past the 28th, so a month after January 31 is March 3; in
// 2024, with 29 days, it is March 2.
constexpr std::int64_t mar3_2021 = 1614729600;
constexpr std::int64_t jan31_2024 = 1706659200;
constexpr std::int64_t mar2_2024 = 1709337600;

// The table is fixed to "q" and the aggregation kind stays at its default, so a case differs only
// in its bounds and column. Only the end is ever given as a duration here, counted from the begin.
sub_select sub_select_over(time_bound begin, time_end_bound end, std::string column = "price") {
    column_request_key item;
    item.column.column = std::move(column);
    return sub_select(item, "q", sub_time_interval{std::move(begin), std::move(end)});
}

TEST(SubSelectCells, RangesPerRow) {
    const time::duration month{0, 1, 0, 0, 0};
    struct row {
        const char* what;
        sub_select s;
        std::vector<result_cell> cells;
        // No value means the row asks for nothing, which differs from a range that begins at the
        // null time point.
        std::optional<time::interval> range;
    };
    // The numbers 0 and 1 are the cell positions in each row. The bounds below name "a" and "b"
    // without a table and must still find these items, while "zz" matches neither.
    const std::list<selected_entry> items{{"", expression(identifier("t", "a")), 0, false},
                                          {"", expression(identifier("t", "b")), 1, false}};
    // The 7 nanoseconds in the leap year case must come through the calendar step unchanged. The
    // case with constants has no cells at all, so a constant bound must not read the row.
    const row rows[] = {
        {"January 31 plus a month, common year",
         sub_select_over(identifier("a"), month),
         {time_cell(jan31_2021, 0), null_cell()},
         time::interval{{jan31_2021, 0}, {mar3_2021, 0}}},
        {"January 31 plus a month, leap year",
         sub_select_over(identifier("a"), month),
         {time_cell(jan31_2024, 7), null_cell()},
         time::interval{{jan31_2024, 7}, {mar2_2024, 7}}},
        {"an end before the begin is swapped",
         sub_select_over(identifier("a"), identifier("b")),
         {time_cell(50, 0), time_cell(20, 0)},
         time::interval{{20, 0}, {50, 0}}},
        {"constants as they are",
         sub_select_over(timespec{5, 0}, timespec{9, 0}),
         {},
         time::interval{{5, 0}, {9, 0}}},
        {"a null cell reads the null time point",
         sub_select_over(identifier("b"), timespec{9, 0}),
         {time_cell(1, 0), null_cell()},
         time::interval{timespec::null(), {9, 0}}},
        {"an unselected column reads the null time point",
         sub_select_over(identifier("zz"), timespec{9, 0}),
         {time_cell(1, 0), null_cell()},
         time::interval{timespec::null(), {9, 0}}},
        {"a cell that is no time point gives no range",
         sub_select_over(identifier("a"), timespec{9, 0}),
         {int_cell(12), null_cell()},
         std::nullopt},
    };
    for (const row& r : rows) {
        // The positions come from the items alone, without any cells, so one lookup can serve
        // every row of a statement; it is repeated here because each case has its own sub-select.
        const sub_select_bounds bounds = sub_select_bound_positions(r.s, items);
        EXPECT_EQ(sub_select_range(r.s, r.cells, bounds), r.range) << r.what;
    }
}

TEST(SubSelectCells, TheColumnIsResolvedInTheTableInformation) {
    table_info_records tables;
    table_info q{chord::make_id("q", 2), "q", {}, 0};
    q.columns.emplace("price", column_info{0, 0, std::nullopt});
    // The first number is the type expected back, 5 for "sym", and the symbol table's name has to
    // be returned with it.
    q.columns.emplace("sym", column_info{5, 1, std::string("syms")});
    insert_table_info(tables, q);
    struct row {
        sub_select s;
        mvl_error_t status;
        std::int8_t type;
        std::optional<std::string> symbol_table;
    };
    const timespec t{1, 0};
    // "$timestamp" is not among the table's columns and still resolves, to type 3. An unknown
    // column gives -1, since 0 is the valid type of "price".
    const row rows[] = {
        {sub_select_over(t, t, "$timestamp"), MVL_SUCCESS, 3, std::nullopt},
        {sub_select_over(t, t, "price"), MVL_SUCCESS, 0, std::nullopt},
        {sub_select_over(t, t, "sym"), MVL_SUCCESS, 5, std::string("syms")},
        {sub_select_over(t, t, "gone"), MVL_E_INTERNAL_LOCAL, -1, std::nullopt},
    };
    for (const row& r : rows) {
        const sub_select_column c = resolve_sub_select_column(r.s, tables);
        EXPECT_EQ(c.status, r.status) << r.s.item.column.column;
        EXPECT_EQ(c.type, r.type) << r.s.item.column.column;
        EXPECT_EQ(c.symbol_table, r.symbol_table) << r.s.item.column.column;
    }
    // Even "$timestamp" needs a known table: the same column that resolved above fails once the
    // table has no record.
    sub_select elsewhere = sub_select_over(t, t, "$timestamp");
    elsewhere.table = "nowhere";
    EXPECT_EQ(resolve_sub_select_column(elsewhere, tables).status, MVL_E_INTERNAL_LOCAL);
}

// Rows of a built result: a time point at position 0 (row 1 holds an integer there), the
// sub-select's cell at position 1, null until the step runs.
struct sub_select_result {
    table_info_records tables;
    std::list<selected_entry> items;
    query_result result;
    // One entry per request, so its size counts the requests and each entry holds the ranges of
    // one batch.
    std::vector<std::vector<client::range_aggregation>> asked;
    std::vector<std::string> messages;

    sub_select_result() {
        table_info q{chord::make_id("q", 2), "q", {}, 0};
        q.columns.emplace("price", column_info{0, 0, std::nullopt});
        insert_table_info(tables, q);
        column_request_key key;
        key.kind = static_cast<std::uint8_t>(aggregation_type::count);
        key.column.column = "price";
        const time::duration ten_seconds{0, 0, 0, 10, 0};
        items.push_back({"", expression(identifier("t", "a")), 0, false});
        // The begin reads "a", the cell at position 0 of the same row, and the end lies ten
        // seconds later. Position 1 is where the answer goes.
        items.push_back({"n",
                         expression(variant::recursive_wrapper<sub_select>(make_expression_node(
                             sub_select(key, "q", sub_time_interval{identifier("a"), ten_seconds})))),
                         1, false});
        result.rows = {
            {time_cell(10, 0), null_cell()}, {int_cell(7), null_cell()}, {time_cell(30, 0), null_cell()}};
    }

    // Answers a count of 10 + i for range i, or `status`, or one value too few.
    mvl_error_t run(mvl_error_t status = MVL_SUCCESS, bool short_reply = false) {
        return run_sub_selects(
            result, items, tables,
            [&](const std::string& table, const std::string& column, std::uint8_t type,
                std::span<const client::range_aggregation> aggregations) {
                EXPECT_EQ(table, "q");
                EXPECT_EQ(column, "price");
                EXPECT_EQ(type, 0u);
                asked.emplace_back(aggregations.begin(), aggregations.end());
                client::aggregate_outcome out{status, {}};
                // The states are filled even when the status is an error, so a failing run also
                // shows that they are ignored. A short reply needs at least one range: two ranges
                // give one state.
                for (std::size_t i = 0; i < aggregations.size() - (short_reply ? 1 : 0); ++i)
                    out.states.push_back(count_state{10 + i});
                return out;
            },
            messages);
    }
};

TEST(SubSelectCells, OneBatchedRequestFillsEachRowsCell) {
    sub_select_result r;
    // Fatal checks, because the lines below index into the recorded requests.
    ASSERT_EQ(r.run(), MVL_SUCCESS);
    // One request for the two rows with a time point, each range [a, a + 10 s).
    ASSERT_EQ(r.asked.size(), 1u);
    ASSERT_EQ(r.asked[0].size(), 2u);
    EXPECT_EQ(r.asked[0][0].range, (time::interval{{10, 0}, {20, 0}}));
    EXPECT_EQ(r.asked[0][1].range, (time::interval{{30, 0}, {40, 0}}));
    EXPECT_EQ(r.asked[0][0].type, aggregation_type::count);
    EXPECT_EQ(r.result.rows[0][1].type, MVL_QUERY_CELL_COUNT);
    EXPECT_EQ(r.result.rows[0][1].value.count, 10u);
    // Row 2 asked as range 1 and gets 10 + 1 = 11: answers are matched to the rows that asked, not
    // to row numbers.
    EXPECT_EQ(r.result.rows[2][1].value.count, 11u);
    // The row whose bound is no time point keeps its null cell and is named once.
    EXPECT_EQ(r.result.rows[1][1].type, MVL_QUERY_CELL_NULL);
    EXPECT_EQ(r.messages.size(), 1u);
}

TEST(SubSelectCells, FailuresWriteNoCell) {
    struct row {
        const char* what;
        mvl_error_t status;
        bool short_reply;
        mvl_error_t expected;
    } rows[] = {
        {"the request's own status", MVL_E_ALIAS_NOT_FOUND, false, MVL_E_ALIAS_NOT_FOUND},
        {"fewer values than rows asked", MVL_SUCCESS, true, MVL_E_INVALID_REPLY},
    };
    for (const row& c : rows) {
        sub_select_result r;
        EXPECT_EQ(r.run(c.status, c.short_reply), c.expected) << c.what;
        // With the short reply row 0 did have a value, 10, yet it stays null too: a reply is
        // written whole or not at all.
        for (const auto& cells : r.result.rows) EXPECT_EQ(cells[1].type, MVL_QUERY_CELL_NULL) << c.what;
    }
    // A result without rows asks for nothing.
    sub_select_result empty;
    // The sub-select item is still there, so only the lack of rows keeps the request from being
    // sent.
    empty.result.rows.clear();
    EXPECT_EQ(empty.run(), MVL_SUCCESS);
    EXPECT_TRUE(empty.asked.empty());
}

}  // namespace
}  // namespace mvl::query
