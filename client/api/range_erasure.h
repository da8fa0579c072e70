// Erasing the points of one column in time ranges on every node: one delete-rows statement (139)
// holding the table, the one column and the ranges, fanned out to every node of the ring; each
// node answers how many points it erased as its reply's value, and the counts are summed.
// A node's carried failure fails the erasure; a negative count is an invalid reply. The requests
// go within the token's transaction, which the call ends: committed when every node answered,
// released otherwise, so that the points go on every node or on none.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/network/transaction_token.h"
#include "client/requests/table_schemas.h"
#include "client/wire/statement_messages.h"

namespace mvl::api {

query::statement_payload erase_ranges_payload(std::string_view table, std::int64_t shard_size,
                                              std::string_view column, const client::column_info& stored,
                                              std::span<const mvl_ts_range> ranges);

mvl_error_t erase_ranges(handle& h, const client::transaction_token& token,
                         const query::statement_payload& payload, std::uint64_t& erased);

}  // namespace mvl::api
