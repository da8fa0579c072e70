/*
 * Gives every column request of a SELECT a result column and fills it from the rows the
 * restriction phase selected. The phase first walks the requests on the calling thread, settling
 * those that need no fetch and building one record for each that does, then runs the records as
 * jobs. A job picks the points or the aggregation fetcher by request kind; under a GROUP BY
 * duration the aggregation fetcher reads raw rows and folds them locally. Jobs share the status
 * slot, the kept exception and the count of extracted values, and each writes its own result
 * column.
 */
#include "query/execution/plain_column_fetch.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "client/api/handle.h"
#include "client/requests/aggregation_families.h"
#include "client/requests/selected_points.h"
#include "query/execution/column_fills.h"
#include "query/execution/group_accumulator.h"
#include "query/execution/point_appends.h"
#include "query/execution/range_rows.h"
#include "query/execution/received_memory.h"
#include "query/execution/row_seeds.h"
#include "query/execution/statement_jobs.h"
#include "query/execution/text_states.h"
#include "runtime/names/entry_names.h"
#include "runtime/time/split_time_range.h"

namespace mvl::query {

namespace {

// The tracked points array of one read, given back when the read's work is done, whatever way
// it ends: the array stays tracked after a failing read too (a symbol read that could not name
// every code hands it out all the same).
template <class Point>
struct received_points {
    // Held by reference, so the handle must still exist when this guard is destroyed.
    api::handle& client;
    Point* points = nullptr;
    std::size_t count = 0;

