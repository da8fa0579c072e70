/*
 * Reads the firehose of the source cluster and turns a window of it into numbered operations, with
 * the point copies sized by counting the source's points. get_firehose_operations lets
 * get_firehose_updates pull rows through the reader, then passes the batch on with the window
 * sources, whose split_points gives a point counter to split_ranges_by_size. Both ways of counting
 * go through count_column, which picks the typed client calls, to count_typed, which makes one
 * aggregate call for all ranges and, if bounds are wanted, up to two range reads. Column types and
 * shard sizes come from the environment's cache, so a changed table has to be forgotten there
 * first.
 */
#include "tools/replicate/cluster_firehose.h"

#include <fmt/format.h>

#include <limits>
#include <optional>

#include "runtime/log/log.h"
#include "tools/replicate/c_ranges.h"
#include "tools/replicate/firehose_queries.h"
#include "tools/replicate/replicate_errors.h"

namespace mvl::replicate {

namespace {

// These numbers go unchanged into the type field of the client's aggregation records, so they have
// to agree with the client library.
constexpr std::uint32_t aggregation_first = 0;
constexpr std::uint32_t aggregation_last = 1;
constexpr std::uint32_t aggregation_count = 8;

mvl::timespec from_c(const mvl_timespec_t& t) noexcept {
    return {t.tv_sec, t.tv_nsec};
}

// Gives an empty string for a cell of another type or without data, so callers cannot tell those
// from an empty text. The length comes from the cell, so zero bytes inside the content are kept.
std::string cell_text(const mvl_query_cell_t& cell) {
    if (cell.type != MVL_QUERY_CELL_STRING && cell.type != MVL_QUERY_CELL_BLOB) return {};
    if (cell.value.bytes.data == nullptr) return {};
    return {static_cast<const char*>(cell.value.bytes.data), cell.value.bytes.length};
}

// A cell that holds no timestamp gives a default time instead of an error.
mvl::timespec cell_time(const mvl_query_cell_t& cell) noexcept {
    return cell.type == MVL_QUERY_CELL_TIMESTAMP ? from_c(cell.value.timestamp) : mvl::timespec{};
}

// The aggregate call of each column type; blob contents of first and last go back at once.
template <class Aggregation>
using aggregate_call = mvl_error_t (*)(mvl_handle_t, const char*, const char*, Aggregation*, std::size_t);

// Collects the records of one aggregate call. Results are written into the same records, so the
// order of add() is the order in which the caller finds them.
template <class Aggregation>
struct aggregation_run {
    std::vector<Aggregation> records;
    void add(std::uint32_t type, const time_range& r) {
        Aggregation a{};
        a.type = type;
        a.range = to_c_range(r);
        records.push_back(a);
    }
};

// The call fills the records in place, and they are returned in the order given. Only counts and
// timestamps are of use afterwards, since any content is released here.
template <class Aggregation>
std::vector<Aggregation> run_aggregations(const api::cluster& source, const std::string& table,
                                          const std::string& column, aggregate_call<Aggregation> call,
                                          std::vector<Aggregation> records) {
    api::check_api_error(call(source.handle(), table.c_str(), column.c_str(), records.data(), records.size()),
                         "While aggregating from the cluster at {} in the column '{}.{}'", source.uri(),
                         table, column);
    // Only record types whose result has a content pointer compile this branch; for the others
    // there is nothing to release.
    if constexpr (requires(Aggregation a) { a.result.content; }) {
        for (Aggregation& a : records)
            if (a.result.content != nullptr) {
                mvl_release(source.handle(), a.result.content);
                // Cleared because the records are returned and the pointer no longer refers to
                // live memory.
                a.result.content = nullptr;
            }
    }
    return records;
}

template <class Point>
using get_ranges_call = mvl_error_t (*)(mvl_handle_t, const char*, const char*, const mvl_ts_range*,
                                        std::size_t, Point**, std::size_t*);

// The first and the last point that the column's read of [begin, end) returns, null values
// included; nothing for an empty range or one without points.
template <class Point>
std::optional<time_range> read_point_span(const api::cluster& source, const std::string& table,
                                          const std::string& column, get_ranges_call<Point> get,
                                          const time_range& range) {
    // Also spares the request when the first value lies exactly at the start of the range, where
    // nothing can precede it.
    if (!(range.begin < range.end)) return std::nullopt;
    const mvl_ts_range c_range = to_c_range(range);
    Point* points = nullptr;
    std::size_t n = 0;
    const mvl_error_t read = get(source.handle(), table.c_str(), column.c_str(), &c_range, 1, &points, &n);
    // Takes over the points before the error check, so that they are released even when the check
    // throws.
    const api::api_buffer held(points, source.handle(), n);
    api::check_api_error(read, "While retrieving points from the cluster at {} in the column '{}.{}'",
                         source.uri(), table, column);
    if (n == 0) return std::nullopt;
    // Both ends are times of actual points, so the end is inclusive here, unlike that of the
    // ranges read. The loop compares every point and does not rely on their order.
    time_range span{from_c(points[0].timestamp), from_c(points[0].timestamp)};
    for (std::size_t i = 1; i < n; ++i) {
        const mvl::timespec t = from_c(points[i].timestamp);
        if (t < span.begin) span.begin = t;
        if (span.end < t) span.end = t;
    }
    return span;
}

template <class Aggregation, class Point>
counted_bounds count_typed(const api::cluster& source, const std::string& table, const std::string& column,
                           aggregate_call<Aggregation> call, get_ranges_call<Point> get,
                           std::span<const time_range> ranges, bool with_bounds) {
    // The counts come first, one per range in the order given, then FIRST and LAST. With three
    // ranges, records 0 to 2 are counts, 3 is FIRST and 4 is LAST; the indexes below depend on
    // this layout.
    aggregation_run<Aggregation> run;
    for (const time_range& r : ranges) run.add(aggregation_count, r);
    if (with_bounds && !ranges.empty()) {
        // FIRST looks only at the first range and LAST only at the last one, so the bounds are
        // those of all points only if the ranges are in ascending order and both outer ones hold
        // points.
        run.add(aggregation_first, ranges.front());
        run.add(aggregation_last, ranges.back());
    }
    const std::vector<Aggregation> done =
        run_aggregations(source, table, column, call, std::move(run.records));
    counted_bounds out;
    out.counts.reserve(ranges.size());
    for (std::size_t i = 0; i < ranges.size(); ++i) out.counts.push_back(done[i].count);
    if (with_bounds && !ranges.empty()) {
        const Aggregation& first = done[ranges.size()];
        const Aggregation& last = done[ranges.size() + 1];
        // With a count of 0 there is no value and the result's timestamp means nothing, so the
        // bound stays unset.
        if (first.count != 0) out.first = from_c(first.result.timestamp);
        if (last.count != 0) out.last = from_c(last.result.timestamp);
        // FIRST and LAST skip null values: the points before the first value and after the last,
        // nothing but nulls and usually none, are read to find the bounds of every point.
        const time_range& front = ranges.front();
        const time_range& back = ranges.back();
        // Say the first range is [0, 100), with a null at 5 and the first value at 10. FIRST gives
        // 10, the read of [0, 10) finds the null, and the bound becomes 5. Without any value the
        // whole range is read, and if that is empty too the bound stays unset.
        if (const auto head =
                read_point_span(source, table, column, get, {front.begin, out.first.value_or(front.end)}))
            out.first = head->begin;
        // The start of a range is inclusive, so one nanosecond is added to keep the last value
        // itself out of the read. If there was no value, the read covers the whole last range.
        const mvl::timespec after_last = out.last ? mvl::timespec(*out.last).add_nanoseconds(1) : back.begin;
        if (const auto tail = read_point_span(source, table, column, get, {after_last, back.end}))
            out.last = tail->end;
    }
    return out;
}

// The one place where a column type is matched to its pair of client calls; a new type needs its
// case here.
counted_bounds count_column(const api::cluster& source, const std::string& table, const std::string& column,
                            std::int32_t type, std::span<const time_range> ranges, bool with_bounds) {
    switch (type) {
        case MVL_TS_COLUMN_DOUBLE:
            return count_typed(source, table, column, mvl_ts_double_aggregate, mvl_ts_double_get_ranges,
                               ranges, with_bounds);
        case MVL_TS_COLUMN_BLOB:
            return count_typed(source, table, column, mvl_ts_blob_aggregate, mvl_ts_blob_get_ranges, ranges,
                               with_bounds);
        case MVL_TS_COLUMN_INT64:
            return count_typed(source, table, column, mvl_ts_int64_aggregate, mvl_ts_int64_get_ranges, ranges,
                               with_bounds);
        case MVL_TS_COLUMN_TIMESTAMP:
            return count_typed(source, table, column, mvl_ts_timestamp_aggregate, mvl_ts_timestamp_get_ranges,
                               ranges, with_bounds);
        case MVL_TS_COLUMN_STRING:
        // Symbol columns are counted and read through the string calls.
        case MVL_TS_COLUMN_SYMBOL:
            return count_typed(source, table, column, mvl_ts_string_aggregate, mvl_ts_string_get_ranges,
                               ranges, with_bounds);
        default:
            // An unknown type is refused, because a count of 0 would pass for a column without
            // points.
            throw replicate_error(fmt::format("The column '{}.{}' has the type {}, which cannot be copied.",
                                              table, column, type));
    }
}

}  // namespace

// Runs the query for one format, with 6 or 7 columns, and copies the cells into rows that own
// their text, since the result goes at the end of the function.
firehose_rows cluster_firehose_reader::read_format(std::size_t column_count, const mvl::timespec& from,
                                                   const mvl::timespec& to,
                                                   std::optional<std::uint32_t> limit) {
    const api::query_table result = source_.query(firehose_query_text(column_count, table_, from, to, limit));
    std::vector<std::string> names;
    for (std::size_t i = 0; i < result.column_count(); ++i) names.emplace_back(result.column_name(i));
    std::vector<std::int32_t> first_types;
    // The types are taken from the first row, so for an empty result the list stays empty and only
    // the names can be checked.
    if (result.row_count() != 0)
        for (std::size_t i = 0; i < result.column_count(); ++i) first_types.push_back(result.row(0)[i].type);
    // Has to come before the loop, which reaches cells by fixed position.
    check_firehose_shape(names, first_types, column_count, table_);

    firehose_rows out;
    out.column_count = column_count;
    out.rows.reserve(result.row_count());
    for (std::size_t i = 0; i < result.row_count(); ++i) {
        const mvl_query_cell_t* cells = result.row(i);
        firehose_row& row = out.rows.emplace_back();
        row.timestamp = cell_time(cells[0]);
        // A message number of -1 marks a cell that is not an integer.
        row.message_id = cells[1].type == MVL_QUERY_CELL_INT64 ? cells[1].value.int64_value : -1;
        row.table = cell_text(cells[2]);
        row.column = cell_text(cells[3]);
        row.begin = cell_time(cells[4]);
        row.end = cell_time(cells[5]);
        // The shorter format has no seventh cell; there new_column stays empty.
        if (column_count > 6) row.new_column = cell_text(cells[6]);
    }
    return out;
}

// Asks for the seven-column format first and, on a client exception of whatever status, for the
// six-column one. An error that has nothing to do with the format is thus met again by the second
// query, and that one reaches the caller.
firehose_rows cluster_firehose_reader::read(const mvl::timespec& from, const mvl::timespec& to,
                                            std::optional<std::uint32_t> limit) {
    try {
        return read_format(7, from, to, limit);
    } catch (const api::exception& e) {
        mvl::log::log(mvl::log::level::debug, "Cannot use firehose query with format v2: {} (code: {})",
                      e.what(), static_cast<std::int32_t>(e.status()));
        mvl::log::log(mvl::log::level::info, "Retrying firehose query with format v1...");
    }
    return read_format(6, from, to, limit);
}

// Finds the time of the newest row by the LAST aggregate of message_id over the whole time line,
// without reading rows. An empty firehose throws, so a default time is never taken for a real one.
mvl::timespec last_firehose_timestamp(const api::cluster& source, const std::string& firehose_table) {
    mvl_ts_int64_aggregation last{};
    last.type = aggregation_last;
    last.range = to_c_range(whole_time_line);
    const std::string column = "message_id";
    api::check_api_error(
        mvl_ts_int64_aggregate(source.handle(), firehose_table.c_str(), column.c_str(), &last, 1),
        "While aggregating from the cluster at {} in the column '{}.{}'", source.uri(), firehose_table,
        column);
    if (last.count == 0) throw replicate_error("Got empty firehose");
    return from_c(last.result.timestamp);
}

std::vector<std::uint64_t> cluster_point_counter::count(std::span<const time_range> ranges) {
    // Without bounds the FIRST and LAST records and the range reads after them are left out.
    return count_column(source_, table_, column_, type_, ranges, false).counts;
}

counted_bounds cluster_point_counter::count_with_bounds(std::span<const time_range> ranges) {
    return count_column(source_, table_, column_, type_, ranges, true);
}

void cluster_window_sources::forget_table(const std::string& table) {
    // The next split_points then looks up the column type and shard size anew instead of using
    // those of the table's earlier state.
    env_.cache->remove(table);
}

// An empty optional means that the table is gone from the source, which is different from a list
// without ranges. Other client errors pass through.
std::optional<std::vector<std::vector<time_range>>> cluster_window_sources::split_points(
    const std::string& table, const std::string& column, std::span<const time_range> ranges) {
    try {
        range_sizing_parameters p;
        // The lookups stand inside the try block because a vanished table can show itself here as
        // well as in the counting.
        p.column_type = env_.cache->column_type(table, column);
        p.shard_size_ms = env_.cache->shard_size(table);
        // The most that this connection accepts in one answer, which is what the ranges are sized
        // against.
        p.buffer_size = env_.source.get_client_max_in_buf_size();
        cluster_point_counter counter(env_.source, table, column, p.column_type);
        return split_ranges_by_size(counter, ranges, p);
    } catch (const api::exception& e) {
        if (e.status() == MVL_E_ALIAS_NOT_FOUND) return std::nullopt;
        throw;
    }
}

firehose_operations get_firehose_operations(environment& env, const std::string& firehose_table,
                                            const mvl::timespec& from, const mvl::timespec& to,
                                            std::uint32_t batch_size, std::uint32_t first_index) {
    cluster_firehose_reader reader(env.source, firehose_table);
    // The whole window is read before any range is split, and the batch is then moved into the
    // operations, which are numbered with the help of first_index.
    firehose_batch batch = get_firehose_updates(reader, from, to, batch_size, firehose_table);
    cluster_window_sources sources(env);
    return make_firehose_operations(std::move(batch), sources, first_index);
}

}  // namespace mvl::replicate
