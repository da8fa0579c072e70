// The result of a statement that ran without error.
//
// build_result(): a statement without a result table (INSERT, CREATE TABLE, ...) gives the
// message-only result holding the environment's messages joined one a line, and 0. The table
// results of the other statements come with their statements; until then they are 0xF3000011.
#pragma once

#include "client/api.h"
#include "query/runner/query_context.h"
#include "query/shaping/query_result.h"

namespace mvl::query {

mvl_error_t build_result(query_context& context, query_result& target);

}  // namespace mvl::query
