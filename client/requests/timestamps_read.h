// The timestamps of chosen columns of a time-series table over time ranges, from every node
// (ASOF join planning): one request 133 per node, the replies merged into one ordered set.
//
// - select_columns_by_name(): per requested name, in order, the index of the first column of
//   that name (a trailing NUL of a column's name is not part of it); a name without a column is
//   0xB1000039. No name selects every column, in the table's order.
// - ts_get_timestamps(): no time range is success with nothing sent (whatever the names); then
//   the selection, the fan-out to every node of the ring view (request ids from 0) and the batch
//   road; the result is the family status (a connection failure clears the ring view's arcs).
//   On success the merged timestamps replace the destination's contents; on failure it is left.
// Calling thread; node replies are decoded on the event loop.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/network/transaction_token.h"
#include "client/requests/timestamp_replies.h"
#include "runtime/time/calendar.h"

namespace mvl::client {

struct table_column_record {
    std::string_view name;
    std::uint64_t index = 0;
};

struct timeseries_table_record {
    std::string_view name;
    std::int64_t shard_size_ms = 0;
    std::vector<table_column_record> columns;
};

struct column_selection {
    std::vector<std::uint64_t> indexes;
    mvl_error_t status = MVL_SUCCESS;
};

column_selection select_columns_by_name(std::span<const table_column_record> columns,
                                        std::span<const std::string_view> names);

mvl_error_t ts_get_timestamps(api::handle& h, timestamp_set& result, const transaction_token& token,
                              const timeseries_table_record& table, std::span<const std::string_view> names,
                              std::span<const mvl::time::interval> ranges, std::uint64_t value,
                              std::span<const std::array<std::uint8_t, 16>> items);

}  // namespace mvl::client
