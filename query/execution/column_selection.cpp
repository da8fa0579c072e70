/*
 * Fetches the rows of one requested column and puts them into a result column, either from the
 * nodes or from the context's "$none" rows. select_column_task() wraps a request for parallel use
 * and turns its outcome into the shared status or failure slot. Plain values go through
 * select_column_values(), which picks a typed read by the schema type and, for a suitable ORDER BY
 * with a LIMIT, keeps only the first rows of that order. The slope functions take the points of a
 * first column, fetch the second and write the fitted slope as one row. Results are built locally
 * and moved into the output, and tasks share the count of extracted values, which is therefore
 * atomic.
 */
#include "query/execution/column_selection.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "client/api/handle.h"
#include "client/requests/column_hand_back.h"
#include "query/execution/column_appends.h"
#include "query/execution/column_fills.h"
#include "query/execution/joined_selection.h"
#include "query/execution/least_squares.h"
#include "query/execution/point_appends.h"
#include "query/execution/received_memory.h"
#include "query/execution/row_limit.h"
#include "query/runner/tables_info_fetch.h"
#include "runtime/log/log.h"

namespace mvl::query {

// Points belong to the client handle that allocated them, so they can be released only while it is
// valid. With no points kept, or a handle already closed, nothing is done.
tracked_points::~tracked_points() {
    if (points_ != nullptr && api::is_valid_handle(&handle_)) handle_.objects().release(points_);
}

namespace {

// Both parts at the lowest int64 mark a time that is absent, used for rows that belong to no
// moment, such as a slope over whole ranges.
constexpr mvl::timespec null_time{std::numeric_limits<std::int64_t>::min(),
                                  std::numeric_limits<std::int64_t>::min()};

// Packs each ORDER BY key as its position and direction, in key order, so the first pair is the
// leading key. Without ORDER BY the list is empty.
std::vector<client::range_pair> order_pairs(const query_context& context) {
    std::vector<client::range_pair> pairs;
    pairs.reserve(context.order_by_columns.size());
    for (const order_by_column& o : context.order_by_columns)
        pairs.push_back({static_cast<std::int64_t>(o.position), static_cast<std::uint8_t>(o.order)});
    return pairs;
}

// How many of a column's rows a statement needs, and in which order, when they are the first
// rows of an ORDER BY on the column's own values: the statement's rows are this one column's
// rows as they are (a single plain request, no WHERE, no join, nothing that drops, merges or
// folds rows), every selected item is the column or the bare time, and the one key is the
// column. Then the rows past the first OFFSET + LIMIT of that order never reach the result.
struct first_rows_need {
    std::uint64_t count = 0;
    bool descending = false;
};

// An identifier without a table matches on the column name alone. That is enough for the caller,
// which has by then made sure that the statement reads a single table. The index test comes first
// because std::get would throw on any other expression.
bool names_column(const selected_entry& entry, const table_column_id& column) {
    if (entry.expression.index() != expression_index::identifier) return false;
    const identifier& id = std::get<identifier>(entry.expression);
    return id.column == column.column && (id.table.empty() || id.table == column.table);
}

bool is_bare_time(const selected_entry& entry) {
    return entry.expression.index() == expression_index::identifier &&
           std::get<identifier>(entry.expression).column == "$timestamp";
}

// Returns nothing whenever a row past the first ones could still matter, and the caller then reads
// the whole column. Each test below rules out one such way, so a new feature that drops, merges or
// reorders rows after the fetch needs a test here too.
std::optional<first_rows_need> first_rows_of_column(const selection_work& work,
                                                    const table_column_id& column) {
    const select_execution_view& view = work.view;
    const query_context& c = view.context;
    // Without a limit there is nothing to cut. A join, a lookback, a WHERE that is not settled as
    // true for every row, or later rework could each discard or change rows, so that the first N
    // fetched would no longer give the first N of the result.
    if (view.limit == 0 || c.order_by_columns.size() != 1 || view.join_kind != join_type::none ||
        view.lookback != time::duration{} || c.where_truth != 1 || rows_reworked_after_fetch(view))
        return std::nullopt;
    if (!c.order_by_group_sizes.empty() && c.order_by_group_sizes != std::vector<std::uint32_t>{1})
        return std::nullopt;
    // One table with one request of the default kind, and that request must be this very column. A
    // second request would have rows of its own to pair with, and cutting one side would break the
    // pairing.
    if (c.columns_by_table.size() != 1) return std::nullopt;
    const table_column_requests& requests = c.columns_by_table.begin()->second;
    if (requests.size() != 1 || requests.begin()->first.kind != column_request_key::default_kind ||
        !(requests.begin()->first.column == column))
        return std::nullopt;
    // The key's position counts the shown items only, as the result's rows have them.
    std::vector<const selected_entry*> shown;
    // Hidden items must pass the same tests as shown ones, but are left out of `shown`. An item
    // without a position cannot be placed, so it ends the shortcut.
    for (const selected_entry& entry : c.pending_expressions) {
        if (!names_column(entry, column) && !is_bare_time(entry)) return std::nullopt;
        if (!entry.position) return std::nullopt;
        if (!entry.hidden) shown.push_back(&entry);
    }
    // Sorting by position turns the key's position into an index. With shown items at 0 and 2 and
    // a hidden one at 1, key position 1 means the item at 2.
    std::sort(shown.begin(), shown.end(),
              [](const selected_entry* a, const selected_entry* b) { return *a->position < *b->position; });
    const order_by_column& key = c.order_by_columns.front();
    if (key.position >= shown.size() || !names_column(*shown[key.position], column)) return std::nullopt;
    const std::uint64_t all = std::numeric_limits<std::uint64_t>::max();
    // OFFSET 10 LIMIT 5 needs the first 15 rows. The offset is compared with the maximum less the
    // limit, so the sum cannot wrap; if it would, all rows are kept.
    return first_rows_need{view.offset > all - view.limit ? all : view.offset + view.limit,
                           key.order == ast::sort_order::desc};
}

// N is the schema type and fixes the wire format at compile time. Types 0, 2 and 3 are received
// raw and copied here, while the rest are put into the column by the client call. `received` is
// set only once a reply has come in for the first group, so it means nothing after an error.
template <int N>
mvl_error_t read_typed_column(selection_work& work, const table_info& table, const column_info& description,
                              std::span<const time::interval> ranges, std::uint64_t row_limit,
                              std::optional<first_rows_need> first_rows, timestamped_column& local,
                              std::size_t& received) {
    const query_context& context = work.view.context;
    const client::range_table where{table.name, table.shard_size};
    const client::range_column what{static_cast<client::column_type>(description.type), description.index};
    const std::vector<client::range_pair> pairs = order_pairs(context);
    // A column without a symbol table passes an empty view.
    const std::string_view symbols =
        description.symbol_table ? *description.symbol_table : std::string_view{};
    if constexpr (N == 0 || N == 2 || N == 3) {
        storage_kind kind{};
        storage_of_type(N, kind);
        if (first_rows) {
            // The first rows picked from the received frames: no chunk decoded for the others.
            client::frame_shards<typename client::range_value_of<N>::type> frames;
            if (const mvl_error_t s = client::send_ts_get_ranges<N>(work.client, context.token, where, &what,
                                                                    ranges, row_limit, pairs, frames);
                s != MVL_SUCCESS)
                return s;
            // Counts everything received, before the choice: with 1000 points received and 15
            // needed, this is 1000 although the column ends up with 15 rows.
            received = client::points_in(frames);
            local.reset_storage(kind);
            take_first_records(frames, local, first_rows->count, first_rows->descending);
            give_back_received_frames(received * 16);
            return MVL_SUCCESS;
        }
        // Numbers go from the received chunks into the column, each chunk freed once copied.
        client::shard_records<typename client::range_chunk_of<N>::type> records;
        if (const mvl_error_t s = client::send_ts_get_ranges<N>(work.client, context.token, where, &what,
                                                                ranges, row_limit, pairs, records);
            s != MVL_SUCCESS)
            return s;
        // Has to be counted before take_records(), which frees the chunks as it goes.
        received = client::points_in(records);
        give_back_received_frames(received * 16);
        local.reset_storage(kind);
        take_records(records, local);
        return MVL_SUCCESS;
    } else {
        // `first_rows` has no effect on these types: all rows land in the column, so its size is
        // also the number received.
        const mvl_error_t s = client::ts_get_ranges_into_column<N>(work.client, context.token, where, &what,
                                                                   ranges, row_limit, pairs, symbols, local);
        received = local.size();
        return s;
    }
}

// `received`: the rows the nodes sent, which the column may hold fewer of.
mvl_error_t read_column(selection_work& work, const table_info& table, const column_info& description,
                        std::span<const time::interval> ranges, std::uint64_t row_limit,
                        std::optional<first_rows_need> first_rows, timestamped_column& local,
                        std::size_t& received) {
    // Turns the type known at run time into the template argument. A type outside 0 to 5 is an
    // internal error, since no reader exists for it.
    switch (description.type) {
        case 0:
            return read_typed_column<0>(work, table, description, ranges, row_limit, first_rows, local,
                                        received);
        case 1:
            return read_typed_column<1>(work, table, description, ranges, row_limit, first_rows, local,
                                        received);
        case 2:
            return read_typed_column<2>(work, table, description, ranges, row_limit, first_rows, local,
                                        received);
        case 3:
            return read_typed_column<3>(work, table, description, ranges, row_limit, first_rows, local,
                                        received);
        case 4:
            return read_typed_column<4>(work, table, description, ranges, row_limit, first_rows, local,
                                        received);
        case 5:
            return read_typed_column<5>(work, table, description, ranges, row_limit, first_rows, local,
                                        received);
        default:
            return MVL_E_INTERNAL_LOCAL;
    }
}

// The "$none" rows of a column, by exact name among the laid-out columns (sorted by name).
const entry_column* none_column(const entry_rows& rows, std::string_view name) {
    // The search relies on the columns being sorted by name. lower_bound gives the first name not
    // less than the wanted one, so equality is still to be checked.
    const auto it = std::lower_bound(rows.columns.begin(), rows.columns.end(), name,
                                     [](const entry_column& c, std::string_view n) { return c.name < n; });
    return it != rows.columns.end() && it->name == name ? &*it : nullptr;
}

// These rows have no times of their own, so every value is appended at the one read time.
void append_none_values(timestamped_column& local, const entry_rows& rows, const entry_column& column,
                        std::int32_t type) {
    std::visit(
        [&](const auto& values) {
            using V = typename std::decay_t<decltype(values)>::value_type;
            // A blob view is a pair of begin and end pointers, so its length is their difference.
            // `type` decides whether the bytes become a text or a blob.
            if constexpr (std::is_same_v<V, blob_view>) {
                for (const blob_view& b : values)
                    append_value(local, rows.read_time,
                                 typed_value::of_bytes(
                                     type, std::string_view(reinterpret_cast<const char*>(b.first),
                                                            static_cast<std::size_t>(b.second - b.first))));
            } else {
                append_values_at(local, rows.read_time, std::span<const V>(values));
            }
        },
        column.values);
}

}  // namespace

// Fills a local column and moves it to `output` at the end, so an error leaves `output` as it was.
mvl_error_t select_column_values(selection_work& work, timestamped_column& output,
                                 const table_column_id& column, const column_info& description,
                                 std::uint64_t row_limit) {
    const query_context& context = work.view.context;
    const std::int32_t type = result_type_of_schema_type(description.type);
    timestamped_column local(rows_from_nodes, type);
    std::size_t rows = 0;
    if (column.table == none_table_name) {
        const entry_column* found = none_column(context.none_rows, column.column);
        // An absent "$none" column is not an error: the call succeeds and `output` stays
        // untouched.
        if (found == nullptr) return MVL_SUCCESS;
        append_none_values(local, context.none_rows, *found, type);
        rows = local.size();
    } else {
        const table_info* table = find_table_info(context.table_infos, column.table);
        if (table == nullptr) {
            log::log(log::level::error, "in select column - could not find table info for {}", column.table);
            return MVL_E_INTERNAL_LOCAL;
        }
        // Widening works on a copy, because the context's ranges serve the other columns as well.
        // The vector is declared outside the branch since `ranges` may point into it until the
        // read is done.
        std::vector<time::interval> widened;
        std::span<const time::interval> ranges = context.time_ranges;
        if (work.view.lookback != time::duration{}) {
            widened = context.time_ranges;
            extend_intervals_back(widened, work.view.lookback);
            ranges = widened;
        }
        if (const mvl_error_t s = read_column(work, *table, description, ranges, row_limit,
                                              first_rows_of_column(work, column), local, rows);
            s != MVL_SUCCESS)
            return s;
        // The hand-back chooses the storage by the values' kind; the type stays the result type.
        local.set_type(type);
    }
    local.set_kind_word(rows_from_nodes);
    output = std::move(local);
    // Adds the rows received, not those kept, so the first-rows shortcut does not lower the count.
    // Relaxed order is enough for a plain counter that guards no other data.
    work.environment.extracted_values.fetch_add(static_cast<std::uint32_t>(rows), std::memory_order_relaxed);
    return MVL_SUCCESS;
}

namespace {

// Puts a null row at the null time into `output` first, so each early return below leaves a valid
// one-row answer; only a successful fit replaces it.
template <class X, class Y>
void fit_slope(std::span<const X> x, std::span<const Y> y, std::uint8_t kind, timestamped_column& output) {
    timestamped_column unknown(aggregated_rows, 0);
    unknown.append(null_time, null_double);
    unknown.set_aggregation(static_cast<aggregation_type>(kind));
    output = std::move(unknown);
    // One point or none determines no line, so the slope stays null.
    if (x.size() <= 1) return;
    double slope = 0;
    try {
        // A domain error from the fit counts as an unknown slope, not a failed statement. Other
        // exceptions pass on to the caller.
        slope = least_squares_fit<X, Y>(x, y).slope;
    } catch (const std::domain_error&) {
        return;
    }
    timestamped_column fitted(aggregated_rows, 0);
    fitted.append(null_time, slope);
    output = std::move(fitted);
}

// Fetches the second column over the same intervals as the work and fits it against the first
// column's points, which stay the caller's.
template <int N, class X>
mvl_error_t second_column_stage(const slope_stage& stage, slope_first_points<X> first,
                                timestamped_column& output) {
    selection_work& work = stage.work;
    const query_context& context = work.view.context;
    const table_info* table = find_table_info(context.table_infos, stage.request.column.table);
    if (table == nullptr) return MVL_E_INTERNAL_LOCAL;
    using point = std::conditional_t<N == 0, client::double_point, client::int64_point>;
    point* points = nullptr;
    std::size_t count = 0;
    // Declared before the fetch so that the points are released on every way out, including an
    // exception from the fit.
    tracked_points release(work.client);
    const client::range_table where{table->name, table->shard_size};
    const client::range_column what{static_cast<client::column_type>(stage.second_description.type),
                                    stage.second_description.index};
    const mvl_error_t s = client::ts_get_ranges_into_points<N>(work.client, context.token, where, &what,
                                                               work.intervals, 0, {}, points, count);
    // Comes before the status check, so points allocated by a fetch that then failed are released
    // as well.
    release.keep(points);
    if (s != MVL_SUCCESS) return s;
    // Counts both columns at once: 100 first points and 90 second ones add 190. If the second
    // fetch fails, this stage adds neither.
    work.environment.extracted_values.fetch_add(static_cast<std::uint32_t>(first.count + count),
                                                std::memory_order_relaxed);
    // The spans only borrow the points. That is enough, as `output` receives the slope alone and
    // the release follows on return.
    fit_slope<X, point>(std::span<const X>(first.points, first.count), std::span<const point>(points, count),
                        stage.request.kind, output);
    return MVL_SUCCESS;
}

// The first column's type is already fixed by X, so this settles the second: with types 0 and 2 on
// either side, four pairings are possible. Any other type cannot be fitted and is reported as
// incompatible.
template <class X>
mvl_error_t second_column_by_type(const slope_stage& stage, slope_first_points<X> first,
                                  timestamped_column& output) {
    switch (stage.second_description.type) {
        case 0:
            return second_column_stage<0>(stage, first, output);
        case 2:
            return second_column_stage<2>(stage, first, output);
        default:
            return MVL_E_INCOMPATIBLE_TYPE;
    }
}

}  // namespace

// One overload per point type of the first column; both lead to the same template, which stays
// private to this code.
mvl_error_t select_slope_second_column(const slope_stage& stage,
                                       slope_first_points<client::double_point> first,
                                       timestamped_column& output) {
    return second_column_by_type(stage, first, output);
}

mvl_error_t select_slope_second_column(const slope_stage& stage,
                                       slope_first_points<client::int64_point> first,
                                       timestamped_column& output) {
    return second_column_by_type(stage, first, output);
}

namespace {

// A column without a table is shown by its bare name, so the log line has no leading dot.
std::string task_column_text(const table_column_id& column) {
    return column.table.empty() ? column.column : fmt::format("{}.{}", column.table, column.column);
}

}  // namespace

// Runs one column request and lets no exception from it escape. Exceptions and error statuses are
// reported through the shared slots, so whoever waits for the tasks must check both.
void select_column_task(const selection_task& task) {
    mvl_error_t status = MVL_SUCCESS;
    try {
        status = select_column(task.work, *task.result, task.request, task.description, *task.row_limit,
                               &task.slots->messages_lock);
    } catch (...) {
        // Several tasks can fail at once. Under the lock the first exception is kept and later
        // ones are dropped.
        const std::lock_guard lock(task.slots->failure_lock);
        if (!task.slots->failure) task.slots->failure = std::current_exception();
        return;
    }
    if (status == MVL_SUCCESS) return;
    log::log(log::level::warning, "selecting column {} failed: {}", task_column_text(task.request.column),
             static_cast<std::uint32_t>(status));
    // Reached only with an error, so a task that succeeds never wipes out another's failure. Among
    // several failing tasks, the last to get here leaves its status.
    task.slots->status.exchange(status);
}

}  // namespace mvl::query
