// The plain-column phase of a SELECT: for every column request of every table a result column,
// and for each request whose table the restriction phase left a row selection one fetch task on
// a pool of the handle's query thread count, joined before the phase returns.
//
// - fetch_plain_columns(): result columns are made for every request first (new ones empty, type
//   -1); a request whose table has no row selection fetches nothing: an aggregation without a
//   duration holds the empty state of each range, as aggregation_rows() fills it; under a GROUP BY
//   duration its task still runs, over no selection, and fills every bucket at its empty state.
//   A table the information lacks adds "Missing information about table '{}'" and is 0xB1000008
//   for its requests; the other requests are fetched all the same. The status is 0, or that of
//   the failing task that stored last (an atomic exchange into one slot).
// - column_fetch_task(): aggregation kind 21 reads the selected values, any other kind asks for
//   one aggregation per time range over the selected rows.
// - fetch_column_points(): the selected-rows read of the column's type (a type outside 0 to 5 is
//   0xE3000002); no point leaves the column untouched; else the column is typed (string and
//   symbol both 5), marked as read from the nodes and the points appended. Numbers (double,
//   int64, timestamp) go from the received chunks into the column (append_records()), each chunk
//   freed once copied; byte values go through a points array (append_points()), given back to
//   the handle's tracker on every path, errors included.
// - fetch_column_aggregations(): one item per time range with the request's kind, the bitmap
//   aggregation over the selected buckets, and the states filled into the column
//   (aggregation_rows(): one row per range without GROUP BY over several ranges).
//   Under a GROUP BY duration a shard's bitmap holds rows of several buckets: each range's
//   selected rows are read with their times instead (one selected-rows read per range that has a
//   selection) and folded per bucket the range is cut into, from its begin, the last clipped
//   (fold_into_buckets()); every bucket is filled, those without rows with the empty state.
// - fold_into_buckets(): per bucket (sorted, disjoint, half-open) the merge, in row order, of the
//   rows' seeds for the code (row_seeds.h), a STRING or SYMBOL column's byte points as texts;
//   rows in no bucket are left out.
// - Both add the number of values they stored to the environment's count, atomically (tasks of
//   one phase add at once when the pool has several threads).
// The fetchers are functions of the phase so tests can stand in for the nodes; the defaults are
// the ring's reads. The handle, view and environment outlive the call; each task writes only
// its own result column.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "client/api.h"
#include "client/wire/range_requests.h"
#include "query/execution/select_execution_view.h"
#include "query/planner/table_info.h"
#include "query/planner/timestamped_column.h"

namespace mvl::query {

// What one task fetches: the request, the column as planning described it, the table's shard
// size and the rows selected in it.
struct column_fetch_target {
    column_request_key request;
    column_info column;
    std::int64_t shard_size_ms = 0;
    std::span<const client::ranged_selection> selection;
    std::shared_ptr<timestamped_column> result;
};

struct plain_fetch_work {
    api::handle& client;
    const select_execution_view& view;
    statement_environment& environment;
};

using column_fetcher = std::function<mvl_error_t(const plain_fetch_work&, const column_fetch_target&)>;

struct column_fetchers {
    column_fetcher points;
    column_fetcher aggregations;
};

// The ring's reads: fetch_column_points() and fetch_column_aggregations().
column_fetchers ring_column_fetchers();

// The record copied into one posted task; what it points to outlives the phase.
struct column_fetch_task_record {
    const plain_fetch_work* work = nullptr;
    const column_fetchers* fetchers = nullptr;
    std::atomic<mvl_error_t>* status = nullptr;
    column_fetch_target target;
};

mvl_error_t fetch_plain_columns(api::handle& client, const select_execution_view& view,
                                statement_environment& environment);
mvl_error_t fetch_plain_columns(api::handle& client, const select_execution_view& view,
                                statement_environment& environment, const column_fetchers& fetchers);

void column_fetch_task(const column_fetch_task_record& task);

mvl_error_t fetch_column_points(const plain_fetch_work& work, const column_fetch_target& target);
mvl_error_t fetch_column_aggregations(const plain_fetch_work& work, const column_fetch_target& target);

std::vector<aggregation_state> fold_into_buckets(const timestamped_column& rows, aggregation_type code,
                                                 std::int8_t column_type,
                                                 std::span<const time::interval> buckets);

}  // namespace mvl::query
