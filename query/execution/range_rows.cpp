/*
 * Turns the aggregation states of one column, one state per time range, into its rows. The
 * grouping and the number of ranges choose the path: append_range_rows tags each row with its
 * range's index, while fill receives the ranges themselves.
 */
#include "query/execution/range_rows.h"

#include "query/execution/column_fills.h"

namespace mvl::query {

std::uint32_t append_range_rows(timestamped_column& column, aggregation_type code,
                                std::span<const aggregation_state> states) {
    column.set_aggregation(code);
    column.set_kind_word(aggregated_rows);
    const auto expected = static_cast<std::uint32_t>(states.size());
    std::uint32_t count = 0;
    // The index into states doubles as the range number, so states must come in range order; empty
    // states append nothing and return 0.
    for (std::uint32_t range = 0; range < states.size(); ++range)
        count += static_cast<std::uint32_t>(column.append_result(
            states[range], aggregate_result_timestamp(states[range]), expected, true, range));
    return count;
}

std::uint32_t aggregation_rows(timestamped_column& column, aggregation_type code,
                               std::span<const time::interval> ranges,
                               std::span<const aggregation_state> states, const group_by_shape& group_by) {
    if (!group_by.has_duration() && group_by.columns == 0 && ranges.size() > 1)
        return append_range_rows(column, code, states);
    return fill(column, code, ranges, states, static_cast<std::uint32_t>(ranges.size()), group_by);
}

}  // namespace mvl::query
