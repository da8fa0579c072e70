// Writing the points of one column of a time-series table through the batch writer: a truncating
// insert replaces what the ranges held (truncate mode, one column), an append adds under a
// transaction. The column's stored type decides the layout: the call's type must equal it, blob
// and string standing for each other and string points going to symbol columns as codes.
//
// - The points go in the order given; the writer cuts them into shards. Ranges are normalised
//   (sorted, overlapping and touching ones merged) before they are cut at shard boundaries.
// - A truncating write with no points still truncates the ranges, for every column type.
// - Symbol columns: the distinct non-empty texts get codes (those the table lacks are created)
//   before anything is written; the empty text is the null code.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/network/transaction_token.h"
#include "client/requests/table_schemas.h"
#include "runtime/memory/huge_page_allocator.h"
#include "runtime/names/entry_key.h"

namespace mvl::api {

// The call's points as the push reads them, with their layout as a column type (0 double, 1
// blob, 2 int64, 3 timestamp, 4 string). Fixed-width points are read where the caller's array
// holds them, a point every `row_stride` bytes: a day of points is hundreds of megabytes, which
// a copy would write to fresh pages first. Text points are copied into a column of byte ranges
// (large blocks, which the next write of about that size reuses), the form the symbol codes and
// the push read; their timestamps are copied beside them.
struct point_rows {
    point_rows() = default;
    // Moves keep the copies where the pointers below point; copies would not.
    point_rows(point_rows&&) noexcept = default;
    point_rows(const point_rows&) = delete;
    point_rows& operator=(const point_rows&) = delete;

    int type = 0;
    std::size_t count = 0;
    const mvl_timespec_t* timestamps = nullptr;  // the first point's
    const void* values = nullptr;                // the first point's value
    std::size_t row_stride = 0;                  // 0: the dense copies below
    large_vector<mvl_timespec_t> copied_timestamps;
    large_vector<mvl_string_t> texts;  // blobs and strings
};

point_rows rows_of(std::span<const mvl_ts_double_point> points);
point_rows rows_of(std::span<const mvl_ts_int64_point> points);
point_rows rows_of(std::span<const mvl_ts_timestamp_point> points);
point_rows rows_of(std::span<const mvl_ts_blob_point> points);
point_rows rows_of(std::span<const mvl_ts_string_point> points);

// Whether points of the call's type may go to a column of the stored type.
bool accepts_points(std::uint8_t stored, int call_type) noexcept;

std::vector<mvl_ts_range> normalised_ranges(std::span<const mvl_ts_range> ranges);

struct column_write {
    const entry_key* table = nullptr;
    std::string_view column;
    const client::table_info* info = nullptr;
    const client::column_info* stored = nullptr;
    std::span<const mvl_ts_range> truncate;  // empty: an append
    bool truncating = false;
};

// A symbol column's symbol table name; none logs "Symbol column '{}' does not have it's symbol
// table name" and is 0xE3000002.
mvl_error_t check_symbol_table(const client::column_info& stored, std::string_view column);

// The write itself, the column's type accepted already.
mvl_error_t write_column(handle& h, const client::transaction_token& token, const column_write& w,
                         const point_rows& rows);

}  // namespace mvl::api
