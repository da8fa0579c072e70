/*
 * Fetches the columns a joined statement needs and files them in the environment's column map
 * under their request keys. The time ranges are first turned into work.intervals, cut by the GROUP
 * BY duration if there is one; then each request becomes a task with its result column, and the
 * tasks run as jobs that share one status. A column is read as plain values, a slope or an
 * aggregation per interval, and a transformation is applied afterwards to the rows fetched for it.
 * The columns of an asof WHERE come in a second pass, which skips those already filed.
 */
#include "query/execution/joined_selection.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "client/api/handle.h"
#include "client/requests/aggregation_families.h"
#include "client/requests/table_cache.h"
#include "query/execution/column_fills.h"
#include "query/execution/column_selection.h"
#include "query/execution/column_transformations.h"
#include "query/execution/range_rows.h"
#include "query/execution/row_limit.h"
#include "query/execution/slope_selection.h"
#include "query/execution/statement_jobs.h"
#include "query/execution/text_states.h"
#include "query/planner/condition_dependencies.h"
#include "query/planner/planner_visitors.h"
#include "query/runner/tables_info_fetch.h"
#include "query/tree/value_kinds.h"
#include "runtime/log/log.h"
#include "runtime/time/split_time_range.h"

namespace mvl::query {

namespace {

constexpr std::uint8_t plain_kind = column_request_key::default_kind;
constexpr std::uint8_t slope_kind = static_cast<std::uint8_t>(aggregation_type::slope);
constexpr std::uint8_t mean_kind = static_cast<std::uint8_t>(aggregation_type::arithmetic_mean);

bool is_transformation_kind(std::uint8_t kind) noexcept {
    return kind != plain_kind && is_transformation_aggregation(static_cast<aggregation_type>(kind));
}

bool statement_groups(const query_context& c) noexcept {
    return !c.group_by_columns.empty() || c.group_by_duration != time::duration{};
}

// Transformations and the slope take double (0) and int64 (2) columns only.
bool is_numeric_type(std::int8_t type) noexcept {
    return type == 0 || type == 2;
}
// Blob, timestamp, string and symbol columns are of the wrong type; other codes are unknown.
mvl_error_t unusable_type_status(std::int8_t type) noexcept {
    // Both callers test for a numeric type first, so 0 and 2 do not arrive here, though 2 lies
    // within the range tested.
    return type >= 1 && type <= 5 ? MVL_E_INCOMPATIBLE_TYPE : MVL_E_INTERNAL_LOCAL;
}

// The capacity a robin map is reserved with for `count` entries: a power of two from 8 whose
// 80 percent holds them.
std::size_t reserved_capacity(std::size_t count) noexcept {
    // The division is in integers: a capacity of 8 holds 6, so six entries keep 8, while seven
    // move on to 16, which holds 12. Zero entries still give 8.
    std::size_t capacity = 8;
    while (capacity * 4 / 5 < count) capacity *= 2;
    return capacity;
}

// Runs the tasks as the statement's jobs (statement_jobs.h); a task's exception is
// rethrown once every task has ended.
mvl_error_t run_selection_tasks(selection_work& work, std::vector<selection_task>& tasks) {
    // The slots live on this stack frame and the tasks point to them, which works only because the
    // run does not return before the tasks have ended.
    selection_slots slots;
    for (selection_task& t : tasks) t.slots = &slots;
    run_statement_jobs(work.client.query_threads(), tasks.size(),
                       [&tasks](std::size_t i) { select_column_task(tasks[i]); });
    // An exception goes before the status, so a thrown failure is not hidden behind whatever
    // status the tasks left.
    if (slots.failure) std::rethrow_exception(slots.failure);
    return slots.status.load();
}

std::shared_ptr<timestamped_column>& result_column_of(statement_environment& env,
                                                      const column_request_key& key) {
    auto it = env.columns.find(key);
    if (it == env.columns.end()) it = env.columns.emplace(key, make_timestamped_column()).first;
    return it.value();
}

template <class Rows>
mvl_error_t transform_in_place(timestamped_column& column, const column_request_key& request) {
    Rows rows = column.rows<Rows>();
    // A failed transformation returns before the column is assigned; otherwise the rows are
    // rebuilt into a fresh column that replaces the old one in one move.
    if (const mvl_error_t s = transform_column(rows, request); s != MVL_SUCCESS) return s;
    const std::int32_t type = column.type();
    const std::int32_t word = column.kind_word();
    const aggregation_type aggregation = column.aggregation();
    timestamped_column out(word, type);
    out.set_aggregation(aggregation);
    out.reset_storage(column.kind());
    out.reserve(rows.times.size());
    for (std::size_t i = 0; i < rows.times.size(); ++i) out.append(rows.times[i], rows.values[i]);
    column = std::move(out);
    return MVL_SUCCESS;
}

}  // namespace

bool use_select_for_asof_join(const selection_work& work) {
    const query_context& c = work.view.context;
    // Both of these conditions have to hold first. GROUP BY columns then need local aggregation or
    // an asof join, and the time ranges are not looked at in that case; without GROUP BY columns
    // there must be a range and at least one table with requests.
    if (c.where_truth != 1 || c.restriction_kind != no_restriction) return false;
    if (!c.group_by_columns.empty()) return c.aggregate_locally || is_asof_join(work.view.join_kind);
    return !c.time_ranges.empty() && !c.columns_by_table.empty();
}

mvl_error_t check_transaction_ready(const selection_work& work) {
    return work.view.context.token.is_set() ? MVL_SUCCESS : MVL_E_INTERNAL_LOCAL;
}

mvl_error_t select_for_asof_join(selection_work& work) {
    const query_context& c = work.view.context;
    const std::uint64_t row_limit = selection_row_limit(work.view);
    // The intervals must be in place before the fetches, as each aggregation asks for one result
    // per interval. They are appended, so entries already in work.intervals stay in front.
    if (c.group_by_duration == time::duration{}) {
        work.intervals.insert(work.intervals.end(), c.time_ranges.begin(), c.time_ranges.end());
    } else {
        const std::vector<time::interval> pieces = split_time_ranges(c.time_ranges, c.group_by_duration);
        work.intervals.insert(work.intervals.end(), pieces.begin(), pieces.end());
    }
    if (const mvl_error_t s = fetch_joined_columns(work, row_limit); s != MVL_SUCCESS) return s;
    // Runs after the joined columns, because it leaves out those already in the environment, and
    // only for an asof join.
    if (is_asof_join(work.view.join_kind) && c.asof_where_truth == 3)
        return fetch_asof_where_columns(work, row_limit);
    return MVL_SUCCESS;
}

mvl_error_t fetch_joined_columns(selection_work& work, std::uint64_t row_limit) {
    const query_context& c = work.view.context;
    statement_environment& env = work.environment;
    std::size_t count = 0;
    for (const auto& [table, requests] : c.columns_by_table) count += requests.size();
    env.columns.reserve(reserved_capacity(env.columns.size() + count));
    std::vector<selection_task> tasks;
    tasks.reserve(count);
    for (const auto& [table, requests] : c.columns_by_table)
        for (const auto& [request, planned] : requests)
            tasks.push_back(
                {work, request, planned.column, result_column_of(env, request), &row_limit, nullptr});
    // The tasks hold the address of the row_limit parameter, which stays valid because this call
    // returns after the last task.
    return run_selection_tasks(work, tasks);
}

mvl_error_t fetch_asof_where_columns(selection_work& work, std::uint64_t row_limit) {
    const query_context& c = work.view.context;
    statement_environment& env = work.environment;
    const referenced_column_set referenced = referenced_columns(c.asof_where_by_table);
    // The set's own order is not relied on: sorting fixes which missing description is reported
    // first and the order of the tasks.
    std::vector<identifier> columns(referenced.begin(), referenced.end());
    std::sort(columns.begin(), columns.end(), identifier_less{});
    // Every description is found before anything is posted: a missing one fetches nothing.
    std::vector<std::pair<column_request_key, column_info>> wanted;
    for (const identifier& id : columns) {
        column_request_key request;
        request.column = table_column_id{id.table_identity, id.table, id.column};
        // The request has the default, plain kind here, so only a plain fetch of the same column
        // counts; without the skip it would be read a second time into the same result.
        if (env.columns.contains(request)) continue;
        const table_info* table = find_table_info(c.table_infos, id.table);
        if (table == nullptr) {
            log::log(log::level::error, "in select for asof join - could not find table info for {}.{}",
                     id.table, id.column);
            return MVL_E_INTERNAL_LOCAL;
        }
        const column_info* column = find_column_info(*table, id.column);
        if (column == nullptr) {
            log::log(log::level::error, "in select for asof join - could not find colum info for {}.{}",
                     id.table, id.column);
            return MVL_E_INTERNAL_LOCAL;
        }
        request.column.table_id = table->table_identity;
        wanted.emplace_back(std::move(request), *column);
    }
    std::vector<selection_task> tasks;
    tasks.reserve(wanted.size());
    for (auto& [request, description] : wanted)
        tasks.push_back({work, request, description, result_column_of(env, request), &row_limit, nullptr});
    return run_selection_tasks(work, tasks);
}

mvl_error_t select_column(selection_work& work, timestamped_column& result, const column_request_key& request,
                          const column_info& description, std::uint64_t row_limit,
                          std::mutex* messages_lock) {
    if (!is_transformation_kind(request.kind))
        return select_requested_column(work, result, request, description, row_limit, messages_lock);
    const auto kind = static_cast<aggregation_type>(request.kind);
    // In a grouping statement these three run over the means; the other transformations, and these
    // three without GROUP BY, run over the plain values.
    const bool means =
        (kind == aggregation_type::moving_average || kind == aggregation_type::exponential_moving_average ||
         kind == aggregation_type::macd) &&
        statement_groups(work.view.context);
    // Refused before anything is read.
    if (!is_numeric_type(description.type)) return unusable_type_status(description.type);
    // The arguments belong to the transformation, so the fetch gets a request without them, while
    // the original is kept for the step after it. A grouped moving_average over a double column
    // thus fetches arithmetic_mean into result and is then worked out on those rows.
    column_request_key fetched = request;
    fetched.kind = means ? mean_kind : plain_kind;
    fetched.arguments.clear();
    if (const mvl_error_t s =
            select_requested_column(work, result, fetched, description, row_limit, messages_lock);
        s != MVL_SUCCESS)
        return s;
    // A fetch left in other storage (int64 means of a grouped moving_average) stays as fetched.
    if (description.type == 0)
        return result.kind() == storage_kind::real ? transform_in_place<double_rows>(result, request)
                                                   : MVL_SUCCESS;
    return result.kind() == storage_kind::int64 ? transform_in_place<int64_rows>(result, request)
                                                : MVL_SUCCESS;
}

mvl_error_t select_requested_column(selection_work& work, timestamped_column& result,
                                    const column_request_key& request, const column_info& description,
                                    std::uint64_t row_limit, std::mutex* messages_lock) {
    // The plain kind leaves first, so the refusal below meets aggregations alone, the slope among
    // them.
    if (request.kind == plain_kind) return select_plain_column(work, result, request, description, row_limit);
    if (request.column.table == none_table_name) {
        // Locked only if the caller passes a mutex, and then held until the return, so the append
        // to the shared messages is covered.
        std::unique_lock<std::mutex> lock;
        if (messages_lock != nullptr) lock = std::unique_lock(*messages_lock);
        work.environment.messages.emplace_back("Aggregations with AS_TABLES(...) are not yet implemented");
        return MVL_E_NOT_IMPLEMENTED;
    }
    if (request.kind == slope_kind) {
        if (!is_numeric_type(description.type)) return unusable_type_status(description.type);
        return select_column_slope(work, result, request, description);
    }
    return select_column_aggregation(work, result, request, description);
}

// Of the ways to read a column this is the one that takes the row limit; the slope and the
// aggregations are given none.
mvl_error_t select_plain_column(selection_work& work, timestamped_column& result,
                                const column_request_key& request, const column_info& description,
                                std::uint64_t row_limit) {
    if (description.type < 0 || description.type > 5) return MVL_E_INTERNAL_LOCAL;
    return select_column_values(work, result, request.column, description, row_limit);
}

mvl_error_t select_column_aggregation(selection_work& work, timestamped_column& result,
                                      const column_request_key& request, const column_info& description) {
    if (description.type < 0 || description.type > 5) return MVL_E_INTERNAL_LOCAL;
    const query_context& c = work.view.context;
    const auto kind = static_cast<aggregation_type>(request.kind);
    std::vector<client::range_aggregation> items;
    items.reserve(work.intervals.size());
    // One item per interval, in the same order, so that aggregation_rows() can match the states
    // that come back to work.intervals.
    for (const time::interval& i : work.intervals) items.push_back({i, kind});
    client::table_cache local_cache;
    client::table_cache& tables = c.table_cache != nullptr ? *c.table_cache : local_cache;
    const api::entry_key table(request.column.table);
    client::aggregate_outcome out =
        client::ts_aggregate(work.client, c.token, tables, table, request.column.column,
                             static_cast<std::uint8_t>(description.type), items);
    if (out.status != MVL_SUCCESS) return out.status;
    if (const mvl_error_t s = show_text_states(work.client, description, out.states); MVL_FAILED(s)) return s;
    const group_by_shape shape =
        shape_of(c.group_by_duration, static_cast<std::uint32_t>(c.group_by_columns.size()));
    // Without GROUP BY each of several ranges has its own row (range_rows.h).
    const std::uint32_t added = aggregation_rows(result, kind, work.intervals, out.states, shape);
    // Other jobs may add at the same time; only the sum has to come out right, so no ordering with
    // other memory is asked for.
    work.environment.extracted_values.fetch_add(added, std::memory_order_relaxed);
    return MVL_SUCCESS;
}

}  // namespace mvl::query
