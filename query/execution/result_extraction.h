// The extraction phase of a GROUP BY SELECT that the nodes aggregate by table (messages 127, and
// 130 when the statement is restricted): one grouped table aggregation per FROM table, every
// reply value routed to the column request that asked for it.
//
// - use_result_extraction(): GROUP BY columns planned, no ASOF join, no client-side grouping,
//   time ranges and column requests present, and a restricted statement only over several
//   tables without a single qualifier.
// - prepare_extraction_tables(): per (table, column index) the requests of that column, one per
//   aggregation code; per request its output position. A restricted statement given the
//   restriction phase's rows keeps each table's selected rows; a table without any is not asked.
// - build_bucket_requests(): the statement's time ranges cut into GROUP BY buckets (a bucket met
//   twice asked once), each asking the table's GROUP BY column indexes for all its requests,
//   every request carrying the table's selected rows when given (sent with 130): a bucket those
//   of the range it was cut from, under the bucket's own range, the shards that reach into it.
// - bucket_selections(): the selected rows as the request carries them, sorted by time range,
//   each shard with its bucket number read from its name; a shard name without one logs "cannot
//   read the bucket of shard {}" and is 0xE3000002.
// - extract_table_results(): with one table, or GROUP BY $table, each reply column's groups are
//   appended to the column of the request of each aggregation code found at the bucket's time.
//   A GROUP BY column selected plainly takes each group's key value (a STRING or SYMBOL key its
//   text, not a blob).
//   A reply column or code nobody asked for logs "cannot find function for t.c" (with
//   " (request type: K)" for a code) and is 0xE3000002; a conversion failure logs "exception
//   caught during result extraction: …" and is its status. Values appended stay.
// - accumulate_table_results(): several tables without GROUP BY $table: every group's states
//   merged into the workspace's groups by (bucket, key), under the request's output position
//   and, grouped by columns, every other position reading it (reading_entries()), each entry
//   several tables feed filed under "$multitables" (merged_entries_of(), filed_key()); a
//   GROUP BY column selected plainly has no state of its own and takes the key's value;
//   transfer_group_results() appends them afterwards (under the key each is filed with, an
//   entry kept apart as "t.c" under "$multitables" once per group;
//   with GROUP BY columns every group's entries under "$multitables", one row of every column
//   per group, as one_block_key() in scan_results.h names them, an aggregation asked of a table
//   no group holds a row of included) and, for a
//   GROUP BY duration alone, fills the buckets no group filled in every result column, an
//   aggregation of the view's requests that no group fed included (its column made empty first).
// - extract_select_results(): the phase, table by table in name order; the first failing
//   request or extraction ends it. When tables were merged, the selected list gains its
//   "$multitables" forms (requalify_for_multitables()) before the groups are transferred.
// Runs on the statement's thread; the workspace lives for one phase.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/api/handle.h"
#include "client/network/transaction_token.h"
#include "client/requests/table_cache.h"
#include "client/wire/aggregation_requests.h"
#include "client/wire/table_aggregation_results.h"
#include "query/execution/scan_results.h"
#include "query/execution/table_scan.h"
#include "query/runner/query_context.h"
#include "query/tree/selected_entry.h"
#include "runtime/time/calendar.h"

namespace mvl::query {

// What planning decided that the phase reads.
struct extraction_view {
    std::span<const time::interval> time_ranges;
    time::duration group_by_duration;
    // Table -> the column indexes it is grouped by, in GROUP BY order.
    std::map<std::string, std::vector<std::uint64_t>> group_by_columns;
    // Table -> its column requests with their output positions and columns.
    std::map<std::string, table_column_requests> columns_by_table;
    std::map<std::string, std::int64_t> shard_sizes;
    std::size_t from_tables = 0;
    bool group_by_table = false;
    bool restricted = false;
    bool single_qualifier = true;
    bool asof = false;
    bool client_side_grouping = false;
    const client::transaction_token* token = nullptr;
    // The statement's selected list: with several tables merged it gains their "$multitables"
    // forms, so the output finds the merged columns (none: nothing to requalify).
    std::list<selected_entry>* selected = nullptr;
    // The selected list to read only, where `selected` is not given.
    const std::list<selected_entry>* entries = nullptr;
    // The rows the restriction phase selected, per FROM table; read only when restricted (none:
    // the nodes aggregate every row of the time ranges).
    const row_selection_map* row_selections = nullptr;
};

// The entries that requests of several tables feed, each request's entries as reading_entries()
// gives them for `reads`, where the view merges its tables (several FROM tables, no GROUP BY
// "$table", no ASOF join); none otherwise. Each is filed under "$multitables" (filed_key()) in
// every group, also one a single table's rows filled, so that every row of the output column
// is in the one column.
group_column_keys merged_entries_of(const extraction_view& view, const std::vector<aggregated_read>& reads,
                                    bool apart_only);

struct function_key {
    std::string table;
    std::uint64_t column = 0;
    friend bool operator==(const function_key&, const function_key&) = default;
};
struct function_key_hash {
    std::size_t operator()(const function_key& key) const noexcept;
};

struct extraction_workspace {
    // Built empty for the phase, over what the runner owns.
    extraction_workspace(api::handle& h, const extraction_view& v, column_request_table& columns)
        : client(h), view(v), result_columns(columns) {}

    api::handle& client;
    const extraction_view& view;
    column_request_table& result_columns;
    std::uint32_t extracted_values = 0;
    client::table_cache tables;
    std::unordered_map<function_key, std::vector<column_request_key>, function_key_hash> function_table;
    // Per (table, column index) asked, its column's schema type.
    std::unordered_map<function_key, std::int8_t, function_key_hash> column_types;
    tsl::robin_map<column_request_key, std::uint32_t, column_request_key_hash> request_columns;
    scan_state groups;
    // The entries a group of the accumulation is expected to hold, reserved as it is made.
    std::size_t group_entries = 0;
    // Per table asked, the restriction phase's rows it is restricted to (restricted statements).
    std::unordered_map<std::string, const std::vector<client::ranged_selection>*> selections;
};

bool use_result_extraction(const extraction_workspace& w);
mvl_error_t extract_select_results(extraction_workspace& w);

void prepare_extraction_tables(extraction_workspace& w);
client::table_aggregation_request build_bucket_requests(
    const extraction_view& view, const std::string& table,
    const std::vector<client::bucket_selection>* selection = nullptr);
mvl_error_t bucket_selections(std::span<const client::ranged_selection> rows,
                              std::vector<client::bucket_selection>& out);
mvl_error_t extract_table_results(extraction_workspace& w, const std::string& table,
                                  const client::table_aggregation_results& reply);
mvl_error_t accumulate_table_results(extraction_workspace& w, const std::string& table,
                                     const client::table_aggregation_results& reply);
mvl_error_t transfer_group_results(extraction_workspace& w);

}  // namespace mvl::query
