// An aggregation without GROUP BY over several ranges, fetched range by range: each range's
// single values become that range's state, and each aggregated request's column holds one row
// per range, in range order, a range no node answered keeping its row (an empty state).
#include "query/execution/range_aggregations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/errors/layer_categories.h"

namespace mvl::query {
namespace {

// Table and column are the same for keys built from one column name, so such keys differ by kind
// alone.
column_request_key key_of(aggregation_type code, const char* column) {
    column_request_key k;
    k.kind = static_cast<std::uint8_t>(code);
    k.column.table = "t";
    k.column.column = column;
    return k;
}

// Per row its int64 value or count, or none for a null cell.
std::vector<std::optional<std::int64_t>> cells_of(const timestamped_column& c) {
    // Counts are converted to int64 so that sums and counts compare against the same expected
    // type. A cell of another type, such as a double, would also read as none.
    std::vector<std::optional<std::int64_t>> out;
    for (std::size_t row = 0; row < c.size(); ++row) {
        const mvl_query_cell_t cell = c.cell_at(row);
        if (cell.type == MVL_QUERY_CELL_INT64)
            out.push_back(cell.value.int64_value);
        else if (cell.type == MVL_QUERY_CELL_COUNT)
            out.push_back(static_cast<std::int64_t>(cell.value.count));
        else
            out.push_back(std::nullopt);
    }
    return out;
}

TEST(RangeAggregations, EachRangesSingleValuesFillThatRangesRow) {
    const column_request_key sum = key_of(aggregation_type::sum, "v");
    const column_request_key count = key_of(aggregation_type::count, "v");
    // default_kind is no aggregation; the cast only lets it pass through key_of(), which turns it
    // back into the same number.
    const column_request_key plain =
        key_of(static_cast<aggregation_type>(column_request_key::default_kind), "v");
    column_request_map requests;
    requests.emplace(sum, column_request_details{});
    requests.emplace(count, column_request_details{});
    requests.emplace(plain, column_request_details{});
    // A range's merged replies: single values, and a request answered with a series instead.
    struct range_reply {
        std::vector<std::pair<column_request_key, aggregation_state>> values;
        // The key answered with a series must not also be in values: both are put in with
        // emplace(), which keeps the first entry for a key.
        std::optional<column_request_key> series;
    };
    struct case_row {
        const char* name;
        std::vector<range_reply> ranges;
        // Expected cells, one per range in range order. An empty state reads as none in sums but
        // as 0 in counts.
        std::vector<std::optional<std::int64_t>> sums, counts;
    };
    // In the last case range 1 has a usable sum of 2, but its count is a series, so the whole
    // range is refused: the sum cell is none, not 2, and the count is 0. Range 2 is still taken
    // afterwards and gives 3.
    const case_row cases[] = {
        {"each range answered",
         {{{{sum, aggregation_state{int64_sum{2, 300.0, 300}}}, {count, aggregation_state{count_state{2}}}},
           std::nullopt},
          {{{sum, aggregation_state{int64_sum{1, -5.0, -5}}}, {count, aggregation_state{count_state{1}}}},
           std::nullopt},
          {{{sum, aggregation_state{int64_sum{3, 7.0, 7}}}, {count, aggregation_state{count_state{3}}}},
           std::nullopt}},
         {300, -5, 7},
         {2, 1, 3}},
        {"a range the nodes said nothing of keeps its row: a null sum, a count of 0",
         {{{{count, aggregation_state{count_state{4}}}}, std::nullopt},
          {{{sum, aggregation_state{int64_sum{1, 9.0, 9}}}, {count, aggregation_state{count_state{1}}}},
           std::nullopt},
          {{}, std::nullopt}},
         {std::nullopt, 9, std::nullopt},
         {4, 1, 0}},
        {"a range answered with a series is refused and takes nothing",
         {{{{sum, aggregation_state{int64_sum{1, 1.0, 1}}}, {count, aggregation_state{count_state{1}}}},
           std::nullopt},
          {{{sum, aggregation_state{int64_sum{1, 2.0, 2}}}}, count},
          {{{sum, aggregation_state{int64_sum{1, 3.0, 3}}}}, std::nullopt}},
         {1, std::nullopt, 3},
         {1, 0, 0}},
    };
    for (const case_row& c : cases) {
        SCOPED_TRACE(c.name);
        range_states states(c.ranges.size());
        for (std::size_t i = 0; i < c.ranges.size(); ++i) {
            select_merge_state replies;
            for (const auto& [key, state] : c.ranges[i].values) replies.columns.emplace(key, state);
            // Even an empty series is refused, since the check looks at which alternative the
            // value holds and not at its contents.
            if (c.ranges[i].series) replies.columns.emplace(*c.ranges[i].series, protocol::int64_chunks{});
            // The loop goes on after an error, which shows that a refused range does not disturb
            // the ranges before or after it.
            const boost::system::error_code ec = take_range_states(states, i, replies);
            EXPECT_EQ(ec, c.ranges[i].series ? kernel::make_error(kernel::kernel_error::unexpected_value)
                                             : boost::system::error_code{});
        }
        // A column the result held already is copied, not changed.
        column_request_table held;
        // Only sum is held, so one pass covers both ways to get a column: sum is copied from held,
        // count starts as a new one.
        held.emplace(sum, make_timestamped_column());
        const std::shared_ptr<timestamped_column> before = held.at(sum);
        column_request_table filled;
        fill_range_columns(states, requests, held, filled);
        // Three requests go in and two columns come out, as the plain one is skipped. ASSERT stops
        // here on a wrong size, before the at() calls below look the keys up.
        ASSERT_EQ(filled.size(), 2u);
        EXPECT_FALSE(filled.contains(plain));
        // A different pointer shows that a copy was made, and the old column's size of 0 shows
        // that the rows went into the copy.
        EXPECT_NE(filled.at(sum), before);
        EXPECT_EQ(before->size(), 0u);
        EXPECT_EQ(cells_of(*filled.at(sum)), c.sums);
        EXPECT_EQ(cells_of(*filled.at(count)), c.counts);
        // make_timestamped_column() is given no aggregation type, so this one has to come from the
        // key's kind, passed on through append_range_rows().
        EXPECT_EQ(filled.at(count)->aggregation(), aggregation_type::count);
        EXPECT_EQ(filled.at(sum)->aggregation(), aggregation_type::sum);
    }
}

}  // namespace
}  // namespace mvl::query
