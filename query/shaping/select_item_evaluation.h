// The last evaluation step of a SELECT without ASOF join or aggregations left to finish: every
// selected entry's expression run over the statement's columns, each resulting column filed
// under the table it belongs to.
//
// - evaluated_item: what a result column is built from: the entry's name, a copy of its
//   expression, output position and hidden flag, and the column computed for one table.
// - evaluated_tables: table name (byte order, a proper prefix first) to that table's items, in
//   entry order, then in the order of each entry's per-table elements. Hidden entries are kept
//   (the result builders drop them). Elements without a column are skipped; a literal's column
//   is filed under the empty name. An entry at the position of an earlier one with the same
//   qualified text is not evaluated again: its column would give every row a second time.
// - Without any GROUP BY a column made from several tables' columns (an aggregation merged
//   across them) is filed under "$multitables", not taken for a literal; and once aggregations
//   come from different tables, all of them go under "$multitables", so that those at one time
//   share a row as over one table. Beside a table's own rows (a column neither aggregated nor
//   computed from an aggregation) each row of an unqualified aggregation, computed or not, goes
//   instead with the table holding a row at its time, and under "$multitables" when none does
//   (those at the null time): over several ranges each range's row goes where that range's alone
//   would, the item filed once per table its rows go to. Literals are then spread over each table's rows;
//   beside a table's own rows only over those of the first item that has rows, as over one table. Over
//   several ranges every item keeps the row of each range (a row per range, paired by range: row assembly).
// - Tables merge (one element for an aggregation over several tables) when the GROUP BY has no
//   columns and does not group by "$table"; merged rows pair by time when it has a duration.
// - The first entry that fails ends the step with its status (a thrown status as it is, any
//   other exception as 0xE3000002, see expression_execution.h); nothing is logged here.
// Calling thread only.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "query/evaluation/expression_execution.h"
#include "query/tree/selected_entry.h"

namespace mvl::query {

struct evaluated_item {
    std::string name;
    query::expression expression;
    std::optional<std::uint32_t> position;
    bool hidden = false;
    std::shared_ptr<timestamped_column> column;
};

using evaluated_tables = std::map<std::string, std::vector<evaluated_item>, std::less<>>;

// Either the status of the first failing entry or the filed columns.
using select_outcome = status_or<evaluated_tables>;

select_outcome evaluate_per_table(statement_environment& environment, api::handle* client,
                                  const column_request_table& columns, const table_name_map& table_names,
                                  const std::list<selected_entry>& entries, const group_by_shape& group_by,
                                  bool group_by_table, const client::transaction_token* token = nullptr);

}  // namespace mvl::query
