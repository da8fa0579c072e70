/*
 * Edits a table of cells held as one contiguous block, where the cell of row r and column c sits
 * at r * width_ + c. The edits keep cells_.size() equal to count_ * width_, so what adds or drops
 * cells adjusts the count or the width in the same call. A pushed row's width is checked before
 * its cells are copied, so a refused row leaves the table as it was.
 */
#include "query/shaping/result_rows.h"

#include <algorithm>

#include "client/api/api_exception.h"

namespace mvl::query {

namespace {

result_cell null_table_cell() noexcept {
    result_cell cell{};
    cell.type = MVL_QUERY_CELL_NULL;
    return cell;
}

[[noreturn]] void width_mismatch(std::size_t width, std::size_t cells) {
    throw api_exception(MVL_E_INTERNAL_LOCAL, "a result row of {} cells in a table of {}", cells, width);
}

}  // namespace

result_rows::result_rows(const std::vector<std::vector<result_cell>>& rows) {
    *this = rows;
}

// The copy is built aside and moved in at the end, so an uneven row that throws halfway leaves the
// old rows in place.
result_rows& result_rows::operator=(const std::vector<std::vector<result_cell>>& rows) {
    result_rows table(rows.empty() ? 0 : static_cast<std::uint32_t>(rows.front().size()));
    table.reserve(rows.size());
    for (const auto& r : rows) table.push_back(r);
    return *this = std::move(table);
}

void result_rows::set_width(std::uint32_t width) {
    if (count_ != 0 && width != width_) width_mismatch(width_, width);
    width_ = width;
}

result_rows::row result_rows::append_row() {
    cells_.resize(cells_.size() + width_, null_table_cell());
    ++count_;
    return back();
}

void result_rows::reserve_more(std::size_t rows) {
    const std::size_t wanted = (count_ + rows) * width_;
    if (wanted <= cells_.capacity()) return;
    // Capacity counts cells, not rows: with room for 100 and 101 wanted, 200 are reserved.
    cells_.reserve(std::max(wanted, 2 * cells_.capacity()));
}

result_cell* result_rows::append_unwritten_rows(std::size_t rows) {
    const std::size_t at = cells_.size();
    cells_.resize(at + rows * width_);
    count_ += rows;
    return width_ == 0 ? nullptr : cells_.data() + at;
}

void result_rows::push_back(const_row cells) {
    if (count_ == 0 && width_ == 0) width_ = static_cast<std::uint32_t>(cells.size());
    if (cells.size() != width_) width_mismatch(width_, cells.size());
    cells_.insert(cells_.end(), cells.begin(), cells.end());
    ++count_;
}

void result_rows::pop_back() noexcept {
    cells_.resize(cells_.size() - width_);
    --count_;
}

// The width stays, so the next pushed row must still match it unless it is 0.
void result_rows::clear() noexcept {
    cells_.clear();
    count_ = 0;
}

void result_rows::resize(std::size_t rows) {
    cells_.resize(rows * width_, null_table_cell());
    count_ = rows;
}

void result_rows::erase_front(std::size_t rows) {
    if (rows >= count_) {
        clear();
        return;
    }
    cells_.erase(cells_.begin(), cells_.begin() + static_cast<std::ptrdiff_t>(rows * width_));
    count_ -= rows;
}

void result_rows::keep_rows(std::span<const std::size_t> order) {
    // Built apart because the order may go backwards: with {4, 0, 2}, writing row 4 over row 0 in
    // place would destroy the row wanted next.
    decltype(cells_) kept;
    kept.reserve(order.size() * width_);
    for (const std::size_t r : order) {
        const const_row cells = (*this)[r];
        kept.insert(kept.end(), cells.begin(), cells.end());
    }
    cells_ = std::move(kept);
    count_ = order.size();
}

void result_rows::remove_columns(std::span<const std::uint32_t> positions) {
    const auto inside = static_cast<std::uint32_t>(
        std::count_if(positions.begin(), positions.end(), [this](std::uint32_t p) { return p < width_; }));
    if (inside == 0) return;
    const std::uint32_t width = width_ - inside;
    // In place: each kept cell moves to an address no later than its own.
    std::size_t out = 0;
    // width_ keeps its old value until the loop ends because it locates the source cells: with
    // width 4 and columns 0 and 2 gone, row 1's column 1 moves from index 5 to 2.
    for (std::size_t r = 0; r < count_; ++r) {
        std::size_t next = 0;
        for (std::uint32_t c = 0; c < width_; ++c) {
            if (next < positions.size() && positions[next] == c) {
                ++next;
                continue;
            }
            cells_[out++] = cells_[r * width_ + c];
        }
    }
    cells_.resize(out);
    width_ = width;
}

std::vector<std::vector<result_cell>> result_rows::to_vectors() const {
    std::vector<std::vector<result_cell>> out;
    out.reserve(count_);
    for (const const_row r : *this) out.emplace_back(r.begin(), r.end());
    return out;
}

}  // namespace mvl::query
