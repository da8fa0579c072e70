/*
 * Fetches the description of one table from the cluster and answers column questions from that
 * local copy. The lookups report a status and write the result only on success; the column helpers
 * send nothing and return pointers into the caller's table_info, which must outlive them.
 */
#include "client/api/table_lookup.h"

#include <algorithm>

#include "client/api/timestamps.h"

namespace mvl::api {

mvl_error_t lookup_table(handle& h, const client::transaction_token& token, const entry_key& table,
                         client::table_info& out) {
    client::table_schemas found = client::fetch_table_schemas(h, token, std::span(&table, 1));
    if (found.status != MVL_SUCCESS) return found.status;
    // A success without any table would leave nothing to move out, since front() on an empty
    // vector is undefined.
    if (found.tables.empty()) return MVL_E_INVALID_REPLY;
    out = std::move(found.tables.front());
    return MVL_SUCCESS;
}

mvl_error_t lookup_table(handle& h, const entry_key& table, client::table_info& out) {
    client::transaction_token token;
    if (const mvl_error_t s = client::acquire_timestamp(token, h, table.id, false, false); s != MVL_SUCCESS)
        return s;
    return lookup_table(h, token, table, out);
}

const client::column_info* find_column(const client::table_info& table, std::string_view name) {
    // Drops one trailing NUL, so "price\0" and "price" find the same column.
    if (!name.empty() && name.back() == '\0') name.remove_suffix(1);
    const auto it = table.columns.find(std::string(name));
    return it == table.columns.end() ? nullptr : &it->second;
}

std::vector<listed_column> columns_in_order(const client::table_info& table) {
    std::vector<listed_column> out;
    out.reserve(table.columns.size());
    for (const auto& [name, info] : table.columns) out.push_back({name, &info});
    // The container is keyed by name, so the order by index has to be made here.
    std::sort(out.begin(), out.end(),
              [](const listed_column& a, const listed_column& b) { return a.info->index < b.info->index; });
    return out;
}

}  // namespace mvl::api
