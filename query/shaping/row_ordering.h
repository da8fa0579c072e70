// ORDER BY over the finished rows of a result table (after HAVING, before OFFSET and LIMIT).
//
// - compare_cells(): -1, 0 or 1. Types first, as signed numbers, so NULL (-1) comes before every
//   value ascending and a double (0) before an int64 (2) whatever the values; then by value:
//   doubles numerically with a NaN equal to everything, byte strings as unsigned bytes with the
//   shorter first on a common prefix, time points by seconds then nanoseconds, counts unsigned.
// - row_before(): the keys in order, each reversed when descending (NULLs then come last).
// - row_before_grouped(): the keys read as consecutive groups of the given sizes (a PIVOT turns
//   one sorted item into one key per new column); a group compares the first non-null cell of
//   its columns in the group's direction, which is its first key's.
// - deciding_keys(): the keys without those at a position an earlier key reads, which never
//   decide (ORDER BY v, v DESC sorts by v alone); the ungrouped sort and keeper compare these.
// - sort_result_rows(): a stable sort, so rows equal on every key keep the builders' order. A key
//   position outside a row gives MVL_E_INTERNAL_LOCAL (0xE3000002) before any row moves; the
//   comparators themselves assume positions inside the rows. Given a count (OFFSET + LIMIT), it
//   keeps only the first `count` rows of that order, which it selects without ordering the rest.
//   Beside the rows it holds at most a few cells a row, however many keys there are.
// - first_rows_keeper: the same first rows of rows offered one at a time, in the builders' order,
//   so that a row that is not among them is dropped as soon as it is built.
// Calling thread; the comparators allocate nothing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "client/api.h"
#include "query/runner/query_context.h"
#include "query/shaping/query_result.h"

namespace mvl::query {

int compare_cells(const result_cell& a, const result_cell& b) noexcept;

std::vector<order_by_column> deciding_keys(std::span<const order_by_column> keys);

bool row_before(std::span<const order_by_column> keys, std::span<const result_cell> a,
                std::span<const result_cell> b) noexcept;

bool row_before_grouped(std::span<const order_by_column> keys, std::span<const std::uint32_t> group_sizes,
                        std::span<const result_cell> a, std::span<const result_cell> b) noexcept;

// Without keys the rows stay as they are; an empty `group_sizes` sorts by row_before. `count` 0:
// every row stays.
mvl_error_t sort_result_rows(result_rows& rows, std::span<const order_by_column> keys,
                             std::span<const std::uint32_t> group_sizes, std::uint64_t count = 0);
mvl_error_t sort_result_rows(std::vector<std::vector<result_cell>>& rows,
                             std::span<const order_by_column> keys,
                             std::span<const std::uint32_t> group_sizes, std::uint64_t count = 0);

class first_rows_keeper {
public:
    // Every offered row reaches every key position; `count` is at least 1.
    first_rows_keeper(std::vector<order_by_column> keys, std::vector<std::uint32_t> group_sizes,
                      std::uint64_t count);
    // Takes the row's cells when it is among the first so far (true); `row` then holds the cells
    // of the row it pushed out (or none), for the next row to reuse. A row it does not take stays
    // as it was.
    bool offer(std::vector<result_cell>& row);
    // Whether offer() would take a row of these cells; only its key positions are read, so a
    // builder may fill those alone first and the rest only for a row that is taken.
    bool would_take(std::span<const result_cell> row) const noexcept {
        return heap_.size() < count_ || keys_before(row, heap_.front().cells);
    }
    const std::vector<order_by_column>& keys() const noexcept { return keys_; }
    const std::vector<std::uint32_t>& group_sizes() const noexcept { return group_sizes_; }
    // Once the keeper is full, the cells of its last kept row in order, which a row must come
    // before to be taken; null while it takes every row.
    const result_cell* last_kept() const noexcept {
        return heap_.size() < count_ ? nullptr : heap_.front().cells.data();
    }
    // The kept rows in order, as a table of `width` cells a row; the keeper is empty afterwards.
    result_rows take(std::uint32_t width);

private:
    struct kept_row {
        std::vector<result_cell> cells;
        std::uint64_t arrival;
    };
    bool keys_before(std::span<const result_cell> a, std::span<const result_cell> b) const noexcept;
    bool in_order(const kept_row& a, const kept_row& b) const noexcept;

    std::vector<order_by_column> keys_;
    std::vector<std::uint32_t> group_sizes_;
    std::uint64_t count_;
    std::uint64_t arrivals_ = 0;
    std::vector<kept_row> heap_;  // the last kept row in order on top
};

}  // namespace mvl::query
