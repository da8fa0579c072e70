// Any byte string as a query text; a SELECT that parses has its row conditions and RESTRICT TO
// checked against a fixed catalogue of two tables (every column type, a column both share, two
// symbol tables), on a thread with a 256 KiB stack as the query workers have, with no network.
// Every check must end in a status, a failure with at least one message, never a crash, a hang
// or a stack overflow.
//
// Allocation bound: 256 MiB + 4 KiB per input byte (the grammar as in the whole-query target).
// libFuzzer options: -max_len=16384 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz/allocation_bound.h"
#include "fuzz/worker_stack.h"
#include "query/grammar/parse_query.h"
#include "query/planning/condition_planning.h"
#include "query/planning/select_planning.h"
#include "query/planning/where_planning.h"
#include "query/runner/query_context.h"

namespace {

using namespace mvl::query;

struct catalogue_column {
    const char* name;
    std::int8_t type;
    const char* symbols;
};

void add_table(query_context& context, const char* name, std::initializer_list<catalogue_column> columns) {
    const mvl::api::entry_key key(name);
    table_info info{key.id, key.alias, {}, 0};
    std::int64_t index = 0;
    for (const catalogue_column& c : columns) {
        std::optional<std::string> symbols;
        if (c.symbols != nullptr) symbols = c.symbols;
        info.columns.emplace(c.name, column_info{c.type, index++, symbols});
    }
    insert_table_info(context.table_infos, std::move(info));
}

void plan_conditions(const ast::parsed_select& select) {
    query_context context(nullptr);
    add_table(context, "t1",
              {{"a", 2, nullptr},
               {"x", 0, nullptr},
               {"s", 4, nullptr},
               {"b", 1, nullptr},
               {"ts", 3, nullptr},
               {"sym", 5, "S"},
               {"k", 2, nullptr}});
    add_table(context, "t2", {{"y", 0, nullptr}, {"sym2", 5, "S2"}, {"k", 0, nullptr}});
    for (const client_function& item : select.select_list) context.pending_expressions.emplace_back(item);
    const ast::restrict_to_clause& r = select.restriction;
    mvl_error_t status =
        check_prewhere({is_asof_join(select.from.kind), select.prewhere, select.where,
                        static_cast<std::uint8_t>(r.restriction), r.column, r.by_column, context});
    if (status == MVL_SUCCESS) status = plan_where_restrictions(context);
    if (status != MVL_SUCCESS && context.messages.empty()) std::abort();
}

struct one_input {
    const char* first;
    std::size_t size;
};

void* parse_and_plan(void* argument) {
    const auto& input = *static_cast<const one_input*>(argument);
    ast::parsed_statement statement;
    std::string message;
    if (parse_query(input.first, input.first + input.size, statement, message)) return nullptr;
    if (const auto* s = std::get_if<ast::parsed_select>(&statement)) plan_conditions(*s);
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const mvl::fuzz::allocation_bound bound((std::size_t{256} << 20) + 4096 * size);
    one_input input{reinterpret_cast<const char*>(data), size};
    mvl::fuzz::run_on_worker_stack(parse_and_plan, &input);
    return 0;
}
