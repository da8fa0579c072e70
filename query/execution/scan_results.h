// From the cross-table accumulator to result columns, once every table has been scanned or
// every table's grouped reply accumulated.
//
// - requalify_for_multitables(): for each selected entry present when the walk begins, its
//   "$multitables" form: every column reference that names a table names "$multitables" (its
//   identity too), unqualified references stay; a name "t.c" becomes "$multitables.c". The form
//   is inserted right after its entry (same position, not hidden) unless an entry with that
//   name and an equal expression is in the list already; inserted forms are not walked.
//   merge_select_items() is the same walk under the name the scan's caller knows it by.
// - transfer_group_results(): every entry of every group appended to the column of its key in
//   the environment's column-request table (created empty, with the entry's aggregation, when
//   missing), at the group's bucket start under the GROUP BY's time rules; what the appends
//   count is added to the environment's node count. An entry that several tables reported is
//   keyed under "$multitables", so a column of t1 and t2 grouped by sym gets one row per sym.
//   With a GROUP BY duration and no GROUP BY column, every column of the table is then completed
//   over the buckets of the time ranges (append_range()). A result that cannot be appended is
//   logged as "exception caught during result extraction: {}" and its status returned; the rows
//   appended before it stay. extract_scan_results() is the same under the scan's name.
// - transfer_range_results(): the groups of a scan by range (an aggregation without GROUP BY
//   over several ranges): every scanned entry gets one row per range, in range order, the state
//   of the group of that range or the empty state (range_rows.h), as the nodes answer per range.
//   The column is the entry's key as the first group holding it reported it.
// Calling thread; the environment's columns have one writer.
#pragma once

#include <list>
#include <span>

#include "client/api.h"
#include "query/execution/table_scan.h"
#include "query/runner/query_context.h"
#include "query/tree/selected_entry.h"
#include "runtime/time/calendar.h"

namespace mvl::query {

void requalify_for_multitables(std::list<selected_entry>& selected);
inline void merge_select_items(std::list<selected_entry>& selected) {
    requalify_for_multitables(selected);
}

mvl_error_t transfer_group_results(const scan_state& groups, std::span<const time::interval> time_ranges,
                                   statement_environment& environment);
mvl_error_t transfer_range_results(const scan_state& groups, std::span<const time::interval> time_ranges,
                                   statement_environment& environment);
inline mvl_error_t extract_scan_results(const scan_state& groups, std::span<const time::interval> time_ranges,
                                        statement_environment& environment) {
    return transfer_group_results(groups, time_ranges, environment);
}

}  // namespace mvl::query
