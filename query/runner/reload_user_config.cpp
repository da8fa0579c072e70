/*
 * Runs the reload statement through the shared pipeline: a build stage performs its prerequest
 * chain, and an execution step then asks the nodes to reload. The file name in the statement
 * decides whether the nodes use their own configuration or receive text read here.
 */
#include "query/runner/reload_user_config.h"

#include <optional>
#include <string>

#include "client/api/api_exception.h"
#include "client/api/handle.h"
#include "client/api/user_config_file.h"
#include "client/requests/broadcast.h"
#include "query/runner/prerequest_chains.h"
#include "query/runner/statement_pipeline.h"
#include "query/tree/parsed_statement.h"

namespace mvl::query {

namespace {

constexpr std::uint32_t reload_statement_type = 18;
// The execution step is templated on a request set; this statement prepares nothing ahead, so its
// set is empty and the preparing callback just succeeds.
struct no_reload_set {};

}  // namespace

mvl_error_t execute_reload_user_config(api::handle& h, const ast::parsed_reload_user_config& statement) {
    if (statement.filename.empty()) return client::reload_user_config(h);
    // The directory is looked up only once a file is named, so a plain reload works on a handle
    // without one.
    const std::optional<std::string> directory = h.user_config_directory();
    if (!directory)
        throw api_exception(
            MVL_E_OPERATION_DISABLED,
            "Reading a user configuration file is disabled: name the directory it may be read "
            "from with mvl_option_set_user_config_directory");
    return client::reload_user_config_from_text(
        h, api::read_user_config_file_in(*directory, statement.filename));
}

// Both lambdas capture by reference, so the context and the statement must stay alive until
// run_pipeline() returns.
mvl_error_t run_reload_user_config(query_context& context, const ast::parsed_reload_user_config& statement) {
    const auto build = [&] {
        prerequest_performer perform{&context, {}};
        return run_prerequest_chain(prerequest_chain(ast::statement_index::reload_user_config), perform);
    };
    const auto step = [&] {
        return execution_step<no_reload_set>(
            context, reload_statement_type, [](no_reload_set&) { return MVL_SUCCESS; },
            [&](const no_reload_set&, statement_environment&) {
                return execute_reload_user_config(*context.handle, statement);
            });
    };
    return run_pipeline(context, build, step);
}

}  // namespace mvl::query
