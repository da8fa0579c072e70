/*
 * Collects per-range aggregate values under their request key, then turns each key's list of
 * states into a column. take_range_states() is called once per range and may run in any range
 * order, because it stores by index. fill_range_columns() reads the result, so it belongs after
 * the last of those calls.
 */
#include "query/execution/range_aggregations.h"

#include <memory>
#include <variant>

#include "query/execution/range_rows.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::query {

boost::system::error_code take_range_states(range_states& out, std::size_t range,
                                            const select_merge_state& replies) {
    // Checked first, so that a refused range leaves every request's states as they were.
    for (const auto& [key, value] : replies.columns)
        if (!std::holds_alternative<aggregation_state>(value))
            return kernel::make_error(kernel::kernel_error::unexpected_value);
    for (const auto& [key, value] : replies.columns) {
        std::vector<aggregation_state>& states = out.states[key];
        // The first reply for a key creates one empty state per range; later calls find the size
        // unchanged and keep what other ranges stored.
        states.resize(out.ranges);
        if (range < out.ranges) states[range] = std::get<aggregation_state>(value);
    }
    return {};
}

void fill_range_columns(const range_states& states, const column_request_map& requests,
                        const column_request_table& held, column_request_table& filled) {
    // Used for a request that has no entry at all, so append_range_rows() still receives one state
    // per range.
    const std::vector<aggregation_state> none(states.ranges);
    for (const auto& [key, details] : requests) {
        if (key.kind == column_request_key::default_kind) continue;
        const auto present = held.find(key);
        auto column = present != held.end() && present->second
                          ? std::make_shared<timestamped_column>(*present->second)
                          : make_timestamped_column();
        const auto found = states.states.find(key);
        append_range_rows(*column, static_cast<aggregation_type>(key.kind),
                          found == states.states.end() ? none : found->second);
        filled.insert_or_assign(key, std::move(column));
    }
}

}  // namespace mvl::query
