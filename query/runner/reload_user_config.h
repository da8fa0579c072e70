// RELOAD USER CONFIG [FROM FILE 'name']: every node reloads its user configuration.
//
// - Without a file the nodes reload their own (client::reload_user_config).
// - With a file, the handle must name the user configuration directory
//   (mvl_option_set_user_config_directory): without it the statement is 0xB200002E with a
//   sentence naming the option. The name is read inside that directory only
//   (api::read_user_config_file_in); every refusal is 0xC2000018 with the reader's sentence,
//   before any node is asked. The bytes go to every node unchanged.
// Refusals are thrown as api_exception for the pipeline to report. Calling thread only.
#pragma once

#include "client/api.h"
#include "query/runner/query_context.h"
#include "query/tree/parsed_reload_user_config.h"

namespace mvl::query {

mvl_error_t execute_reload_user_config(api::handle& h, const ast::parsed_reload_user_config& statement);

mvl_error_t run_reload_user_config(query_context& context, const ast::parsed_reload_user_config& statement);

}  // namespace mvl::query
