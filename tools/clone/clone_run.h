// vorlisk's copy: the columns of source and destination compared, one batch table over the
// destination, then chunk by chunk: the first point left to copy (the chunk query), every column
// read over [that point, chunk end), pinned in runs of one destination shard each, one push.
//
// - A chunk spans shard size x batch count milliseconds from its first point; its end saturates
//   at the run's end (no overflow, whatever the count).
// - Runs and offsets follow the batch table's shard rule (shard_key): a point before the epoch
//   lands at its own time.
// - A chunk starts at the earliest point left, null or not (query_finder). Times are written as
//   the time grammar reads them (YYYY-MM-DDTHH:MM:SS.nnnnnnnnnZ).
// - Without dates the run covers the whole time line the reads reach, before 1970 and after
//   9999 included.
// - Columns of a type outside 0 to 5 stop the copy before anything is written.
// - Every failed call is an mvl::api::exception naming the action; differing columns are logged
//   and give 1. Single-threaded.
// - SIGINT or SIGTERM during a push stops the run once the push is answered; at any other
//   moment (connecting, reading, pinning) at once, since nothing in flight can change what the
//   destination holds. Either way the line of interrupted_line() says from where nothing is
//   copied and how to copy the rest, and the status is 128 + the signal's number. A second signal
//   ends the process at once. A failure in the middle says the same with failed_line() before it
//   leaves the run. Pushes append: a copy started again over the rows already copied would store
//   them twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "client/api.h"
#include "runtime/time/time_point.h"
#include "tools/clone/clone_options.h"
#include "tools/common/cluster.h"

namespace mvl::clone {

// The ends of a run without dates, the whole time line the reads reach: the smallest and the
// largest signed 64-bit millisecond counts.
inline constexpr mvl::timespec default_start{-9'223'372'036'854'776, 192'000'000};
inline constexpr mvl::timespec default_end{9'223'372'036'854'775, 807'000'000};

bool validate_columns(const mvl_ts_column_t* source, std::size_t source_count, const mvl_ts_column_t* dest,
                      std::size_t dest_count);
// Throws std::runtime_error naming the first column whose type has no reader.
void check_copyable_types(const std::string& table, const mvl_ts_column_t* columns, std::size_t count);

std::string format_query_time(const mvl::timespec& t);
// The first value after start, nulls skipped; and the first row, nulls included.
std::string chunk_query_text(const std::string& source, const mvl::timespec& start, const mvl::timespec& end);
std::string rows_query_text(const std::string& source, const mvl::timespec& start, const mvl::timespec& end);
mvl::timespec chunk_end(const mvl::timespec& start, const mvl::timespec& end, std::int64_t shard_ms,
                        std::int64_t batch_count) noexcept;

// The earliest point of [start, end), null values included, or nothing.
using first_point_finder =
    std::function<std::optional<mvl::timespec>(const mvl::timespec& start, const mvl::timespec& end)>;
// The program's finder: the queries over the span their four-digit years write (a chunk's length
// of rows, then FIRST past it and the rows of nulls before that value), the columns' range reads
// before year 0 and after year 9999. The columns outlive the finder.
first_point_finder query_finder(const api::cluster& cluster, const std::string& source,
                                const mvl_ts_column_t* columns, std::size_t count, std::int64_t shard_ms,
                                std::int64_t batch_count);

// What the copy tells its caller, each optional: `stopped` is asked before each chunk (true ends
// the copy there); `pushing` is told the chunk [from, to) before its push, `pushed` the point
// before which every row is copied once the push is answered.
struct copy_watch {
    std::function<bool()> stopped;
    std::function<void(const mvl::timespec& from, const mvl::timespec& to)> pushing;
    std::function<void(const mvl::timespec& copied_before)> pushed;
};

// Copies [start, end) chunk by chunk. When `stopped` ends the copy, returns the point from which
// nothing is copied (every chunk before it pushed); nothing once the copy is complete.
std::optional<mvl::timespec> copy_range(const api::cluster& cluster, const std::string& source,
                                        const mvl_ts_column_t* columns, std::size_t count,
                                        api::batch_state& batch, std::int64_t shard_ms, mvl::timespec start,
                                        const mvl::timespec& end, std::int64_t batch_count,
                                        const first_point_finder& first_point, const copy_watch& watch = {});

// What a run of `options` stopped at `from` says: the rows copied, those left, and the command's
// dates that copy them, those of the run where it had them. A run stopped where it began copies
// the rest with the same command.
std::string interrupted_line(const clone_options& options, const mvl::timespec& from);
// The same for a run that a failure ended; `in_doubt` is the chunk [from, to) whose push failed,
// which the destination may hold in part.
std::string failed_line(const clone_options& options, const mvl::timespec& from,
                        const std::optional<mvl::timespec>& in_doubt_to);

// 0 after a complete copy, 1 when the columns differ, 128 + the signal's number when a stop signal
// ended it; anything else throws.
int run_clone(const clone_options& options);

}  // namespace mvl::clone
