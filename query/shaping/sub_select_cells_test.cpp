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
constexpr std::int64_t mar3_2021 = 1614729600;
constexpr std::int64_t jan31_2024 = 1706659200;
constexpr std::int64_t mar2_2024 = 1709337600;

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
        std::optional<time::interval> range;
    };
    const std::list<selected_entry> items{{"", expression(identifier("t", "a")), 0, false},
                                          {"", expression(identifier("t", "b")), 1, false}};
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
        const sub_select_bounds bounds = sub_select_bound_positions(r.s, items);
        EXPECT_EQ(sub_select_range(r.s, r.cells, bounds), r.range) << r.what;
    }
}

TEST(SubSelectCells, TheColumnIsResolvedInTheTableInformation) {
    table_info_records tables;
    table_info q{chord::make_id("q", 2), "q", {}, 0};
    q.columns.emplace("price", column_info{0, 0, std::nullopt});
    q.columns.emplace("sym", column_info{5, 1, std::string("syms")});
    insert_table_info(tables, q);
    struct row {
        sub_select s;
        mvl_error_t status;
        std::int8_t type;
        std::optional<std::string> symbol_table;
    };
    const timespec t{1, 0};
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
    sub_select elsewhere = sub_select_over(t, t, "$timestamp");
    elsewhere.table = "nowhere";
    EXPECT_EQ(resolve_sub_select_column(elsewhere, tables).status, MVL_E_INTERNAL_LOCAL);
}

}  // namespace
}  // namespace mvl::query
