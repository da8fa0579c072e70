// Fixtures of the planning tests: statements read from query text, tables with columns at given
// indexes put into a context, and the selected entries printed.
#pragma once

#include <initializer_list>
#include <list>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "client/api/handle.h"
#include "query/grammar/parse_query.h"
#include "query/runner/query_context.h"
#include "query/tree/parsed_statement.h"
#include "query/tree/tree_printer.h"

namespace mvl::query::testing {

inline ast::parsed_statement parse_statement(const std::string& text) {
    ast::parsed_statement statement;
    std::string message;
    if (parse_query(text.data(), text.data() + text.size(), statement, message))
        throw std::runtime_error("query did not parse: " + text + "\n" + message);
    return statement;
}

inline ast::parsed_select parse_select(const std::string& text) {
    return std::get<ast::parsed_select>(parse_statement(text));
}

struct indexed_column_spec {
    const char* name;
    std::int64_t index;
};

// The table in the context's table set and its information, columns at the indexes given.
inline void add_table(query_context& context, const std::string& name,
                      std::initializer_list<indexed_column_spec> columns) {
    insert_table_name(context.tables, api::entry_key(name));
    const api::entry_key key(name);
    table_info info{key.id, key.alias, {}, 0};
    for (const auto& c : columns) info.columns.emplace(c.name, column_info{2, c.index, std::nullopt});
    insert_table_info(context.table_infos, std::move(info));
}

struct typed_column {
    const char* name;
    kernel::column_type type;
};

// The table's information only, columns numbered in the order given; symbol columns use the
// symbol table "codes".
inline void add_typed_table(query_context& context, const std::string& name,
                            std::initializer_list<typed_column> columns) {
    const api::entry_key key(name);
    table_info info{key.id, key.alias, {}, 0};
    std::int64_t index = 0;
    for (const typed_column& c : columns) {
        std::optional<std::string> symbols;
        if (c.type == kernel::column_type::symbol) symbols = "codes";
        info.columns.emplace(c.name, column_info{static_cast<std::int8_t>(c.type), index++, symbols});
    }
    insert_table_info(context.table_infos, std::move(info));
}

inline std::vector<std::string> printed(const std::list<selected_entry>& entries, bool qualified = true) {
    std::vector<std::string> out;
    for (const selected_entry& e : entries) out.push_back(to_string(e.expression, qualified));
    return out;
}

// A token that counts as set, and a transaction over it that has sent nothing.
inline client::transaction_token set_token() {
    client::transaction_token token;
    token.first_node.id[0] = 1;
    token.timestamp_16[0] = 1;
    token.timestamp_32[0] = 1;
    return token;
}

inline void give_transaction(query_context& context, api::handle& h) {
    context.token = set_token();
    context.transaction.emplace(h, context.token.copy());
}

}  // namespace mvl::query::testing
