/*
 * Copies the rows of one time-series table into another in chunks that advance along the time
 * line, each read column by column, pinned into one batch table and pushed once. run_clone
 * compares the columns, builds the batch and a finder and hands both to copy_range, which asks the
 * finder for the next point, takes the chunk's end from chunk_end and fills the batch through the
 * layout of each column's type. Pinning raises the batch's pending count and a push that succeeds
 * clears it. The watch callbacks bracket each push, so that a stopped or failed run can say which
 * rows are left.
 */
#include "tools/clone/clone_run.h"

#include <fmt/format.h>

#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "client/wire/shard_rows.h"
#include "runtime/log/log.h"
#include "runtime/log/logger.h"
#include "runtime/time/timestamp_text.h"
#include "runtime/util/message_print.h"
#include "tools/common/stop_signals.h"

namespace mvl::clone {

namespace {

using mvl::log::level;
constexpr std::int64_t ns_per_second = 1'000'000'000;
// The span the query's four year digits can write: 0000-01-01 to 9999-12-31T23:59:59.999999999Z.
constexpr mvl::timespec first_writable{-62'167'219'200, 0};
// Used as an exclusive end, so a point on this very nanosecond is not asked for by query:
// query_finder leaves it to the range reads that follow.
constexpr mvl::timespec last_writable{253'402'300'799, 999'999'999};

// Needs nanoseconds within 0 to 999'999'999, also for negative seconds: -2.75 s is {-3,
// 250'000'000}. Only then may the seconds decide first.
bool before(const mvl::timespec& a, const mvl::timespec& b) noexcept {
    return a.seconds != b.seconds ? a.seconds < b.seconds : a.nanoseconds < b.nanoseconds;
}

// 128 bits because the default ends do not fit 64: 9'223'372'036'854'775 s is about 9.2e24 ns,
// while a signed 64-bit count stops near 9.2e18. Nanoseconds count forward, so {-1, 5} gives
// -999'999'995.
__int128 total_ns(const mvl::timespec& t) noexcept {
    return static_cast<__int128>(t.seconds) * ns_per_second + t.nanoseconds;
}

// The read, pin and value of one point layout.
template <class Point, class Value>
struct layout {
    using point_type = Point;
    // Hands back an array of points and its length through the last two arguments; the callers put
    // the array into an api_buffer.
    mvl_error_t (*read)(mvl_handle_t, const char*, const char*, const mvl_ts_range*, std::size_t, Point**,
                        std::size_t*);
    // Hands back two arrays, time offsets and values, which the caller fills after the call with
    // one entry for each point pinned.
    mvl_error_t (*pin)(mvl_ts_batch_handle_t, std::size_t, std::size_t, const mvl_timespec_t*, std::int64_t**,
                       Value**);
    // A plain function pointer: the lambdas below capture nothing, so they convert to it.
    Value (*value)(const Point&);
};

const layout<mvl_ts_double_point, double> double_layout{mvl_ts_double_get_ranges,
                                                        mvl_ts_batch_pin_double_column,
                                                        [](const mvl_ts_double_point& p) { return p.value; }};
const layout<mvl_ts_int64_point, std::int64_t> int64_layout{
    mvl_ts_int64_get_ranges, mvl_ts_batch_pin_int64_column,
    [](const mvl_ts_int64_point& p) { return p.value; }};
// The value here is a time stored in the column, apart from the point's own timestamp, which
// places it in a shard.
const layout<mvl_ts_timestamp_point, mvl_timespec_t> timestamp_layout{
    mvl_ts_timestamp_get_ranges, mvl_ts_batch_pin_timestamp_column,
    [](const mvl_ts_timestamp_point& p) { return p.value; }};
const layout<mvl_ts_blob_point, mvl_blob_t> blob_layout{mvl_ts_blob_get_ranges, mvl_ts_batch_pin_blob_column,
                                                        [](const mvl_ts_blob_point& p) {
                                                            // Only pointer and length are taken, not the bytes.
                                                            // The points read must therefore outlive the push.
                                                            return mvl_blob_t{p.content, p.content_length};
                                                        }};
const layout<mvl_ts_string_point, mvl_string_t> string_layout{
    mvl_ts_string_get_ranges, mvl_ts_batch_pin_string_column, [](const mvl_ts_string_point& p) {
        return mvl_string_t{p.content, p.content_length};
    }};

// Calls `f` with the layout of a column type (a symbol column is read as a string one); false for
// a type without one.
template <class F>
bool with_layout(mvl_ts_column_type_t type, F&& f) {
    // `f` has to accept every layout, each a different type, so callers pass a generic lambda that
    // is instantiated once for each. These cases and the range in check_copyable_types have to
    // cover the same types: copy_range relies on that check to throw when this returns false.
    switch (type) {
        case MVL_TS_COLUMN_DOUBLE:
            f(double_layout);
            return true;
        case MVL_TS_COLUMN_BLOB:
            f(blob_layout);
            return true;
        case MVL_TS_COLUMN_INT64:
            f(int64_layout);
            return true;
        case MVL_TS_COLUMN_TIMESTAMP:
            f(timestamp_layout);
            return true;
        case MVL_TS_COLUMN_STRING:
        case MVL_TS_COLUMN_SYMBOL:
            f(string_layout);
            return true;
        default:
            return false;
    }
}

// The earliest point of any column over [start, end), null values included, by the columns'
// range reads: for the parts of the time line the query cannot write.
std::optional<mvl::timespec> earliest_read_point(const api::cluster& cluster, const std::string& source,
                                                 const mvl_ts_column_t* columns, std::size_t count,
                                                 const mvl::timespec& start, const mvl::timespec& end) {
    const mvl_ts_range range{{start.seconds, start.nanoseconds}, {end.seconds, end.nanoseconds}};
    // Stays empty until some column yields a point, which is how a span without points is told
    // from one with a point at time zero.
    std::optional<mvl::timespec> earliest;
    for (std::size_t i = 0; i < count; ++i) {
        with_layout(columns[i].type, [&](const auto& l) {
            typename std::remove_reference_t<decltype(l)>::point_type* points = nullptr;
            std::size_t n = 0;
            const mvl_error_t status =
                l.read(cluster.handle(), source.c_str(), columns[i].name, &range, 1, &points, &n);
            // Takes the points before the status is checked, so they already have an owner if the
            // check throws.
            const api::api_buffer held(points, cluster.handle(), n);
            api::check_api_error(status,
                                 "While retrieving points from the cluster at {} in the column '{}.{}'",
                                 cluster.uri(), source, columns[i].name);
            // Looks at each point instead of taking the first, so the result does not depend on
            // the order in which a column's points arrive.
            for (std::size_t k = 0; k < n; ++k) {
                const mvl::timespec t{points[k].timestamp.tv_sec, points[k].timestamp.tv_nsec};
                if (!earliest || before(t, *earliest)) earliest = t;
            }
        });
    }
    return earliest;
}

// Reads column `index` over [start, end) and pins its points shard by shard. The points stay in
// `held` until after the push: pinned blobs and strings point into them.
template <class Point, class Value>
void copy_column_into_batch(const layout<Point, Value>& l, const api::cluster& cluster,
                            const std::string& source, const mvl_ts_column_t& column, std::size_t index,
                            api::batch_state& batch, std::int64_t shard_ms, const mvl::timespec& start,
                            const mvl::timespec& end, std::vector<api::api_buffer>& held) {
    const mvl_ts_range range{{start.seconds, start.nanoseconds}, {end.seconds, end.nanoseconds}};
    Point* points = nullptr;
    std::size_t count = 0;
    const mvl_error_t status =
        l.read(cluster.handle(), source.c_str(), column.name, &range, 1, &points, &count);
    // Owned before the check below can throw, and kept by the caller's vector rather than here,
    // since the pins made from these points outlive this call.
    held.emplace_back(points, cluster.handle(), count);
    api::check_api_error(status, "While retrieving points from the cluster at {} in the column '{}.{}'",
                         cluster.uri(), source, column.name);
    // Logged for an empty column too. With a count of 0 the loop below does not run and nothing is
    // pinned for this column.
    mvl::log::log(level::info, "Got {} points", count);
    std::size_t first = 0;
    // Each turn pins one run of neighbouring points that share a shard. With one-day shards,
    // points at noon and 20:00 of day 10 and at 01:00 of day 11 make two runs: first = 0, last =
    // 2, then first = 2, last = 3.
    while (first < count) {
        const auto shard_of = [&](const Point& p) {
            return query::shard_key(mvl::timespec{p.timestamp.tv_sec, p.timestamp.tv_nsec}, &shard_ms);
        };
        const std::int64_t shard = shard_of(points[first]).start_ms;
        // Starts one past `first`, so a run has at least one point and the outer loop moves on
        // each time.
        std::size_t last = first + 1;
        while (last < count && shard_of(points[last]).start_ms == shard) ++last;
        const std::size_t n = last - first;
        std::int64_t* offsets = nullptr;
        Value* values = nullptr;
        // `index` is the column's place in the list the batch table was made from, the source's
        // list, so the caller must pass positions of that same list.
        api::check_error(l.pin(batch.table(), index, n, &points[first].timestamp, &offsets, &values),
                         "While pinning column");
        // Counted only once the pin has succeeded. copy_range reads the sum over all columns to
        // decide whether there is anything to push.
        batch.pending += static_cast<std::int64_t>(n);
        for (std::size_t j = 0; j < n; ++j) {
            const Point& p = points[first + j];
            // The batch takes times relative to the shard of the run, not absolute ones. The
            // offset comes from the same shard_key call that split the runs, so the two cannot
            // disagree.
            offsets[j] = shard_of(p).offset_ns;
            values[j] = l.value(p);
        }
        first = last;
    }
}

}  // namespace

// Compares by position, not by name: the same columns in another order count as different, because
// the copy reads and pins a column by its index. Two empty lists are equal.
bool validate_columns(const mvl_ts_column_t* source, std::size_t source_count, const mvl_ts_column_t* dest,
                      std::size_t dest_count) {
    // Returns at once, since pairing by index would run past the end of the shorter list.
    if (source_count != dest_count) {
        mvl::log::log(level::error, "source column count ({}) differs from destination column count ({})",
                      source_count, dest_count);
        return false;
    }
    // A difference clears the flag without ending the loop, so one run logs each column that
    // differs, and both its name and its type if both do.
    bool same = true;
    for (std::size_t i = 0; i < source_count; ++i) {
        // As views the names are compared by their characters; comparing the raw pointers would
        // compare addresses.
        const std::string_view a = source[i].name, b = dest[i].name;
        if (a != b) {
            mvl::log::log(level::error, "source column name ({}) differs from destination column name ({})",
                          a, b);
            same = false;
        }
        if (source[i].type != dest[i].type) {
            mvl::log::log(level::error, "source column type ({}) differs from destination column type ({})",
                          static_cast<int>(source[i].type), static_cast<int>(dest[i].type));
            same = false;
        }
    }
    return same;
}

void check_copyable_types(const std::string& table, const mvl_ts_column_t* columns, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const int type = static_cast<int>(columns[i].type);
        // A range test, which relies on the type numbers running without a gap from double to
        // symbol.
        if (type < MVL_TS_COLUMN_DOUBLE || type > MVL_TS_COLUMN_SYMBOL)
            throw std::runtime_error(fmt::format("The column '{}.{}' has the type {}, which cannot be copied",
                                                 table, columns[i].name, type));
    }
}

// Nanoseconds are padded to nine digits, since a shorter fraction would name another time: 5 ns is
// .000000005, not .5. For times before 1970 the fraction still counts forward, so {-1, 5} ends in
// 23:59:59.000000005Z.
std::string format_query_time(const mvl::timespec& t) {
    std::string text = time::format_timestamp(t.seconds);
    text.pop_back();  // the Z, which follows the fraction
    return fmt::format("{}.{:09}Z", text, t.nanoseconds);
}

std::string chunk_query_text(const std::string& source, const mvl::timespec& start,
                             const mvl::timespec& end) {
    // The time is selected first because first_row_time reads cell 0 of the row. The quotes around
    // the table let a name hold a space.
    return fmt::format("SELECT $timestamp, FIRST(*) FROM \"{}\" IN RANGE({}, {});", source,
                       format_query_time(start), format_query_time(end));
}

std::string rows_query_text(const std::string& source, const mvl::timespec& start, const mvl::timespec& end) {
    // One row is enough: only its time is used, and the copy reads the values again by column.
    return fmt::format("SELECT $timestamp, * FROM \"{}\" IN RANGE({}, {}) LIMIT 1;", source,
                       format_query_time(start), format_query_time(end));
}

// The result is never past `end`, and equals it when the chunk reaches or passes it. From {10, 0}
// with 1000 ms and a count of 2 it is {12, 0}, or {11, 0} if the run ends there.
mvl::timespec chunk_end(const mvl::timespec& start, const mvl::timespec& end, std::int64_t shard_ms,
                        std::int64_t batch_count) noexcept {
    // In milliseconds first: shard size times count fits 128 bits, the nanoseconds may not.
    const __int128 remaining = total_ns(end) - total_ns(start);
    const __int128 length_ms = static_cast<__int128>(shard_ms) * batch_count;
    // The + 1 makes up for the division dropping part of a millisecond. With 1000.5 ms left, a
    // length of 1000 passes on and ends inside the range, while 1001 returns `end`. Lengths that
    // pass are bounded by what remains, so the multiplication below cannot overflow.
    if (remaining <= 0 || length_ms >= remaining / 1'000'000 + 1) return end;
    const __int128 total = total_ns(start) + length_ms * 1'000'000;
    __int128 seconds = total / ns_per_second;
    __int128 nanoseconds = total % ns_per_second;
    // Division rounds toward zero, which leaves a negative remainder before 1970. A total of -1.5
    // s gives -1 and -500'000'000; borrowing a second makes it {-2, 500'000'000}, the form
    // before() needs.
    if (nanoseconds < 0) {
        nanoseconds += ns_per_second;
        --seconds;
    }
    return {static_cast<std::int64_t>(seconds), static_cast<std::int64_t>(nanoseconds)};
}

namespace {

// The time of the first row of a query's result, or nothing when it has none.
std::optional<mvl::timespec> first_row_time(const api::cluster& cluster, const std::string& text,
                                            const mvl::timespec& otherwise) {
    const api::query_table result = cluster.query(text);
    if (result.row_count() == 0) return std::nullopt;
    const mvl_query_cell_t& first = result.row(0)[0];
    // A row whose first cell is not a time still has to lead somewhere: callers pass the start of
    // the span they asked about, which lies at or before anything in it, so the chunk starts early
    // rather than late.
    if (first.type != MVL_QUERY_CELL_TIMESTAMP) return otherwise;
    return mvl::timespec{first.value.timestamp.tv_sec, first.value.timestamp.tv_nsec};
}

// The earliest point of [start, end) within the span the query writes. FIRST skips null values,
// so the rows themselves are asked for, over one chunk's length first (which the copy reads
// anyway); past it FIRST finds the next value and the rows before it, which hold nothing but
// nulls, are asked for again.
std::optional<mvl::timespec> earliest_query_point(const api::cluster& cluster, const std::string& source,
                                                  const mvl::timespec& start, const mvl::timespec& end,
                                                  std::int64_t shard_ms, std::int64_t batch_count) {
    const mvl::timespec window = chunk_end(start, end, shard_ms, batch_count);
    // A hit ends the search with one query. Rows with values in every chunk's length therefore
    // never reach the FIRST query.
    if (auto found = first_row_time(cluster, rows_query_text(source, start, window), start)) return found;
    // The window already reached the end, so the whole range has been asked for.
    if (!before(window, end)) return std::nullopt;
    const std::optional<mvl::timespec> value =
        first_row_time(cluster, chunk_query_text(source, window, end), window);
    // Say the window ends at 12, a row of nulls lies at 40 and the first value at 50. FIRST gives
    // 50, the rows in [12, 50) give 40, and 40 is returned; starting at 50 would drop that row.
    // Without a value the search runs to `end`, which finds rows of nulls at the tail.
    const mvl::timespec upper = value.value_or(end);
    if (before(window, upper))
        if (auto found = first_row_time(cluster, rows_query_text(source, window, upper), window))
            return found;
    return value;
}

}  // namespace

first_point_finder query_finder(const api::cluster& cluster, const std::string& source,
                                const mvl_ts_column_t* columns, std::size_t count, std::int64_t shard_ms,
                                std::int64_t batch_count) {
    // The cluster is held by reference and the columns by pointer, so both must outlive the
    // finder. The table's name is copied.
    return [&cluster, source, columns, count, shard_ms, batch_count](
               const mvl::timespec& start, const mvl::timespec& end) -> std::optional<mvl::timespec> {
        // In time order: before year 0, the span the query writes, after year 9999.
        const mvl::timespec limits[] = {first_writable, last_writable, end};
        mvl::timespec from = start;
        for (std::size_t part = 0; part < 3 && before(from, end); ++part) {
            // A range from 1970 to 2030 skips part 0, whose limit lies before its start, and ends
            // part 1 at its own end. The loop condition then stops it before part 2.
            const mvl::timespec to = before(limits[part], end) ? limits[part] : end;
            if (!before(from, to)) continue;
            const std::optional<mvl::timespec> found =
                part == 1 ? earliest_query_point(cluster, source, from, to, shard_ms, batch_count)
                          : earliest_read_point(cluster, source, columns, count, from, to);
            // The parts follow each other in time, so the first one with a point holds the
            // earliest and later ones need no reading.
            if (found) return found;
            from = to;
        }
        return std::nullopt;
    };
}

std::optional<mvl::timespec> copy_range(const api::cluster& cluster, const std::string& source,
                                        const mvl_ts_column_t* columns, std::size_t count,
                                        api::batch_state& batch, std::int64_t shard_ms, mvl::timespec start,
                                        const mvl::timespec& end, std::int64_t batch_count,
                                        const first_point_finder& first_point, const copy_watch& watch) {
    // With a size of 0 chunk_end would return the chunk's own start, and the loop below would find
    // the same point again without end.
    if (shard_ms <= 0)
        throw std::runtime_error(fmt::format("The shard size {} ms cannot be copied into", shard_ms));
    while (true) {
        // Between chunks nothing is pinned: what was read is pushed, the rest not begun.
        if (watch.stopped && watch.stopped()) return start;
        // Asked anew for each chunk, so a long gap is jumped over in one step instead of being
        // walked chunk by chunk.
        const std::optional<mvl::timespec> found = first_point(start, end);
        if (!found) return std::nullopt;
        start = *found;
        const mvl::timespec stop = chunk_end(start, end, shard_ms, batch_count);
        mvl::log::log(level::info, "Copying data in range ({}, {})", format_query_time(start),
                      format_query_time(stop));
        // Lives for one chunk: its buffers go at the end of the turn, after the push that needs
        // them. One place is reserved for each column.
        std::vector<api::api_buffer> held;
        held.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const bool copied = with_layout(columns[i].type, [&](const auto& l) {
                copy_column_into_batch(l, cluster, source, columns[i], i, batch, shard_ms, start, stop, held);
            });
            // Throws for a type without a layout. Skipping the column instead would push rows that
            // lack it.
            if (!copied) check_copyable_types(source, &columns[i], 1);
        }
        if (batch.pending > 0) {
            // Told before the push and only when there is one, so a caller that sees no `pushed`
            // after it knows this chunk is in doubt.
            if (watch.pushing) watch.pushing(start, stop);
            mvl::log::log(level::info, "Pushing {} points", batch.pending);
            api::check_error(mvl_ts_batch_push(batch.table()), "While pushing {} points into the batch table",
                             batch.pending);
            // Reached only when the push succeeded, as check_error throws otherwise. The batch is
            // used again for the next chunk, whose count has to start from 0.
            batch.pending = 0;
        }
        // Told for a chunk without points too: nothing in it is left to copy.
        if (watch.pushed) watch.pushed(stop);
        // Chunks exclude their end, so a point exactly at `stop` belongs to the next one and is
        // copied once.
        start = stop;
    }
}

namespace {

// How a run that ended at `from` leaves the copy: the rows copied, those in doubt (the chunk up to
// `in_doubt_to`, whose push failed), those left, and the dates that copy them: the start from
// where nothing is copied, the end only where the run had one.
std::string end_line(const char* how, const clone_options& o, const mvl::timespec& from,
                     const std::optional<mvl::timespec>& in_doubt_to) {
    // A failed push is left out of this case even at the run's start: some rows may have arrived,
    // and the same command could store them twice.
    if (!in_doubt_to && !before(o.start.value_or(default_start), from))
        return fmt::format("{}: no row of '{}' is copied into '{}' yet; the same command copies them all.\n",
                           how, o.source, o.dest);
    const std::string at = format_query_time(from);
    // A run without an end gets no --end-date, so the command given also reaches to the end of the
    // time line.
    const std::string to = o.end ? " to " + format_query_time(*o.end) : std::string(" on");
    const std::string command =
        "--start-date " + at + (o.end ? " --end-date " + format_query_time(*o.end) : std::string());
    if (!in_doubt_to)
        return fmt::format(
            "{}: the rows of '{}' before {} are copied into '{}', those from there{} are not; {} "
            "copies them.\n",
            how, o.source, at, o.dest, to, command);
    const std::string doubt = format_query_time(*in_doubt_to);
    const std::string rest = fmt::format("once the rows of '{}' from {} to {} are removed, {} copies them.\n",
                                         o.dest, at, doubt, command);
    return fmt::format(
        "{}: the rows of '{}' before {} are copied into '{}', those from there to {} may be in part "
        "(their push failed), those after are not; {}",
        how, o.source, at, o.dest, doubt, rest);
}

}  // namespace

std::string interrupted_line(const clone_options& options, const mvl::timespec& from) {
    return end_line("Interrupted", options, from, std::nullopt);
}

std::string failed_line(const clone_options& options, const mvl::timespec& from,
                        const std::optional<mvl::timespec>& in_doubt_to) {
    return end_line("Failed", options, from, in_doubt_to);
}

int run_clone(const clone_options& options) {
    // From here on a signal lets the push in progress end, or ends the run at once when none is
    // in flight: reads and connections change nothing.
    const tools::stop_signals stop([](int number) {
        util::print_message(
            stderr,
            "Stopping on signal {} once the chunk in progress is pushed; a second signal ends "
            "the program at once.\n",
            number);
    });
    const mvl::timespec start = options.start.value_or(default_start);
    const mvl::timespec end = options.end.value_or(default_end);
    // Set before connecting, so a signal that ends the run during the setup still has a line to
    // print: at this point nothing is copied.
    tools::end_at_once_with(interrupted_line(options, start));
    const api::cluster cluster =
        api::cluster::connect(options.cluster, options.user_security_file, options.public_key_file);
    cluster.set_client_max_in_buf_size(cluster.get_cluster_max_in_buf_size());
    mvl::log::log(level::info, "Validating columns information");
    const api::api_buffer source_columns = cluster.ts_column_list(options.source);
    {
        // The destination's list is needed for the comparison only. The source's stays outside the
        // block because the batch, the finder and the copy all use it.
        const api::api_buffer dest_columns = cluster.ts_column_list(options.dest);
        if (!validate_columns(source_columns.as<mvl_ts_column_t>(), source_columns.count(),
                              dest_columns.as<mvl_ts_column_t>(), dest_columns.count()))
            return 1;
    }
    // Before the batch table is made, so a type that cannot be copied ends the run with nothing
    // pinned or pushed.
    check_copyable_types(options.source, source_columns.as<mvl_ts_column_t>(), source_columns.count());
    api::batch_state batch =
        cluster.init_batch_table(options.dest, source_columns.as<mvl_ts_column_t>(), source_columns.count());
    // The destination's size, not the source's: the runs are pinned into the destination's shards,
    // and the chunk length follows from it too.
    const std::int64_t shard_ms = cluster.ts_shard_size(options.dest);
    mvl::log::log(level::info, "Destination shard size: {} ms", shard_ms);
    mvl::log::log(level::info, "Copying table {} into {} in range ({}, {})", options.source, options.dest,
                  format_query_time(start), format_query_time(end));
    const first_point_finder first =
        query_finder(cluster, options.source, source_columns.as<mvl_ts_column_t>(), source_columns.count(),
                     shard_ms, options.batch_count);
    mvl::timespec copied_before = start;
    // Set only while a push is in flight. An exception that finds it set came from the push, and
    // failed_line then reports the chunk as in doubt; one from a read finds it empty.
    std::optional<mvl::timespec> pushing_to;
    const copy_watch watch{[] { return tools::stop_requested(); },
                           [&](const mvl::timespec&, const mvl::timespec& to) {
                               tools::wait_for_the_run();
                               pushing_to = to;
                           },
                           [&](const mvl::timespec& copied) {
                               // Both are updated before the new line is built, so the failure
                               // line and the interruption line agree on where the copy stands.
                               copied_before = copied;
                               pushing_to.reset();
                               tools::end_at_once_with(interrupted_line(options, copied));
                           }};
    std::optional<mvl::timespec> left;
    try {
        left =
            copy_range(cluster, options.source, source_columns.as<mvl_ts_column_t>(), source_columns.count(),
                       batch, shard_ms, start, end, options.batch_count, first, watch);
    } catch (...) {
        // The log's lines first: this one names where a new run takes up the copy.
        mvl::log::flush();
        util::write_message(stderr, failed_line(options, copied_before, pushing_to));
        // Rethrows the same exception, so the caller still sees its type and message after the
        // line about the rows left.
        throw;
    }
    if (!left) return 0;
    mvl::log::flush();
    util::write_message(stderr, interrupted_line(options, *left));
    // With the usual numbers SIGINT (2) gives 130 and SIGTERM (15) gives 143.
    return 128 + tools::stop_signal();
}

}  // namespace mvl::clone
