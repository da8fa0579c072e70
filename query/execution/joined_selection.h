// The joined-selection phase of the SELECT execute step: statements whose WHERE is true before
// execution and that have no RESTRICT TO select every requested column per table on a pool of
// the handle's query threads, one task per column, and the dispatch each task runs on its
// column request.
//
// - use_select_for_asof_join(): WHERE true and no RESTRICT TO; then with GROUP BY columns only
//   when the client aggregates or the join is ASOF, without them (a GROUP BY duration alone
//   counts as none) when there are time ranges and column requests.
// - check_transaction_ready(): 0 when the statement's token is set, else 0xE3000002.
// - select_for_asof_join(): the row limit (row_limit.h), the time ranges cut by the GROUP BY
//   duration into the work's intervals, the requested columns, then for an ASOF join whose
//   WHERE depends on the rows the columns that WHERE reads and the selection does not request
//   already.
// - fetch_joined_columns(), fetch_asof_where_columns(): one task per new column, joined before
//   they return the status slot (the last failure); an exception of a task is rethrown after the
//   join. An ASOF WHERE column without table or column information is logged at error level and
//   is 0xE3000002 before any of them is posted.
// - select_column(): transformations (23 to 28, 35 to 37) fetch arithmetic means (23, 35 and 36
//   of a grouped statement) or plain values, then transform double and int64 storage in place;
//   a fetch left in another storage (int64 means) is kept as fetched. Blob, timestamp, string and
//   symbol columns are 0xB1000022, unknown types 0xE3000002, both before anything is read.
// - select_requested_column(): 21 the plain values, an aggregation over "$none" 0xF3000011 with
//   "Aggregations with AS_TABLES(...) are not yet implemented", 34 the slope, others the
//   aggregation per interval: without GROUP BY over several ranges one row per range
//   (range_rows.h), a range without a value holding a null row.
// `messages_lock`, when given, guards the statement's message list (tasks run concurrently).
#pragma once

#include <cstdint>
#include <mutex>

#include "client/api.h"
#include "client/wire/column_request_key.h"
#include "query/execution/row_limit.h"
#include "query/execution/select_execution_view.h"
#include "query/planner/table_info.h"
#include "query/planner/timestamped_column.h"

namespace mvl::query {

bool use_select_for_asof_join(const selection_work& work);
mvl_error_t check_transaction_ready(const selection_work& work);
mvl_error_t select_for_asof_join(selection_work& work);
mvl_error_t fetch_joined_columns(selection_work& work, std::uint64_t row_limit);
mvl_error_t fetch_asof_where_columns(selection_work& work, std::uint64_t row_limit);

mvl_error_t select_column(selection_work& work, timestamped_column& result, const column_request_key& request,
                          const column_info& description, std::uint64_t row_limit,
                          std::mutex* messages_lock = nullptr);
mvl_error_t select_requested_column(selection_work& work, timestamped_column& result,
                                    const column_request_key& request, const column_info& description,
                                    std::uint64_t row_limit, std::mutex* messages_lock = nullptr);
mvl_error_t select_column_aggregation(selection_work& work, timestamped_column& result,
                                      const column_request_key& request, const column_info& description);
mvl_error_t select_plain_column(selection_work& work, timestamped_column& result,
                                const column_request_key& request, const column_info& description,
                                std::uint64_t row_limit);

}  // namespace mvl::query
