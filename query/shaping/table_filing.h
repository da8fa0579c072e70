// Where each selected item's columns are filed once the items are evaluated: the table whose rows
// they stand with. Row assembly pairs the rows of one table by time (and over several ranges by
// range), so this one step decides which rows of an aggregation merged across tables share a row.
//
// - evaluated_item: what a result column is built from: the entry's name, a copy of its
//   expression, output position and hidden flag, and the column computed for one table.
// - evaluated_tables: table name (byte order, a proper prefix first) to that table's items, in
//   entry order, then in the order of each entry's per-table elements. Hidden entries are kept
//   (the result builders drop them). Elements without a column are skipped; a literal's column
//   is filed under the empty name.
// - table_filing: file() takes each evaluated entry in turn, tables() gives them filed.
// - Without any GROUP BY a column made from several tables' columns (an aggregation merged
//   across them) is filed under "$multitables", not taken for a literal; and once aggregations
//   come from different tables, all of them go under "$multitables", so that those at one time
//   share a row as over one table. Beside a table's own rows (a column neither aggregated nor
//   computed from an aggregation) each row of an unqualified aggregation, computed or not, goes
//   instead with the table holding a row at its time, and under "$multitables" when none does
//   (those at the null time): over several ranges each range's row goes where that range's alone
//   would, the item filed once per table its rows go to. A table's aggregation kept apart from
//   the merged one ("t.c" under "$multitables", multitables_keys.h) is that table's column.
//   Literals are then spread over each table's rows; beside a table's own rows only over those
//   of the first item that has rows, as over one table. Over several ranges every item keeps the
//   row of each range (a row per range, paired by range: row assembly).
// - Grouped by a duration alone the merged columns go under "$multitables" too; grouped otherwise,
//   every column stays under the table its evaluation gave it.
// Calling thread only.
#pragma once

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

class table_filing {
public:
    // Merges: the tables' aggregations merge (no GROUP BY columns nor "$table"); ungrouped: the
    // statement has no GROUP BY at all.
    table_filing(bool merges, bool ungrouped) : merges_(merges), ungrouped_(ungrouped) {}

    // The columns one entry evaluated to, in their order.
    void file(const selected_entry& entry, evaluated_value&& elements);
    evaluated_tables tables() &&;

    struct filed_item {
        std::string table;
        evaluated_item item;
        std::size_t source = 0;  // the element it was evaluated as; pieces of one share it
        // A table's own rows: a column neither aggregated nor computed from aggregations alone (one
        // mixing merged ones and a table's, sum(v) - sum(a.v), stands with that table's rows).
        bool plain = false;
    };

private:
    bool merges_;
    bool ungrouped_;
    std::vector<filed_item> filed_;
};

}  // namespace mvl::query
