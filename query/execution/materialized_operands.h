// Aggregations over computed operands, made readable by the client-side scan: the scan only
// aggregates columns of the statement's column-request table, so before it runs, every
// aggregation whose operand is not a plain column has its operand evaluated over every table
// and stored there under a generated name, and the aggregation rewritten to read that name.
//
// - prepare_item_aggregations() walks one select item outermost first, left before right, and
//   returns the item's own rewritten copy: nodes are shared between copies of a tree and never
//   changed once built, so every node on the way to a rewritten aggregation is new. Plain
//   columns, aggregations directly over one, literals and sub-selects are left as they are; an
//   aggregation whose operand was materialized is not entered.
// - The generated name is "..groupby{N}", N the table's element count when the node is reached,
//   raised past any name a key of the table or an earlier node of this preparation already has,
//   so two aggregations never share a name (an operand over no table inserts nothing but still
//   takes its name).
// - Each per-table result goes in under {21, the table (its entry id from the name), the name,
//   no arguments}; a key already present keeps its entry.
// - The first evaluation that fails ends the walk with its status; the columns inserted before
//   stay, the item is left unchanged.
// - With `qualify_written_with_table` the rewritten aggregation of an operand whose columns all
//   name one table reads the stored column with that table.
// Runs on the statement's thread; changes only the environment's column table.
#pragma once

#include <set>
#include <string>

#include "client/api.h"
#include "query/evaluation/expression_execution.h"
#include "query/runner/query_context.h"
#include "query/tree/expression.h"

namespace mvl::api {
class handle;
}

namespace mvl::query {

struct aggregation_operand_inputs {
    statement_environment* environment = nullptr;
    api::handle* client = nullptr;
    const table_name_map* table_names = nullptr;
    // The generated names handed out so far for this statement.
    std::set<std::string> issued_names;
    // Whether the rewritten aggregation of an operand written with one table (a.v * 1) reads the
    // stored column with that table: each range's row of it is that table's, as sum(a.v) is.
    bool qualify_written_with_table = false;
};

// On success `item` becomes its rewritten copy.
mvl_error_t prepare_item_aggregations(aggregation_operand_inputs& inputs, expression& item);

}  // namespace mvl::query
