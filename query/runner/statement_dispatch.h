// dispatch_statement(): runs the pipeline of the statement's kind on the context: its prerequest
// chain, then its execution step. SELECT runs through run_select() (select_statement.h); its
// result is built afterwards from the environment. The kinds whose executions this runner does
// not carry yet run their chain and answer 0xF3000011 from the execution; the market statements
// (run apart from the dispatch) answer 0xF3000011 without doing anything.
#pragma once

#include "client/api.h"
#include "query/runner/query_context.h"
#include "query/tree/parsed_statement.h"

namespace mvl::query {

mvl_error_t dispatch_statement(query_context& context, const ast::parsed_statement& statement);

}  // namespace mvl::query
