// Fixtures of the symbol-literal and restriction tests: tables with typed columns (symbol columns
// with the symbol table given), a WHERE planned over them as the driver does up to row 19, and a
// symbol source held in memory that counts what it is asked.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "query/planning/condition_planning.h"
#include "query/planning/planning_testing.h"
#include "query/planning/select_planning.h"
#include "query/planning/symbol_literals.h"
#include "query/planning/where_planning.h"
#include "query/runner/query_context.h"

namespace mvl::query::testing {

struct symbol_column_spec {
    const char* name;
    kernel::column_type type;
    const char* symbols = nullptr;
};

inline void add_columns_table(query_context& context, const std::string& name,
                              std::initializer_list<symbol_column_spec> columns,
                              std::int64_t shard_size = 0) {
    insert_table_name(context.tables, api::entry_key(name));
    const api::entry_key key(name);
    table_info info{key.id, key.alias, {}, shard_size};
    std::int64_t index = 0;
    for (const symbol_column_spec& c : columns) {
        std::optional<std::string> symbols;
        if (c.symbols != nullptr) symbols = c.symbols;
        info.columns.emplace(c.name, column_info{static_cast<std::int8_t>(c.type), index++, symbols});
    }
    insert_table_info(context.table_infos, std::move(info));
}

// Rows 12 and 19 of the driver over the tables already in the context; the status.
inline mvl_error_t plan_where_of(query_context& context, const ast::parsed_select& select) {
    for (const client_function& item : select.select_list) context.pending_expressions.emplace_back(item);
    const ast::restrict_to_clause& r = select.restriction;
    mvl_error_t status =
        check_prewhere({is_asof_join(select.from.kind), select.prewhere, select.where,
                        static_cast<std::uint8_t>(r.restriction), r.column, r.by_column, context});
    if (status == MVL_SUCCESS) status = plan_where_restrictions(context);
    return status;
}

// Symbol tables in memory: name -> text -> code.
class memory_symbol_source final : public symbol_source {
public:
    std::map<std::string, std::map<std::string, std::int64_t>> tables;
    std::size_t loads = 0;
    std::size_t look_ups = 0;
    std::size_t texts_looked_up = 0;

    mvl_error_t load(const std::string& table, client::symbol_name_map& entries) override {
        ++loads;
        for (const auto& [text, code] : tables[table]) entries.emplace(code, text);
        return MVL_SUCCESS;
    }
    mvl_error_t look_up(const std::string&, const client::symbol_name_set& texts) override {
        ++look_ups;
        texts_looked_up += texts.size();
        return MVL_SUCCESS;
    }
    std::optional<std::int64_t> code_of(const std::string& table, std::string_view text) override {
        const auto t = tables.find(table);
        if (t == tables.end()) return std::nullopt;
        const auto c = t->second.find(std::string(text));
        if (c == t->second.end()) return std::nullopt;
        return c->second;
    }
};

}  // namespace mvl::query::testing
