#include "query/execution/select_requests.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/api/handle.h"
#include "client/api/translate_error.h"
#include "client/requests/grouped_requests.h"
#include "client/requests/ring_fan_out.h"
#include "client/requests/statement_broadcast.h"
#include "client/wire/statement_messages.h"
#include "query/execution/group_by_replies.h"
#include "query/execution/range_aggregations.h"
#include "query/execution/result_extraction.h"
#include "query/execution/statement_jobs.h"
#include "query/execution/table_condition_parts.h"
#include "query/execution/table_reply_merges.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::query {

namespace {

// What every job of one call shares; lives on the caller's frame until the pool is joined.
struct phase_state {
    select_send_context* context = nullptr;
    // What of the statement's condition each table's nodes test; none without a condition.
    const table_condition_parts* condition_parts = nullptr;
    bool group_on_nodes = false;
    // An aggregation without GROUP BY over several ranges: fetched range by range.
    bool per_range = false;
    bool merge_across = false;
    // The context's hooks, or the merge and extraction of this file where it leaves them empty.
    grouped_replies grouped;
    std::mutex reply_lock;
    std::atomic<mvl_error_t> status{MVL_SUCCESS};
    std::mutex failure_lock;
    std::exception_ptr failure;
};

// The items of a group key the nodes send: one per GROUP BY column of a table (every table is
// grouped by the same names).
std::uint32_t group_by_column_count(const select_plan& plan) {
    std::size_t count = 0;
    for (const auto& [table, columns] : plan.request.group_by_columns)
        count = std::max(count, columns.size());
    return static_cast<std::uint32_t>(count);
}

// An aggregation without GROUP BY over several ranges: each range is fetched on its own, so
// that each range has its own row (a node's single value folds every range of a fetch into one).
bool aggregates_per_range(const select_plan& plan) noexcept {
    const time::duration& d = plan.request.group_by_duration;
    if (plan.aggregate_locally || d.has_calendar_part() || d.has_clock_part() ||
        group_by_column_count(plan) != 0)
        return false;
    if (plan.request.time_ranges.size() < 2 || plan.request.tables.empty()) return false;
    for (const auto& [table, requests] : plan.request.tables)
        for (const auto& [key, details] : requests)
            if (key.kind == column_request_key::default_kind) return false;
    return true;
}

// Plain columns beside aggregations without GROUP BY over several ranges: the plain columns are
// rows of the plain fetch and the aggregations are fetched range by range, each part on its own,
// so that each range's row holds only that range's values, as the nodes' aggregation road gives it.
bool mixes_plain_over_ranges(const select_plan& plan) noexcept {
    const time::duration& d = plan.request.group_by_duration;
    if (plan.aggregate_locally || d.has_calendar_part() || d.has_clock_part() ||
        group_by_column_count(plan) != 0 || plan.request.time_ranges.size() < 2)
        return false;
    bool plain = false, aggregated = false;
    for (const auto& [table, requests] : plan.request.tables)
        for (const auto& [key, details] : requests)
            (key.kind == column_request_key::default_kind ? plain : aggregated) = true;
    return plain && aggregated;
}

// The plan with only its plain requests, or only its aggregations; a table left without any is
// not fetched.
select_plan plan_part(const select_plan& plan, bool plain) {
    select_plan part{plan.token.copy(),      plan.request, plan.tables,     plan.from,
                     plan.aggregate_locally, {},           plan.table_finds};
    const auto keeps = [plain](const column_request_key& key) {
        return (key.kind == column_request_key::default_kind) == plain;
    };
    part.request.tables.clear();
    for (const auto& [table, requests] : plan.request.tables) {
        column_request_map kept;
        for (const auto& [key, details] : requests)
            if (keeps(key)) kept.emplace(key, details);
        if (!kept.empty()) part.request.tables.emplace(table, std::move(kept));
    }
    for (const auto& [table, requests] : plan.columns_by_table)
        for (const auto& [key, request] : requests)
            if (keeps(key)) part.columns_by_table[table].insert_or_assign(key, request);
    return part;
}

// The merge of one table's groups: into the result columns, or into the cross-table accumulator
// when merged across tables; then the symbol columns of the whole table turned into texts.
mvl_error_t merge_table_groups(select_send_context& context, const table_column_requests& planned,
                               extraction_workspace& workspace, group_by_state& reply) {
    const select_plan& plan = context.plan;
    // Grouped by columns every position reading a request keeps its row; by a duration alone
    // only one written with its table beside the same column unqualified keeps its table's rows apart.
    const bool by_duration_alone = group_by_column_count(plan) == 0;
    const std::vector<aggregated_read> reads =
        aggregated_reads(context.environment.selected, by_duration_alone);
    const group_column_keys merged = merged_entries_of(workspace.view, reads, by_duration_alone);
    const group_by_reply_shape shape{plan.request.time_ranges,
                                     plan.request.group_by_duration,
                                     group_by_column_count(plan),
                                     &planned,
                                     &reads,
                                     &merged};
    // The resolution's own status is what the caller gets; the code only says it failed.
    mvl_error_t resolved = MVL_SUCCESS;
    const auto resolve = [&](column_request_table& columns) {
        resolved = resolve_symbol_columns(context.handle, columns, plan.tables, context.environment.messages);
        return resolved == MVL_SUCCESS ? boost::system::error_code{}
                                       : kernel::make_error(kernel::kernel_error::unexpected_value);
    };
    merge_group_by_reply(reply, shape, context.environment.columns, workspace.groups, resolve);
    return resolved;
}

// The state's entries grouped by owning node and sent; the policy merges what the nodes answer.
mvl_error_t dispatch_table_batch(api::handle& h, client::request_state& state, select_batch_policy& policy) {
    if (const boost::system::error_code ec = client::group_entries_by_node(state))
        return api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
    if (const boost::system::error_code ec = client::dispatch_batch(h, state, policy))
        return api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
    return MVL_SUCCESS;
}

template <class Merge>
mvl_error_t send_table_batch(api::handle& h, client::request_state& state, select_batch_policy& policy,
                             std::mutex& reply_lock, statement_environment& environment, Merge&& merge) {
    if (const mvl_error_t status = dispatch_table_batch(h, state, policy); status != MVL_SUCCESS)
        return status;
    const std::lock_guard lock(reply_lock);
    const mvl_error_t status = merge();
    if (status == MVL_SUCCESS) environment.extracted_values += static_cast<std::uint32_t>(policy.rows.load());
    return status;
}

void fail_job(phase_state& phase, std::string message, mvl_error_t status) {
    {
        const std::lock_guard lock(phase.reply_lock);
        phase.context->environment.messages.push_back(std::move(message));
    }
    phase.status.exchange(status);
}

// The table's fetch laid on the ring as the handle's view stands (walked afresh when it is not a
// closed chain); a failure adds the message that names the table.
mvl_error_t prepare_fetch(phase_state& phase, const from_table& from, client::request_state& state,
                          const table_select_request& request) {
    mvl_error_t status = client::take_ring_snapshot(phase.context->handle, state);
    if (status == MVL_SUCCESS)
        status =
            broadcast_statement_request(state, statement_ids::select_fetch, table_select_payload(request));
    if (status != MVL_SUCCESS)
        fail_job(phase, fmt::format("Could not prepare batch to select from table '{}'.", from.name), status);
    return status;
}

// One plain fetch per range, then the table's aggregated columns with a row per range, resolved
// aside so that a code the symbol table lacks leaves the result columns as they were.
void fetch_range_aggregations(phase_state& phase, const from_table& from, table_select_request& request) {
    select_send_context& context = *phase.context;
    const select_plan& plan = context.plan;
    const std::vector<time::interval>& ranges = plan.request.time_ranges;
    range_states states(ranges.size());
    std::uint64_t rows = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        request.time_ranges = {ranges[i]};
        client::request_state state(plan.token.copy(), {});
        if (prepare_fetch(phase, from, state, request) != MVL_SUCCESS) return;
        select_batch_policy policy;
        select_merge_state reply;
        use_select_merges(policy, reply);
        mvl_error_t status = dispatch_table_batch(context.handle, state, policy);
        if (status == MVL_SUCCESS)
            if (const boost::system::error_code ec = take_range_states(states, i, reply))
                status = api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
        if (status != MVL_SUCCESS) return static_cast<void>(phase.status.exchange(status));
        rows += policy.rows.load();
    }
    const std::lock_guard lock(phase.reply_lock);
    statement_environment& environment = context.environment;
    column_request_table filled;
    fill_range_columns(states, request.columns, environment.columns, filled);
    const mvl_error_t resolved =
        resolve_symbol_columns(context.handle, filled, plan.tables, environment.messages);
    if (resolved != MVL_SUCCESS) return static_cast<void>(phase.status.exchange(resolved));
    for (auto it = filled.begin(); it != filled.end(); ++it)
        environment.columns.insert_or_assign(it->first, std::move(it.value()));
    environment.extracted_values += static_cast<std::uint32_t>(rows);
}

