/*
 * Turns a NUKE statement into the key of one bucket and removes that bucket through the client.
 * run_nuke() wraps the removal in the common statement pipeline, whose build and prepare callbacks
 * do nothing here.
 */
#include "query/runner/nuke_bucket.h"

#include <string>

#include "client/api/argument_checks.h"
#include "client/requests/entry_removal.h"
#include "query/runner/statement_pipeline.h"
#include "runtime/names/entry_names.h"

namespace mvl::query {

namespace {

constexpr std::uint32_t nuke_statement_type = 14;
// The prepared set of this statement is empty: the execution callback reads the statement itself.
struct no_nuke_set {};

}  // namespace

// A non-empty id wins, and the table name and offset are then not looked at.
api::entry_key nuke_target(const ast::parsed_nuke& statement) {
    if (!statement.id.empty()) return api::entry_key(statement.id);
    // The check reads up to a NUL: one inside the name would let its tail past the checks.
    if (statement.table_name.find('\0') != std::string::npos)
        throw api_exception(MVL_E_INVALID_ARGUMENT, "Got {} holding a NUL character", "table");
    api::check_alias(statement.table_name.c_str(), "table", api::max_alias_length);
    return kernel::bucket_entry_name(statement.table_name, statement.offset.count());
}

mvl_error_t execute_nuke(api::handle& h, const ast::parsed_nuke& statement) {
    return client::remove_bucket(h, nuke_target(statement));
}

mvl_error_t run_nuke(query_context& context, const ast::parsed_nuke& statement) {
    // The target is worked out inside the execution callback, so an exception from nuke_target()
    // is raised there and not while the step is being set up.
    const auto step = [&] {
        return execution_step<no_nuke_set>(
            context, nuke_statement_type, [](no_nuke_set&) { return MVL_SUCCESS; },
            [&](const no_nuke_set&, statement_environment&) {
                return execute_nuke(*context.handle, statement);
            });
    };
    return run_pipeline(
        context, [] { return MVL_SUCCESS; }, step);
}

}  // namespace mvl::query
