// Table creation (message 110) and the entry content request (message 141): two writes about one
// entry, sent to the entry's owner through the single-entry road.
//
//   110   table name, varint64 shard size (ms), varint count, then per column: name, u8 type,
//         symbol-table name (length 0 when none)                 33 + 21n bytes, 6 + 5n pieces
//   141   content, entry name                                    23 bytes
// Names are sent exactly as given: callers pass the table and column names with their NUL (the
// length counts it) and symbol-table names without it. A carried failure drops the node.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/requests/transaction.h"
#include "client/wire/carrier_payload.h"
#include "runtime/names/entry_key.h"

namespace mvl::client {

struct column_definition {
    std::string_view name;
    std::uint8_t type = 0;
    std::string_view symbol_table;
};

struct table_creation {
    std::string_view table;  // with its NUL
    std::int64_t shard_size_ms = 0;
    std::span<const column_definition> columns;
};

struct entry_content_request {
    std::span<const std::uint8_t> content;
    std::string_view entry_name;  // with its NUL
};

built_payload build_create_table_request(const table_creation& request);
built_payload build_message_141(const entry_content_request& request);

// Direct sends to the owner of `target` (the table's or entry's key): a status.
mvl_error_t create_table(api::handle& h, const api::entry_key& target, const table_creation& request,
                         std::uint16_t flags);
// Inside a transaction: the transaction's next request number as client id, its identities and
// the transactional flag; the reply carries no payload; the table is remembered for the
// transaction's end once created.
mvl_error_t create_table_in_transaction(transaction& t, const api::entry_key& target,
                                        const table_creation& request, std::uint16_t flags);
mvl_error_t send_entry_content(api::handle& h, const api::entry_key& target,
                               const entry_content_request& request, std::uint16_t flags);

}  // namespace mvl::client
