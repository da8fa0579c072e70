// mvl::client::fetch_table_schemas: how each of a list of tables is stored (shard size, and per
// column its type, index and symbol table), asked of the node that owns each table's entry.
//
// - One message-117 request per table, client id = the table's position in the list, the token's
//   transaction uuid; the requests are grouped per owning node in the token's ring snapshot, so
//   each node gets one message with all of its tables. No node: nothing is sent.
// - Sent on the grouped road (grouped_requests.h): a ring of one node by one blocking exchange,
//   a larger ring shuffled, one asynchronous exchange per node that has a group. Every node's
//   reply must be a vector with one carrier reply per request; each reply goes through
//   get_tables_info_policy::on_reply, which checks the client id, takes a carried failure as the node's
//   failure, decodes the table description and stores it at the table's position (under the policy's mutex:
//   node replies may be decoded one after the other or at once).
// - Building or grouping failures are translated with the local origin, exchange and decoding
//   failures with the remote one; any failure drops the whole result. Nothing is retried here.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/network/node_groups.h"
#include "client/network/transaction_token.h"
#include "client/wire/carrier.h"
#include "client/wire/carrier_payload.h"
#include "runtime/names/entry_key.h"

namespace mvl::client {

struct column_info {
    std::uint8_t type = 0;
    std::uint64_t index = 0;
    std::optional<std::string> symbol_table;
    friend bool operator==(const column_info&, const column_info&) = default;
};

struct table_info {
    std::int64_t shard_size = 0;
    std::unordered_map<std::string, column_info> columns;
};

struct table_schemas {
    mvl_error_t status = MVL_SUCCESS;
    std::vector<table_info> tables;  // entry i describes table i; empty on failure
};

struct get_tables_info_policy {
    // Its replies' client ids are checked by the policy itself, with the statuses its Part gives.
    static constexpr bool checks_own_client_ids = true;
    std::size_t count = 0;
    std::vector<table_info> results;
    std::mutex mutex;

    explicit get_tables_info_policy(std::size_t n) : count(n), results(n) {}
    boost::system::error_code on_reply(std::span<const chord::chord_carrier_reply> replies);
    // The grouped road's name for it.
    boost::system::error_code decode_replies(const node_group&,
                                             std::span<const chord::chord_carrier_reply> replies) {
        return on_reply(replies);
    }
};

// One message-117 request for the table (its name with the NUL), bearing the client id and the
// transaction uuid; the error reports a failed serialisation.
prepared_carrier_request make_table_info_request(const api::entry_key& table, std::uint64_t client_id,
                                                 const mvl::uuid& uuid);

table_schemas fetch_table_schemas(api::handle& h, const transaction_token& token,
                                  std::span<const api::entry_key> tables);

}  // namespace mvl::client
