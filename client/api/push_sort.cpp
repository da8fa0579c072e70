/*
 * Sorts the rows of out-of-order tables into buffers of its own, in two passes. The first finds
 * those tables and counts their elements by kind, so that each buffer can be reserved once; the
 * second works out a row order per table and copies the timestamps and every column by it. When no
 * table needs sorting, the result merely points at the caller's array, which must then outlive it.
 */
#include "client/api/push_sort.h"

#include <algorithm>
#include <numeric>

namespace mvl::api {
namespace {

// Seconds decide first and nanoseconds only between equal seconds, so 5 s 0 ns comes before 5 s 9
// ns.
bool time_less(const mvl_timespec_t& a, const mvl_timespec_t& b) noexcept {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// Copies the rows of `from` in `order` to the end of `to`; the copy's start.
template <typename T>
const T* append_in_order(std::vector<T>& to, const void* from, const std::vector<std::size_t>& order) {
    const auto* source = static_cast<const T*>(from);
    const std::size_t start = to.size();
    for (const std::size_t row : order) to.push_back(source[row]);
    // The pointer holds only while the vector doesn't reallocate, so the caller must have reserved
    // room for all later appends too.
    return to.data() + start;
}

}  // namespace

bool push_rows_in_order(const mvl_exp_batch_push_table& table) noexcept {
    // Starting at the second row makes tables with no row or one row count as ordered without
    // reading a timestamp.
    for (std::size_t i = 1; i < table.row_count; ++i)
        if (time_less(table.timestamps[i], table.timestamps[i - 1])) return false;
    return true;
}

sorted_push sort_push_tables(const mvl_exp_batch_push_table* tables, std::size_t count) {
    sorted_push out;
    out.source_ = tables;
    std::size_t columns = 0;
    std::size_t times = 0, doubles = 0, integers = 0, blobs = 0, strings = 0;
    std::vector<bool> unordered(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& t = tables[i];
        if (push_rows_in_order(t)) continue;
        unordered[i] = true;
        columns += t.column_count;
        // This buffer serves the row timestamps as well as timestamp columns: 3 rows with one such
        // column need 6 elements.
        times += t.row_count;
        for (std::size_t j = 0; j < t.column_count; ++j) {
            switch (t.columns[j].data_type) {
                case MVL_TS_COLUMN_DOUBLE:
                    doubles += t.row_count;
                    break;
                case MVL_TS_COLUMN_BLOB:
                    blobs += t.row_count;
                    break;
                case MVL_TS_COLUMN_INT64:
                    integers += t.row_count;
                    break;
                case MVL_TS_COLUMN_TIMESTAMP:
                    times += t.row_count;
                    break;
                // Any other type is counted as string records. The switch in the second pass must
                // sort types into the same buffers, or one could outgrow its reservation and leave
                // earlier pointers dangling.
                default:
                    strings += t.row_count;
                    break;
            }
        }
    }
    // Returning here leaves the table vector empty, which is how the result knows that nothing was
    // copied.
    if (std::find(unordered.begin(), unordered.end(), true) == unordered.end()) return out;

    // Reserved in full first: the copied records point into these buffers.
    out.tables_.assign(tables, tables + count);
    out.columns_.reserve(columns);
    out.times_.reserve(times);
    out.doubles_.reserve(doubles);
    out.integers_.reserve(integers);
    out.blobs_.reserve(blobs);
    out.strings_.reserve(strings);
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < count; ++i) {
        if (!unordered[i]) continue;
        auto& t = out.tables_[i];
        order.resize(t.row_count);
        std::iota(order.begin(), order.end(), std::size_t{0});
        // Sorts row numbers instead of rows, so that one order serves every column: seconds 3, 1,
        // 2 give the order 1, 2, 0. The comparison reads the timestamps through the table record,
        // which is therefore redirected only after the sort.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return time_less(t.timestamps[a], t.timestamps[b]);
        });
        t.timestamps = append_in_order<mvl_timespec_t>(out.times_, t.timestamps, order);
        const std::size_t first_column = out.columns_.size();
        for (std::size_t j = 0; j < t.column_count; ++j) {
            // Works on a copy of the column record, so only the copy's data pointer changes and
            // the caller's record stays as it was.
            auto column = t.columns[j];
            switch (column.data_type) {
                case MVL_TS_COLUMN_DOUBLE:
                    column.data = append_in_order<double>(out.doubles_, column.data, order);
                    break;
                case MVL_TS_COLUMN_BLOB:
                    column.data = append_in_order<mvl_blob_t>(out.blobs_, column.data, order);
                    break;
                case MVL_TS_COLUMN_INT64:
                    column.data = append_in_order<std::int64_t>(out.integers_, column.data, order);
                    break;
                case MVL_TS_COLUMN_TIMESTAMP:
                    column.data = append_in_order<mvl_timespec_t>(out.times_, column.data, order);
                    break;
                default:
                    column.data = append_in_order<mvl_string_t>(out.strings_, column.data, order);
                    break;
            }
            out.columns_.push_back(column);
        }
        // Set after the loop, because the loop still reads the caller's columns through this
        // pointer.
        t.columns = out.columns_.data() + first_column;
    }
    return out;
}

}  // namespace mvl::api
