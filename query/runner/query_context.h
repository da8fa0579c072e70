// The state of one query: what its statement records, names and fetches, and the view of it the
// execution steps receive.
//
// - messages: what went wrong, in order; they become the text of an error result.
// - token and transaction: empty until a statement obtains a token; the transaction is built
//   from it and, still open when replaced or destroyed, released.
// - tables: the tables whose information a statement needs, sorted by name (then the value
//   given by whoever added it), without duplicates; table_infos holds what was fetched for them.
// - table_cache: when set, the fetched descriptions also go there (a cache that outlives the
//   query); null for none.
// - none_entries: the blobs and integers FIND sources found, per FIND; the "$none" fetch lays them
//   out as none_rows.
// A status is an error when any severity bit (0x0F000000) is set; other non-zero statuses are
// outcomes that do not stop a statement.
// One thread runs a context; completions that write into it hold the fetch's context lock.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "client/api.h"
#include "client/network/transaction_token.h"
#include "client/requests/table_cache.h"
#include "client/requests/transaction.h"
#include "query/runner/entry_columns.h"
#include "query/runner/statement_messages.h"
#include "query/runner/table_info.h"
#include "query/tree/named_expression.h"
#include "runtime/names/entry_key.h"

namespace mvl::api {
class handle;
}

namespace mvl::query {

inline constexpr std::uint32_t severity_bits = 0x0F000000u;
constexpr bool is_error(mvl_error_t status) noexcept {
    return (static_cast<std::uint32_t>(status) & severity_bits) != 0;
}

struct named_table {
    api::entry_key key;
    std::uint32_t value = 0;
    friend bool operator<(const named_table& a, const named_table& b) noexcept {
        return std::tie(a.key.alias, a.value) < std::tie(b.key.alias, b.value);
    }
};

inline constexpr std::uint32_t no_statement_type = 19;

struct statement_environment {
    message_list messages;
    std::uint32_t statement_type = no_statement_type;
    // The messages as an error result shows them: one a line.
    std::string join_messages() const;
};

struct query_context {
    explicit query_context(api::handle* h) : handle(h) {}
    query_context(const query_context&) = delete;
    query_context& operator=(const query_context&) = delete;

    message_list messages;
    client::transaction_token token;
    std::optional<client::transaction> transaction;
    std::set<named_table> tables;
    table_info_records table_infos;
    client::table_cache* table_cache = nullptr;
    // What FIND sources found that is not a table, and the "$none" rows laid out from it.
    find_groups none_entries;
    mvl::timespec none_read_time{};
    entry_rows none_rows;
    // The named expressions SELECT planning and some statement steps append (a "$table" entry).
    std::list<named_expression> pending_expressions;
    statement_environment environment;
    api::handle* handle;
};

}  // namespace mvl::query
