#include "query/shaping/row_ordering.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_set>

namespace mvl::query {
// Named, so that no other file of the library can meet these helpers in a unity batch.
namespace ordering_rules {
namespace {

template <class T>
int three_way(const T& a, const T& b) noexcept {
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compare_bytes(const mvl_query_bytes_t& a, const mvl_query_bytes_t& b) noexcept {
    const std::uint32_t common = std::min(a.length, b.length);
    if (common != 0) {
        // memcmp compares as unsigned bytes.
        const int d = std::memcmp(a.data, b.data, common);
        if (d != 0) return d < 0 ? -1 : 1;
    }
    return three_way(a.length, b.length);
}

bool is_descending(const order_by_column& key) noexcept {
    return key.order == ast::sort_order::desc;
}

int directed(int d, bool descending) noexcept {
    return descending ? -d : d;
}

// The first non-null cell of the group's columns in the group's direction, or a null cell.
result_cell fold_group(std::span<const order_by_column> group, bool descending,
                       std::span<const result_cell> row) noexcept {
    result_cell folded = row[group[0].position];
    for (std::size_t k = 1; k < group.size(); ++k) {
        const result_cell& next = row[group[k].position];
        if (folded.type == MVL_QUERY_CELL_NULL)
            folded = next;
        else if (next.type != MVL_QUERY_CELL_NULL && directed(compare_cells(folded, next), descending) > 0)
            folded = next;
    }
    return folded;
}

int compare_grouped(std::span<const order_by_column> keys, std::span<const std::uint32_t> group_sizes,
                    std::span<const result_cell> a, std::span<const result_cell> b) noexcept {
    std::size_t i = 0;
    for (const std::uint32_t size : group_sizes) {
        if (i >= keys.size()) break;
        if (size == 0) continue;
        // A group running past the keys holds only the keys there are.
        const std::size_t n = std::min<std::size_t>(size, keys.size() - i);
        const bool descending = is_descending(keys[i]);
        int r = 0;
        if (n == 1) {
            r = compare_cells(a[keys[i].position], b[keys[i].position]);
        } else {
            const auto group = keys.subspan(i, n);
            r = compare_cells(fold_group(group, descending, a), fold_group(group, descending, b));
        }
        r = directed(r, descending);
        if (r != 0) return r;
        i += size;
    }
    return 0;
}

}  // namespace
}  // namespace ordering_rules

std::vector<order_by_column> deciding_keys(std::span<const order_by_column> keys) {
    std::vector<order_by_column> out;
    out.reserve(keys.size());
    std::unordered_set<std::uint64_t> seen;
    for (const order_by_column& key : keys)
        if (seen.insert(key.position).second) out.push_back(key);
    return out;
}

int compare_cells(const result_cell& a, const result_cell& b) noexcept {
    if (a.type != b.type) return a.type < b.type ? -1 : 1;
    switch (a.type) {
        case MVL_QUERY_CELL_DOUBLE:
            return ordering_rules::three_way(a.value.double_value,
                                             b.value.double_value);  // NaN: neither is less
        case MVL_QUERY_CELL_BLOB:
        case MVL_QUERY_CELL_STRING:
            return ordering_rules::compare_bytes(a.value.bytes, b.value.bytes);
        case MVL_QUERY_CELL_INT64:
            return ordering_rules::three_way(a.value.int64_value, b.value.int64_value);
        case MVL_QUERY_CELL_TIMESTAMP: {
            const int d = ordering_rules::three_way(a.value.timestamp.tv_sec, b.value.timestamp.tv_sec);
            return d != 0 ? d
                          : ordering_rules::three_way(a.value.timestamp.tv_nsec, b.value.timestamp.tv_nsec);
        }
        case MVL_QUERY_CELL_COUNT:
            return ordering_rules::three_way(a.value.count, b.value.count);
        default:
            return 0;  // NULL, and types without an order
    }
}

bool row_before(std::span<const order_by_column> keys, std::span<const result_cell> a,
                std::span<const result_cell> b) noexcept {
    for (const order_by_column& key : keys) {
        const int d = compare_cells(a[key.position], b[key.position]);
        if (d != 0) return ordering_rules::is_descending(key) ? d > 0 : d < 0;
    }
    return false;
}

bool row_before_grouped(std::span<const order_by_column> keys, std::span<const std::uint32_t> group_sizes,
                        std::span<const result_cell> a, std::span<const result_cell> b) noexcept {
    return ordering_rules::compare_grouped(keys, group_sizes, a, b) < 0;
}

namespace ordering_rules {
namespace {

// The later keys whose cells wait beside the sort's entries for a tie; the keys after them are
// read from the rows themselves.
constexpr std::size_t copied_tie_keys = 3;

// The rows' places in the order (the first `count` of them, or all), or none when a key lies
// outside a row. The sort moves entries that carry the first key's cell, and the next keys'
// cells (a few) wait side by side for a tie; the keys past those, and grouped keys, which fold
// several cells, compare the rows themselves. Ungrouped, a key at a position an earlier key
// reads never decides: it is left out.
template <class Rows>
std::optional<std::vector<std::size_t>> sorted_order(const Rows& rows, std::span<const order_by_column> given,
                                                     std::span<const std::uint32_t> group_sizes,
                                                     std::uint64_t count) {
    std::uint64_t widest = 0;
    for (const order_by_column& key : given) widest = std::max(widest, key.position);
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (widest >= rows[r].size()) return std::nullopt;
    struct entry {
        result_cell first;
        std::size_t row;
    };
    const bool grouped = !group_sizes.empty();
    const std::vector<order_by_column> distinct =
        grouped ? std::vector<order_by_column>(given.begin(), given.end()) : deciding_keys(given);
    const std::span<const order_by_column> keys(distinct);
    const std::size_t others = grouped ? 0 : std::min(keys.size() - 1, copied_tie_keys);
    std::vector<order_by_column> later(keys.begin() + 1,
                                       keys.begin() + 1 + static_cast<std::ptrdiff_t>(others));
    for (std::size_t i = 0; i < later.size(); ++i) later[i].position = i;
    const std::span<const order_by_column> rest = keys.subspan(1 + others);
    std::vector<result_cell> tie_cells(rows.size() * others);
    std::vector<entry> entries(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::span<const result_cell> row = rows[r];
        entries[r] = {row[keys[0].position], r};
        for (std::size_t i = 0; i < others; ++i) tie_cells[r * others + i] = row[keys[i + 1].position];
    }
    const bool descending = is_descending(keys[0]);
    const auto before = [&](const entry& a, const entry& b) {
        if (grouped) return row_before_grouped(keys, group_sizes, rows[a.row], rows[b.row]);
        const int d = compare_cells(a.first, b.first);
        if (d != 0) return descending ? d > 0 : d < 0;
        if (others != 0) {
            const std::span<const result_cell> ta(tie_cells.data() + a.row * others, others);
            const std::span<const result_cell> tb(tie_cells.data() + b.row * others, others);
            if (row_before(later, ta, tb)) return true;
            if (row_before(later, tb, ta)) return false;
        }
        return !rest.empty() && row_before(rest, rows[a.row], rows[b.row]);
    };
    std::size_t kept = entries.size();
    if (count != 0 && count < entries.size()) {
        // Equal rows are told apart by their place, which makes the selection stable.
        kept = static_cast<std::size_t>(count);
        std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end(),
                          [&](const entry& a, const entry& b) {
                              if (before(a, b)) return true;
                              return !before(b, a) && a.row < b.row;
                          });
    } else {
        std::stable_sort(entries.begin(), entries.end(), before);
    }
    std::vector<std::size_t> order(kept);
    for (std::size_t i = 0; i < kept; ++i) order[i] = entries[i].row;
    return order;
}

}  // namespace
}  // namespace ordering_rules

mvl_error_t sort_result_rows(result_rows& rows, std::span<const order_by_column> keys,
                             std::span<const std::uint32_t> group_sizes, std::uint64_t count) {
    if (keys.empty()) return MVL_SUCCESS;
    const auto order = ordering_rules::sorted_order(rows, keys, group_sizes, count);
    if (!order) return MVL_E_INTERNAL_LOCAL;
    rows.keep_rows(*order);
    return MVL_SUCCESS;
}

mvl_error_t sort_result_rows(std::vector<std::vector<result_cell>>& rows,
                             std::span<const order_by_column> keys,
                             std::span<const std::uint32_t> group_sizes, std::uint64_t count) {
    if (keys.empty()) return MVL_SUCCESS;
    const auto order = ordering_rules::sorted_order(rows, keys, group_sizes, count);
    if (!order) return MVL_E_INTERNAL_LOCAL;
    // The rows move once, at the end, when nothing can fail any more.
    std::vector<std::vector<result_cell>> sorted;
    sorted.reserve(order->size());
    for (const std::size_t r : *order) sorted.push_back(std::move(rows[r]));
    rows = std::move(sorted);
    return MVL_SUCCESS;
}

first_rows_keeper::first_rows_keeper(std::vector<order_by_column> keys,
                                     std::vector<std::uint32_t> group_sizes, std::uint64_t count)
    : keys_(group_sizes.empty() ? deciding_keys(keys) : std::move(keys)),
      group_sizes_(std::move(group_sizes)),
      count_(count) {}

bool first_rows_keeper::keys_before(std::span<const result_cell> a,
                                    std::span<const result_cell> b) const noexcept {
    return group_sizes_.empty() ? row_before(keys_, a, b) : row_before_grouped(keys_, group_sizes_, a, b);
}

// A later arrival comes after every kept row it equals.
bool first_rows_keeper::in_order(const kept_row& a, const kept_row& b) const noexcept {
    if (keys_before(a.cells, b.cells)) return true;
    return !keys_before(b.cells, a.cells) && a.arrival < b.arrival;
}

bool first_rows_keeper::offer(std::vector<result_cell>& row) {
    const auto later_in_order = [this](const kept_row& a, const kept_row& b) { return in_order(a, b); };
    const std::uint64_t arrival = arrivals_++;
    if (heap_.size() < count_) {
        heap_.push_back({{}, arrival});
        heap_.back().cells.swap(row);
        std::push_heap(heap_.begin(), heap_.end(), later_in_order);
        return true;
    }
    if (!keys_before(row, heap_.front().cells)) return false;
    std::pop_heap(heap_.begin(), heap_.end(), later_in_order);
    heap_.back().cells.swap(row);
    heap_.back().arrival = arrival;
    std::push_heap(heap_.begin(), heap_.end(), later_in_order);
    return true;
}

result_rows first_rows_keeper::take(std::uint32_t width) {
    std::sort(heap_.begin(), heap_.end(),
              [this](const kept_row& a, const kept_row& b) { return in_order(a, b); });
    result_rows rows(width);
    rows.reserve(heap_.size());
    for (const kept_row& r : heap_) rows.push_back(r.cells);
    heap_.clear();
    return rows;
}

}  // namespace mvl::query
