// The query engine's table creation and entry content calls.
//
// - create_table_in_batch(), create_table_now(): the table creation request (message 110) for
//   the table named `name` (one trailing NUL is not part of the name; the request carries it
//   with exactly one), inside the statement's transaction or sent at once to the owner of the
//   table's entry. With `tolerate_existing` (IF NOT EXISTS) an existing table, 0xB1000009, is
//   success; every other status is returned unchanged.
// - send_payload_to_entry(): with a payload (size above 0) the entry content request (message
//   141) carries it to the owner of `target`. Without one, the target's own content, less one
//   trailing NUL, names a source entry whose content is sent instead; an empty name logs
//   "could not parse {} properly" (the content, bytes outside 0x20..0x7E escaped) and is
//   0xC2000018. Reads and sends return their statuses unchanged; 0xC200001C for an invalid
//   handle.
// Calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/requests/table_requests.h"
#include "client/requests/transaction.h"
#include "runtime/names/entry_key.h"

namespace mvl::client {

mvl_error_t create_table_in_batch(transaction& t, std::string_view name, std::int64_t shard_size_ms,
                                  std::span<const column_definition> columns, bool tolerate_existing);
mvl_error_t create_table_now(api::handle& h, std::string_view name, std::int64_t shard_size_ms,
                             std::span<const column_definition> columns, bool tolerate_existing);

mvl_error_t send_payload_to_entry(api::handle& h, const void* payload, std::size_t size,
                                  const api::entry_key& target);

}  // namespace mvl::client
