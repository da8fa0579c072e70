// Any byte string as a query text; a SELECT that parses runs through the whole planning driver
// (plan_select) over the offline catalogue (offline_planning_testing.h), on a thread with a
// 256 KiB stack as the query workers have, with no network; a statement that plans then gets its
// row limit on both roads, which must agree. Every input must end in a status, an error with at
// least one message or one that the guard turns into a status (a thrown status or exception),
// never a crash, a hang, a leak or a stack overflow.
//
// Allocation bound: 256 MiB + 4 KiB per input byte (the grammar as in the whole-query target).
// libFuzzer options: -max_len=16384 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "client/api/handle.h"
#include "fuzz/allocation_bound.h"
#include "fuzz/worker_stack.h"
#include "query/execution/row_limit.h"
#include "query/grammar/parse_query.h"
#include "query/planning/offline_planning_testing.h"
#include "query/runner/query_context.h"

namespace {

namespace q = mvl::query;

void plan(const q::ast::parsed_select& select) {
    static mvl::api::handle h;  // never connected: nothing is sent
    q::query_context context(&h);
    q::testing::offline_planner planner(&h, select, context);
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
    if (q::is_error(status)) return;
    // Both roads read one predicate: they agree, and no limit reaches the nodes under a step that
    // reworks the fetched rows.
    const q::testing::road_row_limits limits = q::testing::planned_row_limits(select, context);
    for (const std::uint64_t limit : limits.per_table)
        if (limit != limits.joined) std::abort();
    if (limits.joined != 0 && select.limit == 0) std::abort();
    const q::select_execution_view view{context, context.join.kind, context.join.lookback, select.limit,
                                        select.offset};
    if (limits.joined != 0 && q::rows_reworked_after_fetch(view)) std::abort();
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
