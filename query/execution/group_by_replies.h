// What the nodes grouped for one table of a GROUP BY SELECT, once every node has answered:
// turned into the statement's result columns, or folded into the cross-table accumulator when
// several tables share groups.
//
// - A group key may hold an interval item (tag 1): the group's time bucket. group_time_bucket()
//   reads the first one; a key without one, or one it cannot walk, sits at the null bucket.
// - group_key_value(): the value of a plain column (code 21) in a group: the key's item at the
//   column's position among the GROUP BY columns (the reply's key_positions), counting only the
//   items that are not the time bucket (tag 1), wherever a node puts the bucket or omits it. No
//   position, a key too short, or an item that cannot be read gives the no-value result. A string column
//   (type 4) takes its text as a string point, not a blob.
// - add_group_counts(): a grouped request whose requests aggregate nothing (GROUP BY columns
//   selected alone) gets a count of every column of the table, since a node answers groups for
//   aggregations only; a row that holds any column is in one of the counts' groups. Answers
//   the keys added (none when the requests aggregate something).
// - take_hidden_groups(): after each node's entry merged, the groups of those counts are handed
//   to the reply's code-21 requests and the counts leave the reply: they give no column.
// - gather_plain_groups(): every code-21 request of the table gets the union of the groups every
//   request returned, each group once.
// - groups_to_columns(): per request with groups, and without GROUP BY columns per aggregated
//   request even when no node sent it a group, its column (created when absent) becomes an
//   aggregation result column of the request's code, one row per group at the bucket start
//   (without a duration at the null time); a GROUP BY with a duration and no GROUP BY column
//   then gets the buckets no group filled (count 0 where the WHERE kept no row).
// - accumulate_groups(): per request with groups, every group merged into the accumulator's
//   group of the same bucket and key bytes, under the request's output position (and the other
//   positions of the shape's reads); a code-21 request walks the union of the reply's groups,
//   as gather_plain_groups() would give it, without that copy of the groups per request.
// - merge_group_by_reply(): the two steps above under the reply's mutex, then the symbol
//   resolution the caller passes; its status is the only one returned. The columns of a reply
//   not accumulated are filled and resolved aside and replace the result columns only once
//   resolved: a failed resolution leaves the result columns as they were.
// Called on the request phase's thread with the reply lock held; the reply's mutex is taken here.
#pragma once

#include <boost/system/error_code.hpp>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "query/execution/scan_results.h"
#include "query/execution/select_reply_merges.h"
#include "query/execution/table_scan.h"
#include "query/runner/query_context.h"
#include "runtime/time/calendar.h"

namespace mvl::query {

// What the table's request description says of its GROUP BY.
struct group_by_reply_shape {
    std::span<const time::interval> time_ranges;
    time::duration bucket;
    std::uint32_t group_by_columns = 0;
    // The output position each request feeds; a request it lacks accumulates under
    // no_output_position.
    const table_column_requests* planned = nullptr;
    // What the selected entries read: a request's groups go to every position reading it as
    // well, by a duration alone only to those reading it apart (reading_entries() in
    // scan_results.h).
    const std::vector<aggregated_read>* reads = nullptr;
    // The entries several tables' requests feed where the statement merges its tables
    // (merged_entries_of()): each accumulates under "$multitables" (filed_key()); none: every
    // entry keeps its table.
    const group_column_keys* merged_entries = nullptr;
};

mvl::time::interval group_time_bucket(group_key key) noexcept;

aggregation_state group_key_value(const group_by_state& reply, group_key group,
                                  const column_request_key& request);

std::vector<column_request_key> add_group_counts(column_request_map& requests, const table_info& table);

// Called by the policy's merge for each node's entry, with the reply's mutex held.
void take_hidden_groups(group_by_state& reply, std::span<const column_request_key> hidden);

void gather_plain_groups(group_by_state& reply);

void groups_to_columns(const group_by_state& reply, const group_by_reply_shape& shape,
                       column_request_table& columns);

void accumulate_groups(const group_by_state& reply, const group_by_reply_shape& shape,
                       scan_state& accumulator);

using symbol_columns_resolver = std::function<boost::system::error_code(column_request_table&)>;

boost::system::error_code merge_group_by_reply(group_by_state& reply, const group_by_reply_shape& shape,
                                               column_request_table& columns, scan_state& accumulator,
                                               const symbol_columns_resolver& resolve);

}  // namespace mvl::query
