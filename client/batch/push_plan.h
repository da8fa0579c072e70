// The plan of a batch push: every pushed table cut into runs of consecutive rows that fall into
// one shard and, in the truncate mode, the truncate ranges cut at shard boundaries. The rows'
// offsets inside their shard are not kept for all rows: write_shard_row_offsets writes those of
// one run where its message is written (shard_row_offsets into a vector, for callers that keep
// them).
//
// - Shard position: mvl::query::shard_key (truncating signed arithmetic), the one function the
//   readers and writers of shards share.
// - Rows are not sorted: rows of shards A, B, A give three records. A record holds the rows of a
//   run and the range pieces whose begin falls into the same shard; a shard with pieces and no
//   rows gets a record of 0 rows.
// - Truncate ranges are cut at the boundaries of that same shard function, in whole nanoseconds,
//   so every piece [b, e) is non-empty and lies in the shard of b, the bucket it is sent to. The
//   shard starting at 0 spans (-S, S) ms (truncation toward zero), and a shard starting at k < 0
//   holds the whole milliseconds (k - S, k]: a range before 1970 across it is cut there, never
//   sent reversed. Cutting by whole seconds instead, as a naive reading of the shard numbering
//   would, leaves rows of a range that ends part-way into a shard untouched. Pieces come out
//   with nanoseconds from 0 to 10^9 - 1.
// - split_ranges_by_shard works in 128-bit arithmetic (seconds x 10^9 leaves 64 bits in 2262) and
//   refuses, with 0xC2000018, a range that would cut into more than max_pieces_per_range pieces:
//   such a range cannot be sent and would exhaust memory first.
// Pure functions on the caller's records; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/api.h"
#include "client/batch/strided_rows.h"
#include "runtime/time/calendar.h"

namespace mvl::client {

struct shard_slot {
    std::int64_t start_ms = 0;
    std::uint32_t row_count = 0;
    std::uint32_t range_count = 0;
    friend bool operator==(const shard_slot&, const shard_slot&) = default;
};

struct table_plan {
    std::uint32_t shard_count = 0;               // counted by plan_shards; plan_tables leaves it 0
    std::vector<std::string_view> column_names;  // views of the caller's names
    std::vector<std::int64_t> column_indexes;
    std::size_t first_piece = 0;  // the table's truncate pieces in push_plan::ranges
    std::size_t piece_count = 0;
};

struct push_plan {
    std::vector<shard_slot> shards;  // table after table
    std::vector<table_plan> tables;
    std::vector<time::interval> ranges;  // truncate pieces, table after table
};

inline constexpr std::uint64_t max_pieces_per_range = 1'000'000;

struct split_ranges_result {
    std::vector<time::interval> pieces;
    mvl_error_t status = MVL_SUCCESS;
};

// Ranges already normalised (ordered by begin, no empty or overlapping ones).
split_ranges_result split_ranges_by_shard(std::vector<time::interval> ranges, std::int64_t shard_ms);

// Every table's columns and truncate pieces, without their records: every check of the push is
// made here, so that a push walking its records (shard_walk) fails before it sends anything. A
// status other than 0 comes from split_ranges_by_shard or a shard size not above 0 for a table
// with rows or pieces, and leaves the plan incomplete.
mvl_error_t plan_tables(const mvl_exp_batch_push_table* tables, std::size_t table_count,
                        const mvl_exp_batch_push_table_schema* schemas, bool truncate, push_plan& plan);

// One table's records in order, one at a time, as plan_shards lists them: a push builds each
// record's message while its rows are still in the cache, reading the caller's rows once. The
// shard size is above 0 (plan_tables checked it); the rows and pieces outlive the walk.
class shard_walk {
public:
    shard_walk(strided_span<mvl_timespec_t> times, std::int64_t shard_ms,
               std::span<const time::interval> pieces) noexcept;
    // The next record; false once every row and piece is in one.
    bool next(shard_slot& slot) noexcept;

private:
    strided_span<mvl_timespec_t> times_;
    std::int64_t shard_ms_;
    std::span<const time::interval> pieces_;
    std::size_t j_ = 0;           // the next row
    std::size_t r_ = 0;           // the next piece
    std::int64_t row_start_ = 0;  // the shard of the next row
};

// The plan of every table, records and all; a status other than 0 is plan_tables'. `row_strides`, one per
// table, gives the bytes from a row's timestamp to the next's when the rows are the caller's records (0, or
// no list: dense timestamps).
mvl_error_t plan_shards(const mvl_exp_batch_push_table* tables, std::size_t table_count,
                        const mvl_exp_batch_push_table_schema* schemas, bool truncate, push_plan& plan,
                        const std::size_t* row_strides = nullptr);

// The same offsets written one after another at `out` (8 bytes each, little-endian as the wire
// has them, any alignment), as a message is written.
void write_shard_row_offsets(strided_span<mvl_timespec_t> run, std::int64_t start_ms,
                             std::uint8_t* out) noexcept;
// The offsets inside the shard starting at `start_ms` of the rows of one run (all in that shard),
// in nanoseconds; `out` is resized to the run's rows, its storage kept for the next run.
void shard_row_offsets(strided_span<mvl_timespec_t> run, std::int64_t start_ms,
                       std::vector<std::int64_t>& out);

}  // namespace mvl::client
