// SHOW DISK_USAGE ON tables: the bytes each table uses in the cluster.
//
// - execute_show_disk_usage(): one message 19 per table (its name with the NUL), client ids 0, 1,
//   2, ... in the table set's order, grouped by owning node on the token's ring snapshot. A
//   request that cannot be built or grouped is answered with the local origin, a failed send with
//   the remote one; nothing is added then. Each table then gets a new one-row int64 column
//   "disk_usage" (kind word 1, null time) under its key, replacing the column held before: the
//   node's size, plus for a table (entry type 18) the time series' usage over the whole ring
//   (client/requests/disk_usage.h), whose failure is returned (tables done before keep theirs).
// - disk_usage_policy::decode_replies(): per reply in order, its notes to the handle's collector,
//   then its error; the payload is read by read_entry_disk_usage(); a client id not
//   asked is kernel error 7. A table answered twice keeps its first answer. Runs on the event
//   loop, one node at a time or several at once: the results map is guarded.
// Calling thread, apart from the reply reader.
#pragma once

#include <boost/system/error_code.hpp>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <unordered_map>

#include "client/api.h"
#include "client/network/message_sink.h"
#include "client/network/node_groups.h"
#include "client/requests/statement_replies.h"
#include "client/wire/carrier.h"
#include "query/runner/query_context.h"
#include "query/tree/parsed_show_disk_usage.h"
#include "runtime/names/entry_key.h"

namespace mvl::query {

inline constexpr std::uint8_t table_entry_type = 18;

struct disk_usage_policy {
    static constexpr bool checks_own_client_ids = true;

    client::message_sink* notes = nullptr;
    // Client id to the table asked under it.
    std::unordered_map<std::uint64_t, api::entry_key> requests;
    std::mutex results_lock;
    // By client id, which is the table's place in the statement: results come out in that order.
    std::map<std::uint64_t, client::entry_disk_usage> results;

    boost::system::error_code decode_replies(const client::node_group& group,
                                             std::span<const chord::chord_carrier_reply> replies);
};

mvl_error_t execute_show_disk_usage(api::handle& h, const ast::parsed_show_disk_usage& statement,
                                    query_context& context);

}  // namespace mvl::query
