// The information of every table a statement names, fetched before the statement runs.
//
// - lookup_table_entries(): one message-117 request per table of the context's table set, in the
//   set's order, client ids 0, 1, 2, ... and grouped by owning node, so each node gets one
//   message with all of its tables. The pseudo-table "$none" is not asked for and takes no id:
//   its record is built from the context's non-table FIND entries (entry_columns.h).
// - list_table_columns(): the grouped road (one round trip per node; a ring of one node on the
//   calling thread); read_tables_info_replies() decodes each node's replies into the results.
//   Any failure appends "Could not list table columns." after the failing table's message and is
//   answered with the remote origin.
// - fetch_tables_info(): both phases; only when both succeeded do the results enter the
//   context's records (a name already there keeps its record).
// - read_tables_info_replies(): per reply, in order: an unknown client id is "Could not match
//   reply message id ({}) with a table." and kernel error 7; a carried "not found" (persistence
//   or kernel error 1) "Could not find table '{}'.", another carried error "Could not list
//   columns of table '{}'.", either answered unchanged; an undecodable body logs "could not
//   deserialize entry: {}". The first failure ends the node. Decoded tables go into the results
//   (under the results lock) and, when the context has a table cache, into it.
// A legacy body with a symbol column throws legacy_symbol_column: on the calling thread it
// leaves the fetch; on the event loop the completion makes it the node's failure.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>

#include "client/api.h"
#include "client/network/node_groups.h"
#include "client/wire/carrier.h"
#include "query/runner/query_context.h"
#include "runtime/names/entry_key.h"

namespace mvl::query {

inline constexpr std::string_view none_table_name = "$none";

struct tables_info_fetcher {
    tables_info_fetcher(api::handle& h, query_context& context) : handle(&h), context(&context) {}

    api::handle* handle;
    query_context* context;
    std::unordered_map<std::uint64_t, api::entry_key> client_ids;
    // By table name.
    std::unordered_map<std::string, table_info> results;
};

struct column_listing_context {
    const std::unordered_map<std::uint64_t, api::entry_key>* client_ids;
    std::unordered_map<std::string, table_info>* results;
    std::mutex results_lock;
    query_context* context;
    std::mutex context_lock;
};

boost::system::error_code read_tables_info_replies(column_listing_context& listing,
                                                   std::span<const chord::chord_carrier_reply> replies);

struct get_columns_batch_policy {
    // A reply of no table asked is refused with the listing's own message and status.
    static constexpr bool checks_own_client_ids = true;
    column_listing_context* listing;
    boost::system::error_code decode_replies(const client::node_group&,
                                             std::span<const chord::chord_carrier_reply> replies) {
        return read_tables_info_replies(*listing, replies);
    }
};

struct none_info {
    table_info info;
    mvl_error_t status = MVL_SUCCESS;
};
// Lays the context's non-table FIND entries out as the "$none" rows (kept in the context) and
// describes their columns; shard size 0.
none_info none_table_info(query_context& context, api::handle& h);

mvl_error_t lookup_table_entries(tables_info_fetcher& fetcher, client::request_state& state);
mvl_error_t list_table_columns(tables_info_fetcher& fetcher, client::request_state& state);
mvl_error_t fetch_tables_info(tables_info_fetcher& fetcher);

}  // namespace mvl::query