void fetch_entries(phase_state& phase, const from_table& from) {
    select_send_context& context = *phase.context;
    const select_plan& plan = context.plan;
    const table_info* info = find_table_info(plan.tables, from.name);
    if (info == nullptr)
        return fail_job(phase, fmt::format("Missing information about table '{}'", from.name),
                        MVL_E_ALIAS_NOT_FOUND);
    table_select_request request;
    make_table_select_request(request, from.name, *info, plan.request, phase.group_on_nodes, nullptr,
                              phase.condition_parts ? phase.condition_parts->bytes_for(*info) : std::nullopt);
    if (phase.per_range) return fetch_range_aggregations(phase, from, request);
    const std::vector<column_request_key> hidden =
        phase.group_on_nodes ? add_group_counts(request.columns, *info) : std::vector<column_request_key>{};
    client::request_state state(plan.token.copy(), {});
    if (prepare_fetch(phase, from, state, request) != MVL_SUCCESS) return;
    mvl_error_t status = MVL_SUCCESS;
    if (phase.group_on_nodes) {
        const group_by_column_set* group_columns =
            request.group_by_columns ? &*request.group_by_columns : nullptr;
        group_by_state reply(phase.merge_across ? 1 : 0, group_columns, &request.columns);
        status = send_select_group_by_batch(
            context.handle, state, phase.reply_lock, context.environment, reply,
            [&](group_by_state& r) { return phase.grouped.merge(r, phase.merge_across); }, hidden);
    } else {
        select_merge_state reply;
        status = send_select_batch(context.handle, state, plan.tables, phase.reply_lock, context.environment,
                                   reply);
    }
    if (status != MVL_SUCCESS) phase.status.exchange(status);
}

}  // namespace

