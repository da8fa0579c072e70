/*
 * Plans a SELECT and executes it against its context. The build stage fills the context; the step
 * then binds a view of that plan, refreshes the environment and runs the requests, which write
 * into the environment. Binding and refreshing have to follow planning, since both read what it
 * settled.
 */
#include "query/runner/select_statement.h"

#include "query/execution/select_execute_step.h"
#include "query/runner/prerequest_chains.h"
#include "query/runner/statement_pipeline.h"
#include "query/tree/parsed_statement.h"

namespace mvl::query {

mvl_error_t prepare_select_requests(const ast::parsed_select& select, const query_context& context,
                                    select_request_set& set) {
    set.view.emplace(select_execution_view{context, context.join.kind, context.join.lookback, select.limit,
                                           select.offset});
    return MVL_SUCCESS;
}

mvl_error_t run_select_requests(api::handle& h, const select_request_set& set,
                                statement_environment& environment) {
    // An empty view means prepare_select_requests() did not run on this set; the check keeps the
    // dereference below valid.
    if (!set.view) return MVL_E_INTERNAL_LOCAL;
    const execution_chain done = execute_select_requests({MVL_SUCCESS, &h, &*set.view, &environment});
    return done.status;
}

mvl_error_t run_select(query_context& context, const ast::parsed_select& select) {
    const auto build = [&] {
        // Must precede the chain, which adds its tables to those already in the context.
        forget_statement_tables(context);
        prerequest_performer perform{&context, {}};
        perform.inputs.select = &select;
        return run_prerequest_chain(prerequest_chain(ast::statement_index::select), perform);
    };
    const auto step = [&] {
        select_request_set set;
        const mvl_error_t bound = prepare_select_requests(select, context, set);
        // Returning here leaves the environment as the previous statement had it, because the
        // refresh has not happened yet.
        if (is_error(bound)) return bound;
        statement_environment& environment = context.environment;
        environment.refresh(context);
        // refresh() leaves these three fields alone, so they are set for each SELECT or an earlier
        // statement's values would remain.
        environment.offset = select.offset;
        environment.limit = select.limit;
        environment.statement_type = select_statement_type;
        if (context.handle == nullptr) return MVL_E_INTERNAL_LOCAL;
        return execute_requests([&] { return run_select_requests(*context.handle, set, environment); },
                                context.messages);
    };
    return run_pipeline(context, build, step);
}

}  // namespace mvl::query
