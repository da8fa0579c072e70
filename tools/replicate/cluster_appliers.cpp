/*
 * Carries out replication operations against two clusters: it reads from the source, writes to the
 * destination and erases the log entry of what was applied. Each call works through the
 * environment it is given, which holds both connections and the cache of table descriptions.
 * Returning normally means applied, since the caller then erases the entry; throwing keeps the
 * entry. That is why a table found missing during a replay mostly ends in a warning and a return,
 * while other API errors are thrown on. The templates and conversions at the top serve the
 * appliers, and the last function hands a whole batch to the pool.
 */
#include "tools/replicate/cluster_appliers.h"

#include <fmt/format.h>

#include "query/tree/tree_printer.h"
#include "runtime/log/log.h"
#include "tools/replicate/c_ranges.h"
#include "tools/replicate/copy_write_ranges.h"
#include "tools/replicate/log_record.h"
#include "tools/replicate/replicate_errors.h"
#include "tools/replicate/replication_log.h"

namespace mvl::replicate {

namespace {

// Lets the caller skip work done only for debug lines, such as a pass over all points. Without a
// logger the answer is no.
bool debug_lines_pass() noexcept {
    const mvl::log::detail::logger_head* logger = mvl::log::detail::instance.load(std::memory_order_acquire);
    return logger != nullptr && logger->threshold <= static_cast<std::uint8_t>(mvl::log::level::debug);
}

// Gives one C range for each range, in the same order.
std::vector<mvl_ts_range> to_c(std::span<const time_range> ranges) {
    std::vector<mvl_ts_range> out;
    out.reserve(ranges.size());
    for (const time_range& r : ranges) out.push_back(to_c_range(r));
    return out;
}

// The shapes shared by the C functions of all point types, so that one template can copy any
// column. The reading call hands back an array and its count through the last two parameters.
template <class Point>
using get_ranges_call = mvl_error_t (*)(mvl_handle_t, const char*, const char*, const mvl_ts_range*,
                                        std::size_t, Point**, std::size_t*);
template <class Point>
using insert_truncate_call = mvl_error_t (*)(mvl_handle_t, const char*, const char*, const mvl_ts_range*,
                                             std::size_t, const Point*, std::size_t);

// Reads the points of the operation's ranges from the source, divides those ranges into ones to
// write and ones to erase, then changes the destination. The word, record size and statistics flag
// affect only the log, not what is copied.
template <class Point>
void copy_column_points(environment& env, const update_points_operation& op, const char* word,
                        std::size_t record_size, bool content_statistics, get_ranges_call<Point> get,
                        insert_truncate_call<Point> put) {
    mvl::log::log(mvl::log::level::debug, "Requesting {}s from {}.{} in ranges {}...", word, op.table,
                  op.column, ranges_to_text(op.ranges));
    const std::vector<mvl_ts_range> ranges = to_c(op.ranges);
    Point* points = nullptr;
    std::size_t count = 0;
    const mvl_error_t read = get(env.source.handle(), op.table.c_str(), op.column.c_str(), ranges.data(),
                                 ranges.size(), &points, &count);
    // Takes hold of the array before the status is checked, so that it is released on every way
    // out, the throw below included.
    const api::api_buffer held(points, env.source.handle(), count);
    api::check_api_error(read, "While retrieving points from the cluster at {} in the column '{}.{}'",
                         env.source.uri(), op.table, op.column);
    // The test for zero also protects the average below, which divides by the count.
    if (count != 0 && debug_lines_pass()) {
        std::uint64_t total = 0;
        // Only point types with a content length compile this block. The flag is still needed
        // because symbol columns share the string point type and ask for no statistics.
        if constexpr (requires(Point p) { p.content_length; }) {
            if (content_statistics) {
                std::size_t largest = 0;
                for (std::size_t i = 0; i < count; ++i) {
                    largest = std::max(largest, points[i].content_length);
                    total += points[i].content_length;
                }
                mvl::log::log(mvl::log::level::debug,
                              "From {}.{}: maximum {} size = {}, average {} size = {}.", op.table, op.column,
                              word, largest, word, total / count);
            }
        }
        // The volume is the fixed record size times the count, plus the content lengths if they
        // were summed. For 1000 doubles it is 24,000 bytes, printed as 0.023.
        mvl::log::log(mvl::log::level::debug, "From {}.{}: Got {} {}s ({:.3f} Mo).", op.table, op.column,
                      count, word, static_cast<double>(count * record_size + total) / 1'048'576.0);
    }
    std::vector<mvl::timespec> times;
    times.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        times.push_back({points[i].timestamp.tv_sec, points[i].timestamp.tv_nsec});
    // The cut needs only the points' times and the table's shard size; the points themselves stay
    // in the source's buffer and are written from there.
    const copy_write_ranges write =
        cut_around_points(op.ranges, std::move(times), env.cache->shard_size(op.table));
    // All points go in a single call together with the ranges they replace. If it throws, the
    // erasures below are not made.
    if (!write.truncated.empty()) {
        const std::vector<mvl_ts_range> truncated = to_c(write.truncated);
        api::check_api_error(put(env.destination.handle(), op.table.c_str(), op.column.c_str(),
                                 truncated.data(), truncated.size(), points, count),
                             "While updating points to the cluster at {} in the column '{}.{}'",
                             env.destination.uri(), op.table, op.column);
    }
    // These ranges need no points, so a plain erasure is enough. Either list may be empty, and its
    // call is then left out.
    if (!write.erased.empty()) {
        const std::vector<mvl_ts_range> erased = to_c(write.erased);
        env.destination.ts_erase_ranges(op.table, op.column, erased.data(), erased.size());
    }
    mvl::log::log(mvl::log::level::info, "Updated {}s from {}.{} in ranges {}", word, op.table, op.column,
                  ranges_to_text(op.ranges));
}

// The source's tags of a table; none when the source no longer has it.
api::api_buffer get_source_tags(environment& env, const std::string& table) {
    try {
        return env.source.get_tags(table);
    } catch (const api::exception& e) {
        // Only a missing table is tolerated. Any other error, a lost connection for instance, must
        // not pass for a table without tags.
        if (e.status() != MVL_E_ALIAS_NOT_FOUND) throw;
        mvl::log::log(
            mvl::log::level::warning,
            "Tried to get tags from unknown table '{}'.\nIt can happen while applying old operations.",
            table);
        return {};
    }
}

// Copies the names out of the C buffer, so the result may outlive it. A null name or symbol table
// becomes an empty string.
std::vector<column_description> described(const api::api_buffer& columns) {
    std::vector<column_description> out;
    out.reserve(columns.count());
    for (std::size_t i = 0; i < columns.count(); ++i) {
        const mvl_ts_column_info_ex& c = columns.as<mvl_ts_column_info_ex>()[i];
        out.push_back({c.name == nullptr ? "" : c.name, static_cast<std::int32_t>(c.type),
                       c.symtable == nullptr ? "" : c.symtable});
    }
    return out;
}

// The result points into the strings of the argument and owns none of them. The descriptions must
// stay alive and unchanged until the C call that uses the result has returned.
std::vector<mvl_ts_column_info_ex> to_c(const std::vector<column_description>& columns) {
    std::vector<mvl_ts_column_info_ex> out;
    out.reserve(columns.size());
    for (const column_description& c : columns)
        out.push_back({c.name.c_str(), static_cast<mvl_ts_column_type_t>(c.type), c.symbol_table.c_str()});
    return out;
}

}  // namespace

// Walks both lists once, moving on in the destination only when the names match. With a, b, c in
// the source and a, c in the destination, a matches, b meets c and is reported, then c matches.
// This relies on the destination's columns standing in the source's order. Only names are
// compared, not types.
std::vector<column_description> missing_columns(std::span<const column_description> source,
                                                std::span<const column_description> destination) {
    std::vector<column_description> out;
    std::size_t d = 0;
    for (const column_description& s : source) {
        if (d < destination.size() && s.name == destination[d].name) {
            ++d;
            continue;
        }
        out.push_back(s);
    }
    return out;
}

// The pairs a to b and b to c give "a" TO "b", "b" TO "c". The text is both sent to the
// destination and logged, so a change of its form changes the request. No pairs give an empty
// string.
std::string renames_to_text(std::span<const column_rename> renames) {
    std::string out;
    for (const auto& [from, to] : renames)
        out += fmt::format("{}\"{}\" TO \"{}\"", out.empty() ? "" : ", ", from, to);
    return out;
}

// Used for log lines only. Each range is written as (begin, end), separated by commas, and no
// ranges give an empty string.
std::string ranges_to_text(std::span<const time_range> ranges) {
    std::string out;
    for (const time_range& r : ranges)
        out += fmt::format("{}({}, {})", out.empty() ? "" : ", ", mvl::query::format_time_point(r.begin),
                           mvl::query::format_time_point(r.end));
    return out;
}

void cluster_appliers::apply(environment& env, const update_points_operation& op) {
    const std::int32_t type = env.cache->column_type(op.table, op.column);
    try {
        // The column's type selects the point type and its pair of C functions. Symbol columns are
        // read and written through the string functions.
        switch (type) {
            case MVL_TS_COLUMN_DOUBLE:
                return copy_column_points<mvl_ts_double_point>(
                    env, op, "double", 24, false, mvl_ts_double_get_ranges, mvl_ts_double_insert_truncate);
            case MVL_TS_COLUMN_BLOB:
                return copy_column_points<mvl_ts_blob_point>(
                    env, op, "blob", 24, true, mvl_ts_blob_get_ranges, mvl_ts_blob_insert_truncate);
            case MVL_TS_COLUMN_INT64:
                return copy_column_points<mvl_ts_int64_point>(
                    env, op, "int64", 24, false, mvl_ts_int64_get_ranges, mvl_ts_int64_insert_truncate);
            case MVL_TS_COLUMN_TIMESTAMP:
                return copy_column_points<mvl_ts_timestamp_point>(env, op, "timestamp", 32, false,
                                                                  mvl_ts_timestamp_get_ranges,
                                                                  mvl_ts_timestamp_insert_truncate);
            case MVL_TS_COLUMN_STRING:
                return copy_column_points<mvl_ts_string_point>(
                    env, op, "string", 24, true, mvl_ts_string_get_ranges, mvl_ts_string_insert_truncate);
            case MVL_TS_COLUMN_SYMBOL:
                return copy_column_points<mvl_ts_string_point>(
                    env, op, "symbol", 24, false, mvl_ts_string_get_ranges, mvl_ts_string_insert_truncate);
            default:
                // Thrown rather than skipped: a normal return would have the log entry erased with
                // nothing copied.
                throw replicate_error(
                    fmt::format("The column '{}.{}' has the type {}, which cannot be copied.", op.table,
                                op.column, type));
        }
    } catch (const api::exception& e) {
        // A table dropped since on either side: what a replay of old changes meets.
        if (e.status() == MVL_E_ALIAS_NOT_FOUND) {
            mvl::log::log(
                mvl::log::level::warning,
                "Cannot copy the points of unexisting table '{}'.\nIt can happen if the table has been "
                "dropped later.",
                op.table);
            // Returning counts the operation as applied, so a replay does not meet it again.
            return;
        }
        mvl::log::log(mvl::log::level::error, "While updating the ranges {} from the column {}.{}: {}.",
                      ranges_to_text(op.ranges), op.table, op.column, e.what());
        // Thrown on after logging, which ends this table's job and keeps the entry in the log.
        throw;
    }
}

// Two nested handlers sort the outcomes. The inner one accepts a table that already exists with
// the source's shard size and throws everything else to the outer one, which decides between a
// warning and a failure.
void cluster_appliers::apply(environment& env, const create_table_operation& op) {
    try {
        const std::shared_ptr<const table_description> source = env.cache->get(op.table);
        // Points into the description held by the shared pointer above, which therefore has to
        // live through the creation.
        const std::vector<mvl_ts_column_info_ex> columns = to_c(source->columns);
        try {
            env.destination.ts_create(op.table, source->shard_size_ms, columns.data(), columns.size());
            mvl::log::log(mvl::log::level::info, "Created table '{}'.", op.table);
        } catch (const api::exception& e) {
            // The destination's shard size is asked for only when the table exists, thanks to the
            // order of the two conditions. If the source has 86,400,000 ms and the destination
            // 3,600,000 ms, the error goes on to the outer handler, which warns and leaves the
            // table alone.
            if (e.status() != MVL_E_ALIAS_ALREADY_EXISTS ||
                env.destination.ts_shard_size(op.table) != source->shard_size_ms)
                throw;
            mvl::log::log(
                mvl::log::level::warning,
                "Tried to create already existing table '{}'.\nIt can happen while applying old operations.",
                op.table);
        }
    } catch (const api::exception& e) {
        if (e.status() == MVL_E_ALIAS_NOT_FOUND) {
            mvl::log::log(
                mvl::log::level::warning,
                "Cannot update unexisting table '{}'.\nIt can happen if the table has been dropped later.",
                op.table);
        } else {
            mvl::log::log(mvl::log::level::warning, "Cannot update table '{}': {}\n", op.table, e.what());
            // Another shard size is a table of the same name kept as it is; anything else is a
            // failure the operation must not be counted applied through.
            if (e.status() != MVL_E_ALIAS_ALREADY_EXISTS) throw;
        }
    }
    // Reached also when the table was there already, whatever its shard size, so its tags are
    // attached in that case too.
    const api::api_buffer tags = get_source_tags(env, op.table);
    env.destination.attach_tags(op.table, tags.as<const char*>(), tags.count());
}

void cluster_appliers::apply(environment& env, const add_columns_operation& op) {
    try {
        // Both column lists are read from the clusters now, not from the cache. The difference is
        // thus what is missing at this moment, and an addition already made is found to need
        // nothing.
        const std::vector<column_description> source = described(env.source.ts_columns(op.table));
        const std::vector<column_description> destination = described(env.destination.ts_columns(op.table));
        const std::vector<column_description> missing = missing_columns(source, destination);
        if (missing.empty()) {
            mvl::log::log(mvl::log::level::info, "Adding columns to table '{}' skipped: tables are equal.",
                          op.table);
            return;
        }
        // Points into the strings of the list of missing columns, which must outlive the
        // insertion.
        const std::vector<mvl_ts_column_info_ex> columns = to_c(missing);
        env.destination.ts_insert_columns(op.table, columns.data(), columns.size());
        mvl::log::log(mvl::log::level::info, "Added columns to table '{}'.", op.table);
    } catch (const api::exception& e) {
        if (e.status() == MVL_E_ALIAS_NOT_FOUND) {
            mvl::log::log(mvl::log::level::warning,
                          "Cannot add columns to unexisting table '{}'.\nIt can happen if the table has been "
                          "dropped later.",
                          op.table);
            return;
        }
        mvl::log::log(mvl::log::level::warning, "Cannot add columns to table '{}': {}\n", op.table, e.what());
        throw;
    }
}

// Replaces the tags instead of merging them, so that a tag removed at the source disappears here
// too. The old tags are read first because detaching needs their list. If the source no longer has
// the table, the destination's tags are detached and none take their place. An error from the
// destination is not caught here; the pool job logs it and the entry stays.
void cluster_appliers::apply(environment& env, const actualize_tags_operation& op) {
    const api::api_buffer old_tags = env.destination.get_tags(op.table);
    env.destination.detach_tags(op.table, old_tags.as<const char*>(), old_tags.count());
    const api::api_buffer tags = get_source_tags(env, op.table);
    env.destination.attach_tags(op.table, tags.as<const char*>(), tags.count());
    mvl::log::log(mvl::log::level::info, "Actualized tags of '{}'.", op.table);
}

void cluster_appliers::apply(environment& env, const rename_columns_operation& op) {
    try {
        const api::api_buffer columns = env.destination.ts_columns(op.table);
        const std::string text = renames_to_text(op.renames);
        // All pairs go in one request, in the order the operation lists them.
        env.destination.rename_columns(op.table, text);
        mvl::log::log(mvl::log::level::info, "Renamed table '{}', columns: {}.", op.table, text);
    } catch (const api::exception& e) {
        if (e.status() == MVL_E_ALIAS_NOT_FOUND) {
            mvl::log::log(
                mvl::log::level::warning,
                "Cannot rename columns of unexisting table '{}'.\nIt can happen if the table has been "
                "dropped later.",
                op.table);
            return;
        }
        mvl::log::log(mvl::log::level::warning, "Cannot rename columns of table '{}': {}\n", op.table,
                      e.what());
        throw;
    }
}

void cluster_appliers::apply(environment& env, const remove_table_operation& op) {
    try {
        env.destination.remove(op.table);
    } catch (const api::exception& e) {
        if (e.status() != MVL_E_ALIAS_NOT_FOUND) throw;
        mvl::log::log(
            mvl::log::level::warning,
            "Tried to remove non-existing table '{}'.\nIt can happen while applying old operations.",
            op.table);
        return;
    }
    // Done only once the destination has removed the table. Removals come before creations in a
    // batch, and creations take their description from the cache.
    env.cache->remove(op.table);
    mvl::log::log(mvl::log::level::info, "Removed table '{}'.", op.table);
}

void cluster_appliers::erase_applied(environment& env, std::uint32_t index) {
    // The range runs from this index to the next, so index 7 gives the range of 7 to 8 and covers
    // that one entry.
    const time_range r = log_range(index, index + 1);
    const mvl_ts_range range = to_c_range(r);
    env.destination.ts_erase_ranges(std::string(remaining_operations_table),
                                    std::string(replication_log_column), &range, 1);
}

// One applier object serves all workers, each passing its own environment. Naming the client's
// exception type gives failed removals, creations and tag updates their API error line.
void apply_operations_on_clusters(replication_pool& pool, update_operations batch,
                                  const std::function<bool()>& stopped) {
    cluster_appliers appliers;
    apply_operations<environment, api::exception>(pool, appliers, std::move(batch), stopped);
}

}  // namespace mvl::replicate
