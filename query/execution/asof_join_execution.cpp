#include "query/execution/asof_join_execution.h"

#include "query/execution/asof_alignment.h"
#include "query/execution/pivot_path.h"
#include "query/shaping/joined_row_filter.h"

namespace mvl::query {

namespace {

// A condition's truth when only the rows can tell (query_context.h).
constexpr int row_dependent_truth = 3;

}  // namespace

mvl_error_t execute_asof_join(statement_environment& environment, api::handle* client,
                              query_context& context) {
    // Planning reads the driving side's times once each; rows of that side sharing a time each
    // give a joined row, so the timeline counts them from the received columns.
    const join_plan plan = environment.node_truth == row_dependent_truth
                               ? plan_join_timelines(context.join, environment)
                               : plan_join_timelines_with_row_counts(context.join, environment);

    const bool has_pivot = !context.pivot.column.empty();
    if (has_pivot) {
        const mvl_error_t pivoted = run_late_steps_then_pivot(environment, client, context);
        if (is_error(pivoted)) return pivoted;
    }

    const mvl_error_t aligned = align_asof_join_columns(
        plan, asof_statement{context.join, has_pivot, context.pending_expressions}, environment);
    if (is_error(aligned)) return aligned;

    if (environment.joined_truth == row_dependent_truth && environment.joined_condition != nullptr) {
        const mvl_error_t filtered = filter_joined_rows(*environment.joined_condition, environment.columns);
        if (is_error(filtered)) return filtered;
    }
    return MVL_SUCCESS;
}

}  // namespace mvl::query
