// The request phase of a SELECT: one job per FROM table on a pool of the handle's query thread
// count; each job builds its table's fetch (134), sends it to every node of the ring and merges
// the replies into the statement environment under one reply lock.
//
// - send_select_requests(): no time range is 0 with no pool and nothing sent. A table the
//   information lacks adds "Missing information about table '{}'" and is 0xB1000008; a fetch
//   that cannot be laid on the ring adds "Could not prepare batch to select from table '{}'."
//   with the ring's status (an empty ring 0xD2000012); a send or merge failure is its status.
//   The other tables are fetched and merged all the same; with several failures the one stored
//   last is returned. An exception of a job is kept and the first one rethrown after the join.
// - The planned condition, when there is one, travels in each table's fetch as the part of it
//   that concerns that table (table_part_of_condition(): a reference qualified with another table
//   is not the table's); a table it says nothing of is fetched without a condition, every row.
//   The parts are worked out before any fetch, once per distinct part (table_condition_parts.h);
//   parts past its bound throw the query error that names it, and nothing is sent.
// - The nodes group when the plan groups (a duration or GROUP BY columns) and the client does not
//   aggregate itself (aggregate_locally sends the plain fetch). Aggregations without GROUP BY over
//   several ranges are fetched range by range, the plain fetch holding one range at a time, and
//   fill one row per range (range_aggregations.h); plain columns beside them are fetched apart,
//   over every range. Grouped replies go to
//   `grouped.merge` with the merge-across-tables flag (two or more tables without GROUP BY
//   $table); after the jobs, when merged across tables, `grouped.extract` and then the symbol
//   resolution of the whole column-request table (the own extraction fills and resolves a copy
//   of the table, which replaces it only once resolved). Merged across tables, requests meet by the
//   output position the plan gives them; at a position several tables feed, every group lands
//   in the "$multitables" column, also one that a single table filled. Left empty, the merge is
//   merge_group_by_reply (shape from the plan, symbol columns resolved by resolve_symbol_columns, whose
//   status it returns) into the columns or the cross-table accumulator, and the extraction appends the
//   accumulated groups to the columns (transfer_group_results).
// - send_select_batch() / send_select_group_by_batch(): the one road of both fetches: the
//   state's entries grouped by owning node, none sent for no group, one exchange for one node,
//   a shuffled send to each node for more (grouped_requests.h); a failure translated with the
//   local origin. Then, under the reply lock, the merge; when it returns 0 the policy's row count
//   joins the environment's node-reported count.
// The handle, plan and environment outlive the call; jobs write the environment only under the
// reply lock.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/api.h"
#include "client/network/node_groups.h"
#include "client/network/transaction_token.h"
#include "client/requests/table_select_request.h"
#include "query/execution/select_reply_merges.h"
#include "query/runner/query_context.h"

namespace mvl::api {
class handle;
}

namespace mvl::query {

// The plan fields the request phase reads.
struct select_plan {
    client::transaction_token token;
    select_request_plan request;
    table_info_records tables;  // the table-information map, by name
    std::vector<from_table> from;
    bool aggregate_locally = false;
    // Per FROM table, the output position each of its requests feeds (a request it lacks feeds
    // none): groups merged across tables meet per output position.
    std::unordered_map<std::string, table_column_requests> columns_by_table;
    // The FIND nodes each table evaluated for itself (the context's, which outlives the plan).
    const table_find_map* table_finds = nullptr;
};

// GROUP BY computed on the nodes: the merge of one table's groups (reply lock held) and the
// extraction of the groups merged across tables.
struct grouped_replies {
    std::function<mvl_error_t(group_by_state& reply, bool merge_across)> merge;
    std::function<mvl_error_t()> extract;
};

struct select_send_context {
    api::handle& handle;
    const select_plan& plan;
    statement_environment& environment;
    grouped_replies grouped;
};

bool groups_on_nodes(const select_plan& plan) noexcept;

mvl_error_t send_select_requests(select_send_context& context);

mvl_error_t send_select_batch(api::handle& h, client::request_state& state, const table_info_records& tables,
                              std::mutex& reply_lock, statement_environment& environment,
                              select_merge_state& reply);

mvl_error_t send_select_group_by_batch(api::handle& h, client::request_state& state, std::mutex& reply_lock,
                                       statement_environment& environment, group_by_state& reply,
                                       const std::function<mvl_error_t(group_by_state&)>& merge);

}  // namespace mvl::query
