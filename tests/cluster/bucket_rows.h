// What a stand-in node holds of one bucket of a table: the rows every read, aggregation and
// statement of the node works on.
//
// - One time line for the bucket, sorted by time; rows sharing a time keep their arrival order.
//   Rows are told apart by their position on it, never by their time.
// - Per column index a typed array over every row (int64, double, text or time point, as the
//   writes sent it) and a presence mark: a write that does not carry a column leaves its rows
//   absent from that column, which reads them as its type's null marker but answers no point for
//   them. A row absent from every column is gone.
// - merge(): a shard write's rows joined in. A write carrying a column first removes that
//   column's rows inside its truncate pieces (145), then adds its own rows (time = shard start
//   in ms + offset in ns). Columns pair by rank within one time: a row of the same time that
//   holds none of the write's columns yet takes its values (columns written apart meet in one
//   row); the others become new rows after the rows of their time. A table-shard block (128) whose columns
//   carry offsets of their own adds one row per distinct (time, position) only where the offsets agree: a
//   column with other offsets brings rows of its own.
// - erase_column_rows(): the rows of one column inside ranges (a range erasure); erase_rows():
//   whole rows by position (DELETE); an UPDATE writes its cells into `columns` in place, through
//   the shard store's change_rows().
// - as_writes(): the rows as writes in time order, consecutive rows that hold the same columns
//   forming one write, for the readers that number rows across a bucket's writes.
// Not synchronised: the shard store guards it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime/time/time_point.h"
#include "tests/cluster/shard_store.h"

namespace mvl::testing {

struct column_cells {
    std::string name;
    shard_values values;                // one per row of the bucket
    std::vector<std::uint8_t> present;  // 1 where the row holds a value in this column
};

// The null marker of each kind a column holds: the minimum int64, the quiet NaN, the empty text,
// the null time point.
void append_null_markers(shard_values& values, std::size_t n);

// The name every bucket of the table begins with.
std::string bucket_prefix_of(const std::string& table);

// The time of a row kept at `offset_ns` past its shard's start, and back.
mvl::timespec stored_row_time(std::int64_t shard_start_ms, std::int64_t offset_ns);
// Inline: a reply computes one a row. The low 64 bits of the exact difference: unsigned arithmetic
// wraps to the same bits as a 128-bit difference cut to 64.
inline std::int64_t stored_row_offset(std::int64_t shard_start_ms, const mvl::timespec& t) {
    const auto total = static_cast<std::uint64_t>(t.seconds) *
                           static_cast<std::uint64_t>(mvl::timespec::nanoseconds_per_second) +
                       static_cast<std::uint64_t>(t.nanoseconds);
    return static_cast<std::int64_t>(total - static_cast<std::uint64_t>(shard_start_ms) * 1'000'000u);
}

struct bucket_rows {
    std::string name;   // the bucket entry's name
    std::string table;  // without a trailing NUL
    std::int64_t shard_start_ms = 0;
    std::int64_t shard_size_ms = 0;
    std::vector<mvl::timespec> times;
    std::map<std::int64_t, column_cells> columns;

    std::size_t size() const noexcept { return times.size(); }
    void merge(const shard_write& w);
    // Removes the column's rows inside any of the ranges; rows left without any column go.
    std::uint64_t erase_column_rows(std::int64_t index, const std::vector<truncate_piece>& ranges);
    // Removes the rows whose mark is set (one mark per row).
    void erase_rows(const std::vector<bool>& gone);
    // Removes the rows no column holds a value of any more.
    void drop_empty_rows();
    // The positions [first, last) of the rows whose time lies in [begin, end).
    std::pair<std::size_t, std::size_t> span_of(const truncate_piece& range) const;
    // The column by name, or null.
    const column_cells* named(const std::string& name) const;
    std::vector<shard_write> as_writes() const;

private:
    // Columns of a write the bucket does not hold yet, absent from its first `rows` rows.
    void add_columns(const std::vector<const shard_column*>& carried, std::size_t rows);
};

}  // namespace mvl::testing
