// The null values a column added to a table with rows gets at every row time, written inside the
// statement's transaction.
//
// - read_column_in_transaction(): message 116 to the table's entry; the node answers from what
//   the transaction staged, so a column added by it is known. The symbol table must be there
//   exactly for symbol columns (else 0xE3000002). A read: the entry is not a participant.
// - fill_null_column(): one row per time with the type's null (double quiet NaN, blob and string
//   empty, int64 and symbol INT64_MIN, timestamp both fields INT64_MIN), grouped by the shard
//   start (the bucket of that number), offsets ascending. One shard is one transactional request
//   to its bucket; several are one batch grouped per owning node under the commit policy, the
//   requests numbered 0, 1, ... in shard order. No time sends nothing. Types other than 0 to 5
//   and a shard size that is not positive are 0xE3000002.
// Calling thread; grouped replies are read on the event loop.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/requests/table_cache.h"
#include "client/requests/transaction.h"
#include "runtime/names/entry_key.h"
#include "runtime/time/time_point.h"

namespace mvl::client {

// `column` without its NUL.
mvl_error_t read_column_in_transaction(transaction& t, const api::entry_key& table, std::string_view column,
                                       column_description& out);

// `column` is the name the rows are filed under (its NUL is sent with it).
mvl_error_t fill_null_column(api::handle& h, transaction& t, std::string_view table,
                             std::int64_t shard_size_ms, std::string_view column, std::uint8_t type,
                             std::span<const mvl::timespec> times);

}  // namespace mvl::client
