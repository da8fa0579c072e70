#include "query/runner/analyze_statement.h"

#include "query/runner/prerequest_chains.h"
#include "query/runner/statement_pipeline.h"
#include "query/tree/parsed_statement.h"

namespace mvl::query {

namespace {

constexpr std::uint32_t analyze_statement_type = 15;
struct no_analyze_set {};

}  // namespace

mvl_error_t check_analyze_columns(const ast::parsed_analyze& statement, query_context& context) {
    if (statement.columns.empty()) return MVL_SUCCESS;
    context.messages.emplace_back("Only 'ANALYZE * FROM ...' is currently implemented.");
    return MVL_E_NOT_IMPLEMENTED;
}

mvl_error_t run_analyze(query_context& context, const ast::parsed_analyze& statement) {
    const auto build = [&] {
        prerequest_performer perform{&context, {}};
        perform.inputs.tables = &statement.tables;
        perform.inputs.declare_columns = declare_analyze_columns;
        return run_prerequest_chain(prerequest_chain(ast::statement_index::analyze), perform);
    };
    const auto step = [&] {
        return execution_step<no_analyze_set>(
            context, analyze_statement_type, [](no_analyze_set&) { return MVL_SUCCESS; },
            [&](const no_analyze_set&, statement_environment&) {
                const mvl_error_t checked = check_analyze_columns(statement, context);
                return is_error(checked) ? checked : MVL_E_NOT_IMPLEMENTED;
            });
    };
    return run_pipeline(context, build, step);
}

}  // namespace mvl::query
