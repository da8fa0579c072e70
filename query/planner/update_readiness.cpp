/*
 * Gives the same code whichever field falls short; the token's null test must come before
 * is_set(), which is called through that pointer.
 */
#include "query/planner/update_readiness.h"

namespace mvl::query {

mvl_error_t check_update_ready(const update_readiness_fields& f) noexcept {
    if (f.state == statement_state_failed) return MVL_E_INTERNAL_LOCAL;
    if (f.token == nullptr || !f.token->is_set()) return MVL_E_INTERNAL_LOCAL;
    if (f.prepared == nullptr || f.flag == 0 || f.tables == nullptr || f.per_table == nullptr)
        return MVL_E_INTERNAL_LOCAL;
    return MVL_SUCCESS;
}

}  // namespace mvl::query
