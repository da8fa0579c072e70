#include "query/shaping/result_builder.h"

namespace mvl::query {

mvl_error_t build_result(query_context& context, query_result& target) {
    if (is_tabular_kind(context.environment.statement_type)) {
        target = make_error_result(context.environment.join_messages());
        return MVL_E_NOT_IMPLEMENTED;
    }
    target = make_error_result(context.environment.join_messages());
    return MVL_SUCCESS;
}

}  // namespace mvl::query
