// The batch of a statement that asks every node about each of its tables (ANALYZE, TRIM TABLE):
// one request per table and node, numbered table x nodes + the node's place in the ring walk.
//
// - A table without information adds "Missing information about table '{}'" and is 0xB1000008;
//   a request that cannot be built or a ring that cannot be walked adds "Could not prepare batch
//   to {verb} table '{}'." (the table whose request failed, else the first) with its status.
//   Either way nothing is sent.
// - Each reply is checked for its table (wrong ids are kernel error 7, logged) and its own error,
//   then handed to `decode` with the table's place in `context.tables` and the request id, under
//   the batch's lock; a decoding error is logged and fails that node. The send's error is
//   translated with the local origin; the first failed node's error is the status.
// Calling thread; `decode` runs on the event loop.
#pragma once

#include <boost/system/error_code.hpp>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "client/api.h"
#include "query/runner/query_context.h"
#include "runtime/time/calendar.h"

namespace mvl::query {

using table_reply_decoder =
    std::function<boost::system::error_code(std::size_t, std::uint64_t, std::span<const std::uint8_t>)>;

mvl_error_t run_table_statement_batch(query_context& context, std::uint16_t message_id, std::string_view verb,
                                      const std::vector<time::interval>& ranges,
                                      const table_reply_decoder& decode);

}  // namespace mvl::query
