// The rows of one aggregation over the ranges, as each road fills them: one per range without
// GROUP BY over several ranges, a range without a value holding a null row in its place, so
// that columns of several tables pair range by range; else one state per range at its begin.
#include "query/execution/range_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <tuple>
#include <vector>

#include "query/execution/column_fills.h"
#include "runtime/time/calendar_testing.h"

namespace mvl::query {
namespace {

using time::testing::at;

// Per row its time and cell (type and int64 value).
std::vector<std::tuple<mvl::timespec, std::int32_t, std::int64_t>> rows_of(const timestamped_column& c) {
    const std::vector<mvl::timespec> times = std::visit([](const auto& r) { return r.times; }, c.storage());
    std::vector<std::tuple<mvl::timespec, std::int32_t, std::int64_t>> out;
    for (std::size_t row = 0; row < c.size(); ++row) {
        const mvl_query_cell_t cell = c.cell_at(row);
        out.emplace_back(times[row], cell.type,
                         cell.type == MVL_QUERY_CELL_INT64 ? cell.value.int64_value : 0);
    }
    return out;
}

TEST(RangeRows, AggregationRowsAreOneRowPerRangeOnlyWithoutGroupByOverSeveralRanges) {
    const std::vector<time::interval> two = {{at(2024, 1, 1), at(2024, 1, 2)},
                                             {at(2024, 1, 3), at(2024, 1, 4)}};
    const std::vector<time::interval> one = {two.front()};
    // The first range kept no row, the second a sum of 300.
    const std::vector<aggregation_state> states = {aggregation_state{}, int64_sum{2, 300.0, 300}};
    const struct {
        const char* name;
        std::span<const time::interval> ranges;
        group_by_shape group_by;
        bool per_range;
    } cases[] = {
        {"two ranges", two, shape_of({}, 0), true},
        {"two ranges grouped by a column", two, shape_of({}, 1), false},
        {"two ranges grouped by a day", two, shape_of({0, 0, 1, 0, 0}, 0), false},
        {"one range", one, shape_of({}, 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::span<const aggregation_state> given(states.data(), c.ranges.size());
        timestamped_column column(0), want(0);
        const std::uint32_t counted =
            aggregation_rows(column, aggregation_type::sum, c.ranges, given, c.group_by);
        const std::uint32_t want_counted =
            c.per_range ? append_range_rows(want, aggregation_type::sum, given)
                        : fill(want, aggregation_type::sum, c.ranges, given,
                               static_cast<std::uint32_t>(c.ranges.size()), c.group_by);
        EXPECT_EQ(counted, want_counted);
        EXPECT_EQ(rows_of(column), rows_of(want));
        EXPECT_EQ(column.aggregation(), aggregation_type::sum);
        EXPECT_EQ(column.kind_word(), aggregated_rows);
    }
    // Over several ranges without GROUP BY the empty first range keeps its row, in front of the
    // second's: the column pairs with another table's range by range.
    timestamped_column column(0);
    aggregation_rows(column, aggregation_type::sum, two, states, shape_of({}, 0));
    ASSERT_EQ(column.size(), 2u);
    EXPECT_EQ(column.cell_at(0).type, MVL_QUERY_CELL_NULL);
    EXPECT_EQ(column.cell_at(1).value.int64_value, 300);
}

}  // namespace
}  // namespace mvl::query
