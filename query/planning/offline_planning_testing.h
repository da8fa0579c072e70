// SELECT planning without a network, for tests and the planning fuzz target: the whole planning
// driver (plan_select) over a fixed catalogue of three tables (every column type, columns they
// share, symbol columns of two symbol tables holding AAPL and MSFT). The table information comes
// from the catalogue, a FIND in a condition finds the blobs "AAPL" and "ZZZ", the symbol tables
// are held in memory, and the steps that read the nodes (FIND sources, the ASOF join's
// timestamps) are left out.
//
//   t1: a INT64, x DOUBLE, s STRING, b BLOB, ts TIMESTAMP, sym SYMBOL(S), k INT64
//   t2: y DOUBLE, sym SYMBOL(S2), k DOUBLE
//   t3: a INT64, bare SYMBOL (no symbol table)
//
// planned_row_limits(): once planned, the row limit of each road as the runner binds the
// statement: the joined selection's, and the one each FROM table's request carries.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "client/api/handle.h"
#include "client/requests/table_select_request.h"
#include "query/execution/row_limit.h"
#include "query/execution/select_execute_step.h"
#include "query/execution/select_requests.h"
#include "query/planning/select_planning.h"
#include "query/planning/symbol_literals.h"
#include "query/runner/query_context.h"

namespace mvl::query::testing {

struct catalogue_column {
    const char* name;
    std::int8_t type;
    const char* symbols;
};

inline table_info catalogue_table(const char* name, std::initializer_list<catalogue_column> columns) {
    const api::entry_key key(name);
    table_info info{key.id, key.alias, {}, 1000};
    std::int64_t index = 0;
    for (const catalogue_column& c : columns) {
        std::optional<std::string> symbols;
        if (c.symbols != nullptr) symbols = c.symbols;
        info.columns.emplace(c.name, column_info{c.type, index++, symbols});
    }
    return info;
}

inline const table_info_records& planning_catalogue() {
    static const table_info_records tables = [] {
        table_info_records t;
        insert_table_info(t, catalogue_table("t1", {{"a", 2, nullptr},
                                                    {"x", 0, nullptr},
                                                    {"s", 4, nullptr},
                                                    {"b", 1, nullptr},
                                                    {"ts", 3, nullptr},
                                                    {"sym", 5, "S"},
                                                    {"k", 2, nullptr}}));
        insert_table_info(t, catalogue_table("t2", {{"y", 0, nullptr}, {"sym", 5, "S2"}, {"k", 0, nullptr}}));
        insert_table_info(t, catalogue_table("t3", {{"a", 2, nullptr}, {"bare", 5, nullptr}}));
        return t;
    }();
    return tables;
}

class memory_symbols final : public symbol_source {
public:
    mvl_error_t load(const std::string& table, client::symbol_name_map& entries) override {
        for (const auto& [text, code] : codes(table)) entries.emplace(code, text);
        return MVL_SUCCESS;
    }
    mvl_error_t look_up(const std::string&, const client::symbol_name_set&) override { return MVL_SUCCESS; }
    std::optional<std::int64_t> code_of(const std::string& table, std::string_view text) override {
        for (const auto& [name, code] : codes(table))
            if (name == text) return code;
        return std::nullopt;
    }

private:
    static std::map<std::string, std::int64_t> codes(const std::string& table) {
        if (table == "S") return {{"AAPL", 0}, {"MSFT", 1}};
        if (table == "S2") return {{"MSFT", 0}};
        return {};
    }
};

class offline_planner final : public select_planner {
public:
    using select_planner::select_planner;

    mvl_error_t prepare_transaction() override {
        context_.token.first_node.id[0] = 1;
        context_.token.timestamp_16[0] = 1;
        context_.token.timestamp_32[0] = 1;
        context_.transaction.emplace(*handle_, context_.token.copy());
        return MVL_SUCCESS;
    }
    mvl_error_t find_sources_step(mvl_error_t status) override { return status; }
    mvl_error_t as_tables_sources_step(mvl_error_t status) override { return status; }
    mvl_error_t fetch_tables_info() override {
        for (const named_table& t : context_.tables) {
            const table_info* info = find_table_info(planning_catalogue(), t.key.alias);
            if (info == nullptr) {
                context_.messages.push_back("no such table in the catalogue");
                return MVL_E_ALIAS_NOT_FOUND;
            }
            insert_table_info(context_.table_infos, *info);
        }
        return MVL_SUCCESS;
    }
    mvl_error_t plan_join_tables() override { return MVL_SUCCESS; }
    mvl_error_t run_condition_finds() override {
        for (const find* collected : condition_finds_) {
            auto& node = const_cast<find&>(*collected);
            node.entry_names = std::make_shared<std::set<std::string>>(std::set<std::string>{"AAPL", "ZZZ"});
            node.values = std::make_shared<std::set<std::int64_t>>();
        }
        return MVL_SUCCESS;
    }
    mvl_error_t resolve_symbol_literals() override {
        memory_symbols symbols;
        return query::resolve_symbol_literals(symbols, context_);
    }
};

struct road_row_limits {
    std::uint64_t joined = 0;
    std::vector<std::uint64_t> per_table;
};

inline road_row_limits planned_row_limits(const ast::parsed_select& select, query_context& context) {
    const select_execution_view view{context, context.join.kind, context.join.lookback, select.limit,
                                     select.offset};
    context.environment.refresh(context);
    road_row_limits limits;
    limits.joined = selection_row_limit(view);
    const select_plan plan = make_select_plan(view, context.environment);
    for (const from_table& from : plan.from) {
        const table_info* info = find_table_info(plan.tables, from.name);
        if (info == nullptr || !plan.request.tables.contains(from.name)) continue;
        table_select_request request;
        make_table_select_request(request, from.name, *info, plan.request, groups_on_nodes(plan), nullptr);
        limits.per_table.push_back(request.row_limit);
    }
    return limits;
}

}  // namespace mvl::query::testing
