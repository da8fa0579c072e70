// NUKE BUCKET WITH ID 'name' and NUKE BUCKET WITH OFFSET n FROM TABLE t: removes one bucket.
//
// - nuke_target(): WITH ID names the bucket entry itself, with no check of its own; WITH OFFSET
//   checks the table name as an entry name labelled "table" (at most 1024 characters, not
//   beginning with "..") and throws api_exception with the check's status and sentence, then
//   names the table's bucket of that number ("..ts.{t}.bkt.{n}", 18 characters with the sign).
// - execute_nuke(): the target's removal alone (client::remove_bucket); its status.
// The statement has no prerequest; nothing is sent before the checks pass. Calling thread only.
#pragma once

#include "client/api.h"
#include "query/runner/query_context.h"
#include "query/tree/parsed_nuke.h"
#include "runtime/names/entry_key.h"

namespace mvl::query {

api::entry_key nuke_target(const ast::parsed_nuke& statement);
mvl_error_t execute_nuke(api::handle& h, const ast::parsed_nuke& statement);

mvl_error_t run_nuke(query_context& context, const ast::parsed_nuke& statement);

}  // namespace mvl::query
