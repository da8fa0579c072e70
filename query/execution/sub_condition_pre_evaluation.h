// Before a SELECT's per-shard requests, the nodes evaluate the per-table parts of its condition,
// so that the requests then touch only the rows those parts select.
//
// - pre_evaluate_sub_conditions(): nothing to do (status 0) when the first set is empty; else the
//   first set is evaluated; when it selects no row of any table the second set is skipped and the
//   map is left empty (status 0), since the condition can select nothing. Otherwise the second
//   set is evaluated, the plan's combination of the two sets runs (an error code is returned
//   translated, origin local) and the map is finished: shards without a selected row and ranges
//   left without shards are dropped.
// - evaluate_table_set(): table by table in the set's order; a table the map already holds is
//   not asked again. A table that uses the previous stage's results keeps only rows both select
//   (a shard the previous stage did not select has none). The selected rows are added to the
//   running total. The first failing table stops the walk with its status; the tables before it
//   stay in the map.
// - The evaluation itself is a function of the state (the condition evaluation request in use;
//   tests may put canned answers in its place).
// Runs on the query's calling thread; the requests wait on the handle's event loop.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/network/transaction_token.h"
#include "client/requests/expression_evaluation.h"
#include "client/requests/range_reads.h"
#include "query/runner/query_context.h"
#include "query/tree/condition.h"

namespace mvl::query {

// One FROM table whose part of the condition the nodes evaluate.
struct sub_condition_table {
    std::string name;  // the result map's key, without a terminating zero
    std::int64_t shard_size_ms = 0;
    client::expression_column column;
    std::vector<mvl::time::interval> ranges;
    v0::conditional_expression condition;
    bool uses_previous = false;
};

// Table name -> the rows its part selects, per time range and shard.
using sub_condition_results = row_selection_map;

using sub_condition_evaluator =
    std::function<mvl_error_t(const sub_condition_table&, client::evaluation_result&)>;

struct pre_evaluation_state {
    sub_condition_evaluator evaluate;
    sub_condition_results results;
    std::uint64_t selected_rows = 0;
    const sub_condition_results* previous = nullptr;  // optional
};

struct pre_evaluation_plan {
    std::vector<sub_condition_table> first;
    std::vector<sub_condition_table> second;
    // How the condition's split joins the two sets' results; applied to the second set's entries.
    std::function<boost::system::error_code(sub_condition_results&, std::span<const sub_condition_table>)>
        combine;
};

// The condition evaluation request of one table over the handle's ring; the handle and the
// token are referenced, not copied, and must outlive the evaluator.
sub_condition_evaluator ring_sub_condition_evaluator(api::handle& h, const client::transaction_token& token);

mvl_error_t evaluate_table_set(pre_evaluation_state& state, std::span<const sub_condition_table> set);
mvl_error_t pre_evaluate_sub_conditions(pre_evaluation_state& state, const pre_evaluation_plan& plan);

std::uint64_t selected_row_count(std::span<const client::ranged_selection> selection) noexcept;
// True when no shard of any table selects a row.
bool nothing_selected(const sub_condition_results& results) noexcept;
// Drops the shards that select no row, then the ranges left without shards.
void drop_unselected_rows(sub_condition_results& results);

}  // namespace mvl::query
