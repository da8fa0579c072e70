#include "query/execution/plain_column_fetch.h"

#include <fmt/format.h>

#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "client/api/handle.h"
#include "client/requests/aggregation_families.h"
#include "client/requests/selected_points.h"
#include "query/execution/column_fills.h"
#include "query/execution/point_appends.h"
#include "query/execution/range_rows.h"
#include "query/execution/received_memory.h"
#include "query/execution/statement_jobs.h"
#include "runtime/names/entry_names.h"

namespace mvl::query {

namespace {

// The tracked points array of one read, given back when the read's work is done, whatever way
// it ends: the array stays tracked after a failing read too (a symbol read that could not name
// every code hands it out all the same).
template <class Point>
struct received_points {
    api::handle& client;
    Point* points = nullptr;
    std::size_t count = 0;

    explicit received_points(api::handle& h) : client(h) {}
    received_points(const received_points&) = delete;
    received_points& operator=(const received_points&) = delete;
    ~received_points() {
        if (points != nullptr && api::is_valid_handle(&client)) client.objects().release(points);
    }
};

// The result column type of a read of schema type N: strings come back like symbols.
constexpr std::int32_t result_type_of(int n) noexcept {
    return n == 4 ? 5 : n;
}

// Numeric values go from the received chunks straight into the column, each chunk freed once
// copied: no points array between them.
template <int N>
mvl_error_t read_selected_numbers(const plain_fetch_work& work, const column_fetch_target& target) {
    const client::range_table table{target.request.column.table, target.shard_size_ms};
    const client::range_column column{static_cast<client::column_type>(N), target.column.index};
    client::shard_records<typename client::range_chunk_of<N>::type> records;
    const mvl_error_t status = client::ts_get_selected<N>(work.client, work.view.context.token, table, column,
                                                          target.selection, records);
    if (is_error(status)) return status;
    const std::size_t count = client::points_in(records);
    give_back_received_frames(count * 16);
    if (count == 0) return status;
    timestamped_column& result = *target.result;
    result.set_kind_word(rows_from_nodes);
    result.set_type(result_type_of(N));
    append_records(records, result);
    work.environment.extracted_values.fetch_add(static_cast<std::uint32_t>(count));
    return status;
}

template <int N>
mvl_error_t read_selected(const plain_fetch_work& work, const column_fetch_target& target) {
    const client::range_table table{target.request.column.table, target.shard_size_ms};
    const client::range_column column{static_cast<client::column_type>(N), target.column.index};
    received_points<typename client::point_of<N>::type> received(work.client);
    const std::string_view symbols =
        target.column.symbol_table ? std::string_view(*target.column.symbol_table) : std::string_view();
    const mvl_error_t status =
        client::ts_get_selected_points<N>(work.client, work.view.context.token, table, column,
                                          target.selection, received.points, received.count, symbols);
    if (is_error(status)) return status;
    if (received.count == 0 || received.points == nullptr) return status;
    timestamped_column& result = *target.result;
    result.set_kind_word(rows_from_nodes);
    result.set_type(result_type_of(N));
    append_points(std::span(received.points, received.count), result);
    work.environment.extracted_values.fetch_add(static_cast<std::uint32_t>(received.count));
    return status;
}

std::uint32_t grouped_column_count(const query_context& context, const std::string& table) {
    const auto found = context.group_by_columns.find(identifier(table, std::string()));
    return found == context.group_by_columns.end() ? 0 : static_cast<std::uint32_t>(found->second.size());
}

// A table the restriction kept no row of gives an aggregation the value of no row in every range,
// as the nodes answer a table's ranges without a row (count 0 beside nulls): over several ranges
// every range keeps its row. Grouped by a duration the buckets are not cut here.
void no_rows_selected(const query_context& context, const column_request_key& request,
                      timestamped_column& result) {
    if (request.kind == column_request_key::default_kind || context.group_by_duration.has_calendar_part() ||
        context.group_by_duration.has_clock_part())
        return;
    const std::vector<aggregation_state> empty(context.time_ranges.size());
    const group_by_shape shape =
        shape_of(context.group_by_duration, grouped_column_count(context, request.column.table));
    aggregation_rows(result, static_cast<aggregation_type>(request.kind), context.time_ranges, empty, shape);
}

}  // namespace

mvl_error_t fetch_column_points(const plain_fetch_work& work, const column_fetch_target& target) {
    switch (target.column.type) {
        case 0:
            return read_selected_numbers<0>(work, target);
        case 1:
            return read_selected<1>(work, target);
        case 2:
            return read_selected_numbers<2>(work, target);
        case 3:
            return read_selected_numbers<3>(work, target);
        case 4:
            return read_selected<4>(work, target);
        case 5:
            return read_selected<5>(work, target);
        default:
            return MVL_E_INTERNAL_LOCAL;
    }
}

mvl_error_t fetch_column_aggregations(const plain_fetch_work& work, const column_fetch_target& target) {
    const query_context& context = work.view.context;
    const auto code = static_cast<aggregation_type>(target.request.kind);
    std::vector<client::range_aggregation> items;
    items.reserve(context.time_ranges.size());
    for (const time::interval& range : context.time_ranges) items.push_back({range, code});

    std::vector<client::bucket_selection> buckets;
    buckets.reserve(target.selection.size());
    for (const client::ranged_selection& selected : target.selection) {
        client::bucket_selection& b = buckets.emplace_back();
        b.range = selected.range;
        b.buckets.reserve(selected.bitmaps.size());
        for (const client::selected_shard_rows& rows : selected.bitmaps) {
            const std::optional<std::int64_t> number = kernel::bucket_number_of_name(
                {reinterpret_cast<const char*>(rows.shard.data()), rows.shard.size()});
            if (!number) return MVL_E_INTERNAL_LOCAL;
            b.buckets.push_back({rows, *number});
        }
    }

    const std::string& table = target.request.column.table;
    const client::bitmap_aggregation_column column{
        table, target.shard_size_ms, static_cast<std::uint8_t>(target.column.type), target.column.index};
    client::aggregate_outcome outcome =
        client::ts_apply_bitmap_and_aggregate(work.client, context.token, column, buckets, items);
    if (is_error(outcome.status)) return outcome.status;
    const group_by_shape shape = shape_of(context.group_by_duration, grouped_column_count(context, table));
    const std::uint32_t stored =
        aggregation_rows(*target.result, code, context.time_ranges, outcome.states, shape);
    work.environment.extracted_values.fetch_add(stored);
    return outcome.status;
}

column_fetchers ring_column_fetchers() {
    return {&fetch_column_points, &fetch_column_aggregations};
}

void column_fetch_task(const column_fetch_task_record& task) {
    const column_fetcher& fetch = task.target.request.kind == column_request_key::default_kind
                                      ? task.fetchers->points
                                      : task.fetchers->aggregations;
    const mvl_error_t status = fetch(*task.work, task.target);
    if (status != MVL_SUCCESS) task.status->exchange(status);
}

mvl_error_t fetch_plain_columns(api::handle& client, const select_execution_view& view,
                                statement_environment& environment) {
    return fetch_plain_columns(client, view, environment, ring_column_fetchers());
}

mvl_error_t fetch_plain_columns(api::handle& client, const select_execution_view& view,
                                statement_environment& environment, const column_fetchers& fetchers) {
    const query_context& context = view.context;
    std::size_t requests = 0;
    for (const auto& [table, columns] : context.columns_by_table) requests += columns.size();
    environment.columns.reserve(environment.columns.size() + requests);

    const plain_fetch_work work{client, view, environment};
    std::atomic<mvl_error_t> status{MVL_SUCCESS};
    std::mutex thrown_lock;
    std::exception_ptr thrown;
    std::vector<column_fetch_task_record> tasks;
    tasks.reserve(requests);
    for (const auto& [table, columns] : context.columns_by_table) {
        const table_info* info = find_table_info(context.table_infos, table.name);
        const auto selected = environment.row_selections.find(table.name);
        bool reported = false;
        for (const auto& [request, planned] : columns) {
            auto [slot, inserted] = environment.columns.try_emplace(request, nullptr);
            if (inserted || slot->second == nullptr) slot.value() = make_timestamped_column();
            if (selected == environment.row_selections.end()) {
                no_rows_selected(context, request, *slot->second);
                continue;
            }
            if (info == nullptr) {
                if (!reported)
                    environment.messages.push_back(
                        fmt::format("Missing information about table '{}'", table.name));
                reported = true;
                status.exchange(MVL_E_ALIAS_NOT_FOUND);
                continue;
            }
            tasks.push_back({&work,
                             &fetchers,
                             &status,
                             {request, planned.column, info->shard_size, selected->second, slot->second}});
        }
    }
    run_statement_jobs(client.query_threads(), tasks.size(), [&tasks, &thrown_lock, &thrown](std::size_t i) {
        try {
            column_fetch_task(tasks[i]);
        } catch (...) {
            const std::lock_guard lock(thrown_lock);
            if (!thrown) thrown = std::current_exception();
        }
    });
    if (thrown) std::rethrow_exception(thrown);
    return status.load();
}

}  // namespace mvl::query
