#include "query/runner/statement_dispatch.h"

#include "query/runner/create_table.h"
#include "query/runner/insert_table.h"

namespace mvl::query {

mvl_error_t dispatch_statement(query_context& context, const ast::parsed_statement& statement) {
    if (const auto* create = std::get_if<ast::parsed_create_table>(&statement))
        return run_create_table(context, *create);
    if (const auto* insert = std::get_if<ast::parsed_insert_table>(&statement))
        return run_insert_table(context, *insert);
    return MVL_E_NOT_IMPLEMENTED;
}

}  // namespace mvl::query
