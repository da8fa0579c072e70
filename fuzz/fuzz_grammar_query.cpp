// Any byte string as a whole query text through the parse entry, on a thread with a 256 KiB stack
// as the query workers have: each parse must return a status (never crash, hang or overflow the
// stack), a failure must carry a message and a success leave the message as given; a SELECT that
// parses has a select list. Every tree a statement holds is then walked as planning walks it:
// printed, deep-copied, folded and annotated with its dependencies, on the same stack.
//
// Allocation bound: 256 MiB + 4 KiB per input byte (the whole grammar is built for every input;
// an ASOF time join may cut up to a million ranges, which pass through the join, the FROM clause
// and the SELECT record on their way into the statement; the trees take the rest).
// libFuzzer options: -max_len=16384 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/allocation_bound.h"
#include "fuzz/worker_stack.h"
#include "query/grammar/parse_query.h"
#include "query/planner/condition_dependencies.h"
#include "query/tree/constant_folding.h"
#include "query/tree/tree_copy.h"
#include "query/tree/tree_inspections.h"
#include "query/tree/tree_printer.h"
#include "query/tree/tree_substitution.h"

namespace {

using namespace mvl::query;

void walk(const v0::conditional_expression& c) {
    (void)print_conditional_expression(c);
    v0::conditional_expression copy = deep_copy_condition(c);
    if (!structurally_equal(copy, c)) std::abort();
    (void)annotate_dependencies(copy);
    try {
        (void)rewrite_expression(std::move(copy));
    } catch (mvl_error_t) {
        // a time point cast to a type it cannot take: folding's own refusal
    }
}

void walk(const expression& e) {
    (void)to_string(e, true);
    (void)to_string(deep_copy_expression(e), false);
    (void)collect_column_requests(e);
    if (const auto c = to_conditional_expression(e)) walk(*c);
}

void walk(const ast::parsed_select& s) {
    for (const auto& item : s.select_list) walk(item.value);
    if (s.pivot) walk(s.pivot->value);
    for (const auto& key : s.order_by) walk(key.expr);
    walk(s.prewhere);
    walk(s.where);
    walk(s.having);
}

void walk(const ast::parsed_statement& statement) {
    if (const auto* s = std::get_if<ast::parsed_select>(&statement)) walk(*s);
    if (const auto* o = std::get_if<ast::parsed_orderbook>(&statement)) walk(o->query);
    if (const auto* l = std::get_if<ast::parsed_slippage>(&statement)) walk(l->orderbook.query);
    if (const auto* u = std::get_if<ast::parsed_update>(&statement)) walk(u->condition);
    if (const auto* d = std::get_if<ast::parsed_delete>(&statement)) walk(d->condition);
}

struct one_input {
    const char* first;
    std::size_t size;
};

void* parse_and_walk(void* argument) {
    const auto& input = *static_cast<const one_input*>(argument);
    ast::parsed_statement statement;
    std::string message;
    const auto status = parse_query(input.first, input.first + input.size, statement, message);
    if (status && message.empty()) std::abort();
    if (!status && !message.empty()) std::abort();
    if (!status && statement.index() == ast::statement_index::select &&
        std::get<ast::parsed_select>(statement).select_list.empty())
        std::abort();
    if (!status) walk(statement);
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const mvl::fuzz::allocation_bound bound((std::size_t{256} << 20) + 4096 * size);
    one_input input{reinterpret_cast<const char*>(data), size};
    mvl::fuzz::run_on_worker_stack(parse_and_walk, &input);
    return 0;
}
