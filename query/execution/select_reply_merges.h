// What the nodes answer to a table's select fetch (134), merged per table, and the merged values
// written into result columns once every node has answered.
//
// - select_merge_state: per column request key one column result, its alternative fixed by the
//   first reply that brings the key. merge_select_entry() takes one decoded select result: an
//   empty value, a key met before with another alternative, or a series whose base time the key
//   already holds is kernel error 6 ("unexpected value"); series are kept ordered by base time
//   whatever order the nodes answer in (series without a clash stay merged). Single values merge
//   under their accumulator kind (merge_single_value()).
// - group_by_state: the merged group-by results of a table, the row counter, and from the table's
//   column requests the first detail pair per key and, for a plain column the request groups by,
//   its key position with the request's type: the column's rank (from 0) among the columns of
//   the request's group map, in the order the map sends them (by index). The nodes' group keys
//   hold those columns' values in that order, beside the time bucket wherever a node puts it; a
//   plain column outside the map has no position. merge_group_by_entry() merges every key but the plain ones
//   (code 21) group by group; an aggregation code of 39 or above has no accumulator: the whole entry is
//   refused as an invalid reply (serialization error 3, status 0xA3000031) before any key merges.
// - use_select_merges() / use_group_by_merges(): points a select batch policy at a state; the
//   group-by merge runs under the state's mutex, the select merge takes it per column.
// - fill_result_column(): series of any kind set kind word 2 and the aggregation code; a
//   non-empty list sets the column type (result_column_type()) and reserves the points, then
//   appends them only into the matching storage (blob: byte buffers, double, int64, timestamp),
//   shard by shard, point by point, never past the shorter of a series' offsets and values. A
//   point lies at point_time(base, offset), floored. A single value sets kind word 3 and appends
//   one row at its own time (point states) or the null time; a single value of alternative 2
//   (unaggregable) is an invalid reply, as above. An empty value is kernel error 6. A type clash
//   with rows already held throws the status 0xB1000022 (append_result()). Given a series to
//   consume (an rvalue), the fill frees each chunk once its points are in the column and leaves
//   the series empty, its alternative kept.
// select_merge_state may be merged into from several event-loop threads; group_by_state is used
// under its mutex; the fill runs on the calling thread.
#pragma once

#include <tsl/robin_map.h>

#include <array>
#include <atomic>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/requests/select_policies.h"
#include "client/requests/table_select_request.h"
#include "client/wire/grouped_table_results.h"
#include "client/wire/table_results.h"
#include "query/execution/node_merges.h"
#include "query/planner/timestamped_column.h"
#include "runtime/time/calendar.h"

namespace mvl::query {

struct select_merge_state {
    std::mutex mutex;
    std::unordered_map<column_request_key, column_result, column_request_key_hash> columns;
};

boost::system::error_code merge_select_entry(select_merge_state& state, table_results& entry);
boost::system::error_code merge_single_value(select_merge_state& state, const column_request_key& key,
                                             const aggregation_state& received);

struct group_by_state {
    group_by_state(std::uint8_t flag, const group_by_column_set* group_columns,
                   const column_request_map* requests);

    std::mutex mutex;
    std::uint8_t flag = 0;
    const group_by_column_set* group_columns = nullptr;
    const column_request_map* requests = nullptr;
    std::atomic<std::uint64_t> rows{0};
    grouped_node_results merged;
    tsl::robin_map<column_request_key, std::pair<std::size_t, std::uint8_t>, column_request_key_hash>
        key_positions;
    tsl::robin_map<column_request_key, std::array<std::uint32_t, 2>, column_request_key_hash> detail_words;
};

// Adds the entry's row count to the state's counter once every key merged.
boost::system::error_code merge_group_by_entry(group_by_state& state, const grouped_table_results& entry);

void use_select_merges(select_batch_policy& policy, select_merge_state& state);
void use_group_by_merges(select_batch_policy& policy, group_by_state& state);

// 0 to 3 stay, 4 and 5 become 5, any other byte -1.
std::int32_t result_column_type(std::uint8_t column_type) noexcept;

boost::system::error_code fill_result_column(timestamped_column& column, std::uint8_t aggregation_code,
                                             std::uint8_t column_type, const column_result& merged);
boost::system::error_code fill_result_column(timestamped_column& column, std::uint8_t aggregation_code,
                                             std::uint8_t column_type, column_result&& merged);

}  // namespace mvl::query
