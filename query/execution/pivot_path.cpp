/*
 * Runs the late lookups and, if they succeed, the pivot, and turns what either throws into a
 * status with its text added to the environment's messages.
 */
#include "query/execution/pivot_path.h"

#include <exception>
#include <new>

#include "query/execution/late_lookups.h"
#include "query/execution/pivot_step.h"

namespace mvl::query {

mvl_error_t run_late_steps_then_pivot(statement_environment& environment, api::handle* client,
                                      query_context& context) {
    try {
        const mvl_error_t status = run_late_query_steps(context, client);
        if (is_error(status)) return status;
        return run_pivot(context);
    } catch (const std::bad_alloc&) {
        // Must come first: std::bad_alloc derives from std::exception, so the last handler would
        // catch it too.
        throw;
    } catch (const pivot_refused& e) {
        environment.messages.emplace_back(e.what());
        return MVL_E_INVALID_QUERY;
    } catch (const std::exception& e) {
        environment.messages.emplace_back(e.what());
        return MVL_E_INTERNAL_LOCAL;
    }
}

}  // namespace mvl::query
