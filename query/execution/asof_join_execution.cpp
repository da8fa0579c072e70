#include "query/execution/asof_join_execution.h"

#include <optional>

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
    std::optional<join_plan> recomputed;
    if (environment.node_truth == row_dependent_truth)
        recomputed = plan_join_timelines(context.join, environment);
    const join_plan& plan = recomputed ? *recomputed : context.join;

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