bool groups_on_nodes(const select_plan& plan) noexcept {
    const time::duration& d = plan.request.group_by_duration;
    const bool groups = d.has_calendar_part() || d.has_clock_part() || group_by_column_count(plan) != 0;
    return groups && !plan.aggregate_locally;
}

mvl_error_t send_select_requests(select_send_context& context) {
    const select_plan& plan = context.plan;
    if (plan.request.time_ranges.empty()) return MVL_SUCCESS;
    if (mixes_plain_over_ranges(plan)) {
        // Both parts are fetched whatever the other's outcome; the later failure is returned.
        mvl_error_t status = MVL_SUCCESS;
        for (const bool plain : {true, false}) {
            const select_plan part = plan_part(plan, plain);
            select_send_context sent{context.handle, part, context.environment, context.grouped};
            if (const mvl_error_t s = send_select_requests(sent); s != MVL_SUCCESS) status = s;
        }
        return status;
    }
    phase_state phase;
    phase.context = &context;
    // A reference qualified with another table is none of a table's nodes' business (they would
    // read a column of theirs of that name, or none); a table the condition says nothing of sends
    // every row.
    std::optional<table_condition_parts> condition_parts;
    if (plan.request.condition) {
        std::vector<const table_info*> fetched;
        for (const from_table& table : plan.from)
            if (const table_info* info = find_table_info(plan.tables, table.name);
                info != nullptr && plan.request.tables.contains(table.name))
                fetched.push_back(info);
        condition_parts.emplace(*plan.request.condition, fetched, plan.table_finds);
        phase.condition_parts = &*condition_parts;
    }
    phase.group_on_nodes = groups_on_nodes(plan);
    // Rows per range stay per table, as the nodes' aggregation road fills them, and meet where
    // that road's columns meet.
    phase.per_range = aggregates_per_range(plan);
    phase.merge_across = phase.group_on_nodes && plan.from.size() >= 2 && !context.environment.group_by_table;
    // The cross-table accumulator is the extraction's own group table, so that the groups of all
    // tables are appended by the one transfer of accumulated groups.
    extraction_view view;
    view.time_ranges = plan.request.time_ranges;
    view.group_by_duration = plan.request.group_by_duration;
    if (const std::uint32_t columns = group_by_column_count(plan); columns != 0)
        view.group_by_columns[{}].resize(columns);
    for (const auto& [table, requests] : plan.columns_by_table)
        view.columns_by_table.emplace(table, requests);
    view.from_tables = plan.from.size();
    view.group_by_table = context.environment.group_by_table;
    view.entries = context.environment.selected;
    view.token = &plan.token;
    // Every table's requests with their output positions (the keys name their tables).
    table_column_requests planned;
    for (const auto& [table, requests] : plan.columns_by_table)
        for (const auto& [key, request] : requests) planned.insert_or_assign(key, request);
    // The own extraction fills a copy of the result columns, resolved before it replaces them:
    // a code a symbol table lacks leaves the result columns as they were.
    const bool own_extraction = !context.grouped.extract;
    column_request_table extracted;
    extraction_workspace workspace(context.handle, view,
                                   own_extraction ? extracted : context.environment.columns);
    phase.grouped = context.grouped;
    if (!phase.grouped.merge)
        phase.grouped.merge = [&context, &planned, &workspace](group_by_state& reply, bool) {
            return merge_table_groups(context, planned, workspace, reply);
        };
    if (!phase.grouped.extract)
        phase.grouped.extract = [&workspace] { return transfer_group_results(workspace); };
    // A table the statement reads no column of (a sub-select's outer table, one only its special
    // columns name) has nothing to fetch.
    std::vector<const from_table*> fetched;
    for (const from_table& table : plan.from)
        if (plan.request.tables.contains(table.name)) fetched.push_back(&table);
    run_statement_jobs(context.handle.query_threads(), fetched.size(), [&phase, &fetched](std::size_t i) {
        try {
            fetch_entries(phase, *fetched[i]);
        } catch (...) {
            const std::lock_guard lock(phase.failure_lock);
            if (!phase.failure) phase.failure = std::current_exception();
        }
    });
    if (phase.failure) std::rethrow_exception(phase.failure);
    if (const mvl_error_t s = phase.status.load(); s != MVL_SUCCESS) return s;
    if (!phase.merge_across) return MVL_SUCCESS;
    if (!own_extraction) {
        if (const mvl_error_t s = phase.grouped.extract(); s != MVL_SUCCESS) return s;
        return resolve_symbol_columns(context.handle, context.environment.columns, plan.tables,
                                      context.environment.messages);
    }
    column_request_table& columns = context.environment.columns;
    extracted.reserve(columns.size());
    for (const auto& [key, column] : columns)
        extracted.try_emplace(key, column ? std::make_shared<timestamped_column>(*column) : column);
    // Values a failing extraction appended stay, as the extraction's own failures leave them.
    const mvl_error_t s = phase.grouped.extract();
    if (s != MVL_SUCCESS) {
        columns.swap(extracted);
        return s;
    }
    const mvl_error_t resolved =
        resolve_symbol_columns(context.handle, extracted, plan.tables, context.environment.messages);
    if (resolved == MVL_SUCCESS) columns.swap(extracted);
    return resolved;
}

