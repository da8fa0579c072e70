// The FIND(...) nodes of a statement's conditions, run once before any per-shard request: what
// they find is loaded into the nodes' value sets (integers and blob contents).
//
// - collect_condition_finds(): the FIND nodes of the WHERE condition, then of the ASOF WHERE
//   condition, each node once, in the order first met.
// - run_condition_finds(): per node, its FIND (tag literals merged) and then the values of what
//   it found; a FIND whose tags refer to `$table` also gets, per table, a node of its own with
//   that table's values, filed under the table in table_finds. Those values come from the one
//   read of everything the FIND found (each table's entries are among them), so a FIND over
//   many tables sends no read per table; the entries filed under the tables, over all the nodes,
//   count against max_table_find_entries (statement_bounds.h). The first failure ends the run.
// - fetch_find_values(): one read per found blob or integer entry, sent as one batch; the node's
//   sets are replaced only when every read succeeded. Entries of the other named types are not
//   read, a type without a name is read as a blob, and an undefined type is 0xE3000002. Nothing
//   found to read leaves the node as it was.
// Calling thread; every read blocks it until the nodes have answered.
#pragma once

#include <vector>

#include "client/api.h"
#include "query/runner/find_results.h"
#include "query/tree/condition.h"

namespace mvl::api {
class handle;
}

namespace mvl::query {

struct query_context;

std::vector<const find*> collect_condition_finds(const query_context& context);
mvl_error_t run_condition_finds(const std::vector<const find*>& nodes, api::handle* h,
                                query_context& context);
mvl_error_t fetch_find_values(find& node, const find_results& entries, api::handle* h);

}  // namespace mvl::query
