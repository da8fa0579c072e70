// Any byte string as a query text; a SELECT that parses runs through the whole planning driver
// (plan_select) over a fixed catalogue of three tables (every column type, columns they share,
// symbol columns of two symbol tables holding AAPL and MSFT), on a thread with a 256 KiB stack as
// the query workers have, with no network: the table information comes from the catalogue, a
// FIND in a condition finds the blobs "AAPL" and "ZZZ", the symbol tables are held in memory, and
// the steps that read the nodes (FIND sources, the ASOF join's timestamps) are left out. Every
// input must end in a status, an error with at least one message or one that the guard turns
// into a status (a thrown status or exception), never a crash, a hang, a leak or a stack
// overflow.
//
// Allocation bound: 256 MiB + 4 KiB per input byte (the grammar as in the whole-query target).
// libFuzzer options: -max_len=16384 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <map>
#include <optional>
#include <string>

#include "client/api/handle.h"
#include "fuzz/allocation_bound.h"
#include "fuzz/worker_stack.h"
#include "query/grammar/parse_query.h"
#include "query/planning/select_planning.h"
#include "query/planning/symbol_literals.h"
#include "query/runner/query_context.h"

namespace {

namespace q = mvl::query;

struct catalogue_column {
    const char* name;
    std::int8_t type;
    const char* symbols;
};

q::table_info catalogue_table(const char* name, std::initializer_list<catalogue_column> columns) {
    const mvl::api::entry_key key(name);
    q::table_info info{key.id, key.alias, {}, 1000};
    std::int64_t index = 0;
    for (const catalogue_column& c : columns) {
        std::optional<std::string> symbols;
        if (c.symbols != nullptr) symbols = c.symbols;
        info.columns.emplace(c.name, q::column_info{c.type, index++, symbols});
    }
    return info;
}

const q::table_info_records& catalogue() {
    static const q::table_info_records tables = [] {
        q::table_info_records t;
        q::insert_table_info(t, catalogue_table("t1", {{"a", 2, nullptr},
                                                       {"x", 0, nullptr},
                                                       {"s", 4, nullptr},
                                                       {"b", 1, nullptr},
                                                       {"ts", 3, nullptr},
                                                       {"sym", 5, "S"},
                                                       {"k", 2, nullptr}}));
        q::insert_table_info(t,
                             catalogue_table("t2", {{"y", 0, nullptr}, {"sym", 5, "S2"}, {"k", 0, nullptr}}));
        q::insert_table_info(t, catalogue_table("t3", {{"a", 2, nullptr}, {"bare", 5, nullptr}}));
        return t;
    }();
    return tables;
}

class memory_symbols final : public q::symbol_source {
public:
    mvl_error_t load(const std::string& table, mvl::client::symbol_name_map& entries) override {
        for (const auto& [text, code] : codes(table)) entries.emplace(code, text);
        return MVL_SUCCESS;
    }
    mvl_error_t look_up(const std::string&, const mvl::client::symbol_name_set&) override {
        return MVL_SUCCESS;
    }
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

class offline_planner final : public q::select_planner {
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
        for (const q::named_table& t : context_.tables) {
            const q::table_info* info = q::find_table_info(catalogue(), t.key.alias);
            if (info == nullptr) {
                context_.messages.push_back("no such table in the catalogue");
                return MVL_E_ALIAS_NOT_FOUND;
            }
            q::insert_table_info(context_.table_infos, *info);
        }
        return MVL_SUCCESS;
    }
    mvl_error_t plan_join_tables() override { return MVL_SUCCESS; }
    mvl_error_t run_condition_finds() override {
        for (const q::find* collected : condition_finds_) {
            auto& node = const_cast<q::find&>(*collected);
            node.entry_names = std::make_shared<std::set<std::string>>(std::set<std::string>{"AAPL", "ZZZ"});
            node.values = std::make_shared<std::set<std::int64_t>>();
        }
        return MVL_SUCCESS;
    }
    mvl_error_t resolve_symbol_literals() override {
        memory_symbols symbols;
        return q::resolve_symbol_literals(symbols, context_);
    }
};

void plan(const q::ast::parsed_select& select) {
    static mvl::api::handle h;  // never connected: nothing is sent
    q::query_context context(&h);
    offline_planner planner(&h, select, context);
    mvl_error_t status = MVL_SUCCESS;
    // What the runner's guard catches ends the query as a status of its own.
    try {
        status = q::plan_select(planner);
    } catch (const mvl_error_t&) {
        return;
    } catch (const std::exception&) {
        return;
    }
    if (q::is_error(status) && context.messages.empty() && status != MVL_E_INTERNAL_LOCAL) std::abort();
}

struct one_input {
    const char* first;
    std::size_t size;
};

void* parse_and_plan(void* argument) {
    const auto& input = *static_cast<const one_input*>(argument);
    q::ast::parsed_statement statement;
    std::string message;
    if (q::parse_query(input.first, input.first + input.size, statement, message)) return nullptr;
    if (const auto* s = std::get_if<q::ast::parsed_select>(&statement)) plan(*s);
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const mvl::fuzz::allocation_bound bound((std::size_t{256} << 20) + 4096 * size);
    one_input input{reinterpret_cast<const char*>(data), size};
    mvl::fuzz::run_on_worker_stack(parse_and_plan, &input);
    return 0;
}