mvl_error_t send_select_batch(api::handle& h, client::request_state& state, const table_info_records& tables,
                              std::mutex& reply_lock, statement_environment& environment,
                              select_merge_state& reply) {
    select_batch_policy policy;
    use_select_merges(policy, reply);
    return send_table_batch(h, state, policy, reply_lock, environment,
                            [&] { return merge_select_reply(reply, h, environment, tables); });
}

mvl_error_t send_select_group_by_batch(api::handle& h, client::request_state& state, std::mutex& reply_lock,
                                       statement_environment& environment, group_by_state& reply,
                                       const std::function<mvl_error_t(group_by_state&)>& merge,
                                       std::span<const column_request_key> hidden) {
    select_batch_policy policy;
    use_group_by_merges(policy, reply);
    // The counts asked only for the groups they give hand them on as each node's entry merges.
    if (!hidden.empty())
        policy.merge = [&reply, hidden, merge_states = std::move(policy.merge)](node_results& entry) {
            if (const boost::system::error_code ec = merge_states(entry)) return ec;
            const std::lock_guard lock(reply.mutex);
            take_hidden_groups(reply, hidden);
            return boost::system::error_code{};
        };
    return send_table_batch(h, state, policy, reply_lock, environment, [&] { return merge(reply); });
}

}  // namespace mvl::query