    explicit received_points(api::handle& h) : client(h) {}
    // A copy would release the same array a second time.
    received_points(const received_points&) = delete;
    received_points& operator=(const received_points&) = delete;
    // A null pointer means the read handed out no array. The handle is checked as well, since the
    // release goes through the tracker it owns.
    ~received_points() {
        if (points != nullptr && api::is_valid_handle(&client)) client.objects().release(points);
    }
};

// The result column type of a read of schema type N: strings come back like symbols.
constexpr std::int32_t result_type_of(int n) noexcept {
    // Schema type 4 becomes 5 and the rest keep their number, so 2 stays 2. The result column
    // alone can no longer tell a string column from a symbol column.
    return n == 4 ? 5 : n;
}

// Numeric values go from the received chunks straight into the column, each chunk freed once
// copied: no points array between them.
template <int N>
mvl_error_t read_selected_numbers(const plain_fetch_work& work, const column_fetch_target& target,
                                  std::size_t& stored) {
    const client::range_table table{target.request.column.table, target.shard_size_ms};
    const client::range_column column{static_cast<client::column_type>(N), target.column.index};
    client::shard_records<typename client::range_chunk_of<N>::type> records;
    const mvl_error_t status = client::ts_get_selected<N>(work.client, work.view.context.token, table, column,
                                                          target.selection, records);
    // Leaving before the column is touched means a failed read adds neither a type nor rows to it.
    if (is_error(status)) return status;
    const std::size_t count = client::points_in(records);
    give_back_received_frames(count * 16);
    // A read without points keeps the column as it was, so a new one stays untyped. The status is
    // passed on because it may be something other than MVL_SUCCESS without being an error.
    if (count == 0) return status;
    timestamped_column& result = *target.result;
    result.set_kind_word(rows_from_nodes);
    result.set_type(result_type_of(N));
    append_records(records, result);
    // Set last, so on the error and empty paths the caller's count keeps its initial 0.
    stored = count;
    return status;
}

// The variant for types 1, 4 and 5, whose points arrive as one array owned by the handle's
// tracker. The guard is declared before the read and takes the pointer by reference, so it covers
// the array from the moment the read hands it out.
template <int N>
mvl_error_t read_selected(const plain_fetch_work& work, const column_fetch_target& target,
                          std::size_t& stored) {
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
    // The points must be appended before this function returns, because the guard releases the
    // array on the way out.
    append_points(std::span(received.points, received.count), result);
    stored = received.count;
    return status;
}

// The grouped columns of a table are stored under an identifier whose column part is empty. A
// table without an entry is not grouped by columns and counts as 0.
std::uint32_t grouped_column_count(const query_context& context, const std::string& table) {
    const auto found = context.group_by_columns.find(identifier(table, std::string()));
    return found == context.group_by_columns.end() ? 0 : static_cast<std::uint32_t>(found->second.size());
}

// A table the restriction kept no row of gives an aggregation the value of no row in every range,
// as the nodes answer a table's ranges without a row (count 0 beside nulls): over several ranges
// every range keeps its row. Grouped by a duration the buckets are not cut here.
void no_rows_selected(const query_context& context, const column_request_key& request,
                      timestamped_column& result) {
    // A plain request has no value to show for zero rows, so its column stays as the phase made
    // it.
    if (request.kind == column_request_key::default_kind || context.group_by_duration.has_calendar_part() ||
        context.group_by_duration.has_clock_part())
        return;
    // One default state per time range, because states and ranges are matched by position. With
    // three ranges a count gets three rows of 0; with a single range it gets one row, while a sum
    // gets none.
    const std::vector<aggregation_state> empty(context.time_ranges.size());
    const group_by_shape shape =
        shape_of(context.group_by_duration, grouped_column_count(context, request.column.table));
    aggregation_rows(result, static_cast<aggregation_type>(request.kind), context.time_ranges, empty, shape);
}

// The selected rows of the target's column appended to its result column; `stored` their number.
mvl_error_t read_selected_rows(const plain_fetch_work& work, const column_fetch_target& target,
                               std::size_t& stored) {
    // Turns the schema type known at run time into a template argument. An unknown type fails
    // before any request is sent and leaves `stored` unchanged.
    switch (target.column.type) {
        case 0:
            return read_selected_numbers<0>(work, target, stored);
        case 1:
            return read_selected<1>(work, target, stored);
        case 2:
            return read_selected_numbers<2>(work, target, stored);
        case 3:
            return read_selected_numbers<3>(work, target, stored);
        case 4:
            return read_selected<4>(work, target, stored);
        case 5:
            return read_selected<5>(work, target, stored);
        default:
            return MVL_E_INTERNAL_LOCAL;
    }
}

// Finds the selection made for exactly this range and returns a pointer into the caller's span,
// valid as long as that span's data. Null means the range has no selected rows, which is not an
// error.
const client::ranged_selection* selection_of(std::span<const client::ranged_selection> selection,
                                             const time::interval& range) {
    for (const client::ranged_selection& s : selection)
        if (s.range == range) return &s;
    return nullptr;
}

// A bucket bitmap selects rows of a whole shard, whatever GROUP BY buckets they fall in: under a
// GROUP BY duration the selected rows of each range are read with their times and every bucket
// the range is cut into folds its own rows.
mvl_error_t fold_selected_buckets(const plain_fetch_work& work, const column_fetch_target& target) {
    const query_context& context = work.view.context;
    const auto code = static_cast<aggregation_type>(target.request.kind);
    // Parallel lists over all ranges: states[i] belongs to buckets[i], so both must grow by the
    // same number of entries in every pass.
    std::vector<time::interval> buckets;
    std::vector<aggregation_state> states;
    for (const time::interval& range : context.time_ranges) {
        // With 10 s buckets the range [0, 25) gives [0, 10), [10, 20) and [20, 25).
        const std::vector<time::interval> pieces = split_time_range(range, context.group_by_duration);
        // A scratch column per range keeps the rows of one range apart from those of the next.
        // Without a selection it stays empty and every piece folds to the empty state.
        const std::shared_ptr<timestamped_column> rows = make_timestamped_column();
        if (const client::ranged_selection* selected = selection_of(target.selection, range)) {
            // The copy is narrowed to this one selection and redirected to the scratch column, so
            // raw rows don't end up in the real result column. An error returns before that column
            // is filled.
            column_fetch_target read = target;
            read.selection = std::span(selected, 1);
            read.result = rows;
            // The raw rows are an intermediate step, so their number is dropped; the environment
            // counts the values that fill() stores below.
            std::size_t ignored = 0;
            if (const mvl_error_t status = read_selected_rows(work, read, ignored); is_error(status))
                return status;
            // The fold merges in row order, so the rows must be in time order for results that
            // depend on it, such as first.
            rows->sort_by_timestamp();
        }
        std::vector<aggregation_state> folded =
            fold_into_buckets(*rows, code, static_cast<std::int8_t>(target.column.type), pieces);
        buckets.insert(buckets.end(), pieces.begin(), pieces.end());
        states.insert(states.end(), std::make_move_iterator(folded.begin()),
                      std::make_move_iterator(folded.end()));
    }
    const group_by_shape shape =
        shape_of(context.group_by_duration, grouped_column_count(context, target.request.column.table));
    const std::uint32_t stored =
        fill(*target.result, code, buckets, states, static_cast<std::uint32_t>(buckets.size()), shape);
    work.environment.extracted_values.fetch_add(stored);
    return MVL_SUCCESS;
}

}  // namespace

// Starts each bucket at the empty state and merges every row into the one bucket that holds its
// time. The binary search needs the buckets sorted by begin and disjoint; the rows may come in any
// order as far as finding the bucket goes.
std::vector<aggregation_state> fold_into_buckets(const timestamped_column& rows, aggregation_type code,
                                                 std::int8_t column_type,
                                                 std::span<const time::interval> buckets) {
    const merge_rule rule = accumulator_kind_of(code).value_or(merge_rule::unsupported);
    std::vector<aggregation_state> out(buckets.size());
    const std::size_t count = rows.size();
    for (std::size_t row = 0; row < count; ++row) {
        // The time list exists for every value type of the storage, so the visit reads it without
        // knowing which one is held. An empty column never gets here.
        const mvl::timespec& t =
            std::visit([row](const auto& r) -> const mvl::timespec& { return r.times[row]; }, rows.storage());
        // The last bucket that begins at or before t, if t falls before its end.
        const auto after =
            std::upper_bound(buckets.begin(), buckets.end(), t,
                             [](const mvl::timespec& x, const time::interval& b) { return x < b.begin; });
        // With buckets [0, 10), [10, 20), [20, 25) and [30, 40), time 12 stops at the bucket
        // beginning at 20 and belongs to the one before it. Time 25 stops at [30, 40), but the
        // bucket before it ends at 25, so the row is dropped. The comparison with begin() comes
        // first because there is no element before it.
        if (after == buckets.begin() || !(t < std::prev(after)->end)) continue;
        aggregation_state& state = out[static_cast<std::size_t>(std::prev(after) - buckets.begin())];
        // The seed is the state of this single row. The schema type is passed separately because
        // it decides whether byte values become text, which the type of the row column can't tell.
        state = merge_partial_states(rule, state, key_value_of_type(seed_row(code, rows, row), column_type));
    }
    return out;
}

mvl_error_t fetch_column_points(const plain_fetch_work& work, const column_fetch_target& target) {
    std::size_t stored = 0;
    const mvl_error_t status = read_selected_rows(work, target, stored);
    // No status check is needed: a failed read leaves `stored` at 0. The addition is atomic
    // because several jobs may finish at once.
    if (stored != 0) work.environment.extracted_values.fetch_add(static_cast<std::uint32_t>(stored));
    return status;
}

mvl_error_t fetch_column_aggregations(const plain_fetch_work& work, const column_fetch_target& target) {
    const query_context& context = work.view.context;
    // Whole-shard bitmaps can't separate the buckets of a duration, so that case leaves for the
    // local fold before any aggregation item is built.
    if (context.group_by_duration != time::duration{}) return fold_selected_buckets(work, target);
    const auto code = static_cast<aggregation_type>(target.request.kind);
    std::vector<client::range_aggregation> items;
    items.reserve(context.time_ranges.size());
    // The items follow the order of the time ranges, and the returned states are matched to the
    // ranges by that position further down.
    for (const time::interval& range : context.time_ranges) items.push_back({range, code});

    std::vector<client::bucket_selection> buckets;
    buckets.reserve(target.selection.size());
    // A range missing from the selection gets no entry here, yet it keeps its item above.
    for (const client::ranged_selection& selected : target.selection) {
        client::bucket_selection& b = buckets.emplace_back();
        b.range = selected.range;
        b.buckets.reserve(selected.bitmaps.size());
        for (const client::selected_shard_rows& rows : selected.bitmaps) {
            const std::optional<std::int64_t> number = kernel::bucket_number_of_name(
                {reinterpret_cast<const char*>(rows.shard.data()), rows.shard.size()});
            // The request needs the shard's bucket number, which is parsed from its name. A name
            // that doesn't parse fails the whole fetch before anything is sent.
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
    // Works on the states before they are turned into rows; a failure here leaves the result
    // column unfilled.
    if (const mvl_error_t s = show_text_states(work.client, target.column, outcome.states); MVL_FAILED(s))
        return s;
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
    // Success is not stored, since a job that succeeds late would otherwise wipe out an earlier
    // failure.
    if (status != MVL_SUCCESS) task.status->exchange(status);
}

mvl_error_t fetch_plain_columns(api::handle& client, const select_execution_view& view,
                                statement_environment& environment) {
    // The temporary fetchers live until this full expression ends, which covers the whole phase,
    // so the task records can point at them.
    return fetch_plain_columns(client, view, environment, ring_column_fetchers());
}

mvl_error_t fetch_plain_columns(api::handle& client, const select_execution_view& view,
                                statement_environment& environment, const column_fetchers& fetchers) {
    const query_context& context = view.context;
    std::size_t requests = 0;
    for (const auto& [table, columns] : context.columns_by_table) requests += columns.size();
    environment.columns.reserve(environment.columns.size() + requests);

    // The records hold pointers to this object, the status and the fetchers, so every job must
    // have ended before this frame is left.
    const plain_fetch_work work{client, view, environment};
    std::atomic<mvl_error_t> status{MVL_SUCCESS};
    std::mutex thrown_lock;
    std::exception_ptr thrown;
    std::vector<column_fetch_task_record> tasks;
    tasks.reserve(requests);
    const bool by_duration = context.group_by_duration != time::duration{};
    for (const auto& [table, columns] : context.columns_by_table) {
        const table_info* info = find_table_info(context.table_infos, table.name);
        const auto selected = environment.row_selections.find(table.name);
        bool reported = false;
        for (const auto& [request, planned] : columns) {
            // A column already present under this request is kept and the fetch adds to it; a
            // missing or null one is created.
            auto [slot, inserted] = environment.columns.try_emplace(request, nullptr);
            if (inserted || slot->second == nullptr) slot.value() = make_timestamped_column();
            const bool has_selection = selected != environment.row_selections.end();
            // Under a GROUP BY duration an aggregation still has every bucket where the condition
            // kept no row of its table: each at its empty state, without a request.
            const bool empty_buckets =
                !has_selection && by_duration && request.kind != column_request_key::default_kind;
            if (!has_selection && !empty_buckets) {
                no_rows_selected(context, request, *slot->second);
                continue;
            }
            if (info == nullptr) {
                // An aggregation under a duration with no selected rows is skipped silently when
                // the table is unknown. The message and the error are for tables that do have a
                // selection.
                if (!has_selection) continue;
                if (!reported)
                    environment.messages.push_back(
                        fmt::format("Missing information about table '{}'", table.name));
                reported = true;
                // Stored before any job runs, so a job that fails later replaces this status.
                status.exchange(MVL_E_ALIAS_NOT_FOUND);
                continue;
            }
            // The selection is a view into the environment's row selections, which must not change
            // until the jobs are done. The result column is shared, so adding further entries to
            // the column map can't take it away from the record.
            tasks.push_back({&work,
                             &fetchers,
                             &status,
                             {request, planned.column, info->shard_size,
                              has_selection ? std::span<const client::ranged_selection>(selected->second)
                                            : std::span<const client::ranged_selection>(),
                              slot->second}});
        }
    }
    run_statement_jobs(client.query_threads(), tasks.size(), [&tasks, &thrown_lock, &thrown](std::size_t i) {
        // Catching inside the job lets the remaining jobs run. The first exception caught is kept
        // and later ones are dropped.
        try {
            column_fetch_task(tasks[i]);
        } catch (...) {
            const std::lock_guard lock(thrown_lock);
            if (!thrown) thrown = std::current_exception();
        }
    });
    // An exception takes precedence over any status the jobs stored.
    if (thrown) std::rethrow_exception(thrown);
    return status.load();
}

}  // namespace mvl::query
