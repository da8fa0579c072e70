// The unqualified columns of an ASOF JOIN: a name both joined tables hold was planned as one
// select entry per table at one output position. Before the alignment, every such group becomes
// one column of "$multitables" holding the rows of all of them in time order, and one entry that
// selects it.
//
// - asof_join_merge(): the groups, by output position (ascending), of the positions that more
//   than one column reference feeds, each in select-list order. A computed entry that shares its
//   position with an earlier entry gives "ASOF JOIN with unqualified columns does not work with
//   complex expressions (see '{}'). This error should have been catched before executing the
//   function." and 0xC2000042; a grouped column not received is logged ("Got missing column to
//   merge for ASOF ({})") and gives 0xE3000002; columns of different types (or storages) in a
//   group give "ASOF JOIN with unqualified columns does not work with columns of different types
//   (see '{}')." with the column name and 0xC2000042. A column without type and without rows (a
//   table that sent none) has no type to differ and joins any group.
// - merge_unqualified_asof_columns(): every check first, so that a failure leaves the entries and
//   the columns as they were; then per group the entries of its position replaced by one unnamed,
//   shown entry selecting "$multitables".<name>, appended at the end, and the group's columns by
//   one column under that reference (an entry already under it stays and the merge is dropped).
// - The merged column takes the type and origin of the group's first typed column; its rows are
//   all the group's rows, reserved once, stably sorted by time: at equal times the table whose
//   entry comes first in the list comes first.
// The select list is the one the environment views (the context's selected entries), passed
// writable. Calling thread.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <variant>
#include <vector>

#include "client/api.h"
#include "query/planner/timestamped_column.h"
#include "query/runner/query_context.h"
#include "query/tree/selected_entry.h"

namespace mvl::query {

struct merge_entry {
    column_request_key key;
    std::shared_ptr<timestamped_column> column;
};
using merge_group = std::vector<merge_entry>;
using merge_groups = std::map<std::uint32_t, merge_group>;

// The groups, or the status that refused them.
using asof_merge_plan = std::variant<merge_groups, mvl_error_t>;

asof_merge_plan asof_join_merge(statement_environment& environment,
                                const std::list<selected_entry>& selected);

mvl_error_t merge_unqualified_asof_columns(statement_environment& environment,
                                           std::list<selected_entry>& selected);

void replace_merged_select_items(std::list<selected_entry>& selected, const table_column_id& merged,
                                 std::uint32_t position);

void merge_column_group(column_request_table& columns, const merge_group& group);

// The group's rows in one column of the first typed column's type and storage, in time order.
std::shared_ptr<timestamped_column> concatenate_columns(const merge_group& group);

}  // namespace mvl::query
