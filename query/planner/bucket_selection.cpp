/*
 * Implements the operations on the row selections of a bucket: telling whether two records hold
 * the same rows, moving a record to another base time, and merging two records. The offsets stamp
 * links them: stamp_offsets() sets it, same_rows() uses it as a shortcut, and rebase() and
 * merge_rows() clear it when they rewrite offsets. Merging goes through sorted row positions, so
 * the inputs need not be in time order.
 */
#include "query/planner/bucket_selection.h"

#include <algorithm>
#include <atomic>
#include <numeric>

namespace mvl::query {

void bucket_selection::stamp_offsets() noexcept {
    // Statements run on several threads at once; a stamp is never reused within the process.
    static std::atomic<std::uint64_t> last{0};
    // The added 1 makes the first stamp 1, keeping 0 free for "no stamp". Relaxed order is enough
    // because only the uniqueness of the number matters, and it orders no other memory.
    offsets_identity = last.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool same_rows(const bucket_selection& a, const bucket_selection& b) noexcept {
    if (a.base_time != b.base_time || a.row_offsets.size() != b.row_offsets.size()) return false;
    // The base time and count were compared above, because a copy can keep its stamp while its
    // base_time is changed.
    if (a.offsets_identity != 0 && a.offsets_identity == b.offsets_identity) return true;
    return a.row_offsets == b.row_offsets;
}

mvl::timespec timestamp_at(const bucket_selection& b, std::size_t i) noexcept {
    if (i >= b.row_offsets.size()) return {0, 0};
    return point_time(b.base_time, b.row_offsets[i]);
}

bucket_selection bucket_selection::rebase(const bucket_selection& source, std::int64_t new_base_time) {
    bucket_selection copy(source);
    if (new_base_time == source.base_time) return copy;
    // Unsigned arithmetic wraps where signed overflow would be undefined. From base 1000 to 2000
    // the shift is -1,000,000,000 modulo 2^64, so an offset of 5,000,000 becomes -995,000,000.
    const auto shift =
        (static_cast<std::uint64_t>(source.base_time) - static_cast<std::uint64_t>(new_base_time)) *
        1'000'000u;
    for (auto& offset : copy.row_offsets)
        offset = static_cast<std::int64_t>(static_cast<std::uint64_t>(offset) + shift);
    copy.base_time = new_base_time;
    copy.offsets_identity = 0;
    return copy;
}

namespace {

// Row positions of b in ascending offset order, equal offsets in row order (so the first row of
// an offset comes first, as a keyed set would keep it).
std::vector<std::uint32_t> rows_by_offset(const bucket_selection& b) {
    std::vector<std::uint32_t> order(b.row_offsets.size());
    std::iota(order.begin(), order.end(), 0u);
    if (!std::is_sorted(b.row_offsets.begin(), b.row_offsets.end()))
        std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
            // std::sort is not stable, so the row number breaks ties.
            return b.row_offsets[x] != b.row_offsets[y] ? b.row_offsets[x] < b.row_offsets[y] : x < y;
        });
    return order;
}

// A row beyond the stored words counts as not selected instead of being read out of bounds.
bool bit_of(const bucket_selection& b, std::size_t row) noexcept {
    return row / 64 < b.selection_words.size() && b.selected(row);
}

}  // namespace

void bucket_selection::merge_rows(bucket_selection& into, const bucket_selection& other) {
    const auto left = rows_by_offset(into);
    const auto right = rows_by_offset(other);
    std::vector<std::int64_t> offsets;
    offsets.reserve(left.size() + right.size());
    std::vector<std::uint64_t> words;
    words.reserve(words_for_rows(left.size() + right.size()));
    auto append = [&](std::int64_t offset, bool bit) {
        if (!offsets.empty() && offsets.back() == offset) return;  // the first holder of an offset wins
        const std::size_t row = offsets.size();
        offsets.push_back(offset);
        if (row % 64 == 0) words.push_back(0);
        if (bit) words.back() |= std::uint64_t{1} << (row % 64);
    };
    std::size_t i = 0, j = 0;
    while (i < left.size() || j < right.size()) {
        // On equal offsets the left row goes first, so append() keeps its bit and drops the one
        // from `other`.
        const bool take_left = j == right.size() ||
                               (i < left.size() && into.row_offsets[left[i]] <= other.row_offsets[right[j]]);
        if (take_left) {
            append(into.row_offsets[left[i]], bit_of(into, left[i]));
            ++i;
        } else {
            append(other.row_offsets[right[j]], bit_of(other, right[j]));
            ++j;
        }
    }
    // Replaced only after the loop, which still reads the old offsets and bits of `into` through
    // the positions in `left`.
    into.row_offsets = std::move(offsets);
    into.selection_words = std::move(words);
    into.row_count = static_cast<std::uint32_t>(into.row_offsets.size());
    into.offsets_identity = 0;
}

}  // namespace mvl::query
