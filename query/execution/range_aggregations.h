// An aggregation without GROUP BY over several time ranges on the per-shard road: the table's plain
// fetch (134) is sent once per range, holding that range alone, so that the single value a node
// answers for each aggregated request is the fold of that range's rows; the states of the ranges
// then make one row per range of each request's column (range_rows.h).
//
// - range_states: per request key, one state per range in range order; a range no node answered
//   for a request keeps the empty state.
// - take_range_states(): range `range`'s values from the merged replies of its fetch. A value
//   that is not a single value (a series, or none) is kernel error 6 ("unexpected value"), and
//   nothing of that range is taken.
// - fill_range_columns(): per aggregated request of the table, a column (a copy of the one
//   `held` has, else a new one) filled with one row per range (append_range_rows()), into
//   `filled`; code-21 requests are not this road's and are left out.
// Plain values; one thread fills them.
#pragma once

#include <boost/system/error_code.hpp>
#include <cstddef>
#include <unordered_map>
#include <vector>

#include "client/requests/table_select_request.h"
#include "client/wire/aggregation_state.h"
#include "query/execution/select_reply_merges.h"
#include "query/runner/query_context.h"

namespace mvl::query {

struct range_states {
    explicit range_states(std::size_t ranges) : ranges(ranges) {}

    std::size_t ranges = 0;
    std::unordered_map<column_request_key, std::vector<aggregation_state>, column_request_key_hash> states;
};

boost::system::error_code take_range_states(range_states& out, std::size_t range,
                                            const select_merge_state& replies);

void fill_range_columns(const range_states& states, const column_request_map& requests,
                        const column_request_table& held, column_request_table& filled);

}  // namespace mvl::query
