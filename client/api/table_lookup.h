// The table and column details the C calls on time-series tables need before they send anything:
// one table-information request to the node that owns the table, on a ring snapshot of its own
// or the caller's token.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/network/transaction_token.h"
#include "client/requests/table_schemas.h"
#include "runtime/names/entry_key.h"

namespace mvl::api {

mvl_error_t lookup_table(handle& h, const client::transaction_token& token, const entry_key& table,
                         client::table_info& out);
// A token on a fresh ring snapshot (no timestamp) for lookups that run outside a transaction.
mvl_error_t lookup_table(handle& h, const entry_key& table, client::table_info& out);

// The named column, null when the table has none.
const client::column_info* find_column(const client::table_info& table, std::string_view name);

struct listed_column {
    std::string name;
    const client::column_info* info = nullptr;
};
// The columns in table order (by index).
std::vector<listed_column> columns_in_order(const client::table_info& table);

}  // namespace mvl::api
