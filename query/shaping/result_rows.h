// The rows of a result table, stored once: one block of rows x width cells, row after row, so
// that the C view's row pointers point into it and the whole table is freed at once.
//
// - A row is a span of `width()` cells; it stays valid until the table grows, shrinks or moves
//   rows (append_row, push_back, keep_rows, erase_front, remove_columns, shrink_to_fit). A move
//   of the table keeps every cell's address.
// - A table without width takes the width of its first pushed row; a row of another width is a
//   broken invariant (api_exception 0xE3000002), as is a width change while rows are held.
// - keep_rows(): the rows at the given indices, in that order (each index at most once).
// - remove_columns(): the given positions (ascending, distinct, inside the width) leave every row.
// - A block of 4 MiB or more comes from huge_page_allocator: freed, it is cached for the next.
// Calling thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>
#include <vector>

#include "client/api.h"
#include "runtime/memory/huge_page_allocator.h"

namespace mvl::query {

using result_cell = mvl_query_cell_t;

class result_rows {
public:
    using row = std::span<result_cell>;
    using const_row = std::span<const result_cell>;

    template <class Table, class Row>
    class basic_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Row;
        using difference_type = std::ptrdiff_t;
        using reference = Row;
        using pointer = void;

        basic_iterator() = default;
        basic_iterator(Table* table, std::size_t at) noexcept : table_(table), at_(at) {}
        Row operator*() const noexcept { return (*table_)[at_]; }
        Row operator[](difference_type n) const noexcept {
            return (*table_)[at_ + static_cast<std::size_t>(n)];
        }
        basic_iterator& operator++() noexcept {
            ++at_;
            return *this;
        }
        basic_iterator operator++(int) noexcept {
            basic_iterator old = *this;
            ++at_;
            return old;
        }
        basic_iterator& operator--() noexcept {
            --at_;
            return *this;
        }
        basic_iterator operator--(int) noexcept {
            basic_iterator old = *this;
            --at_;
            return old;
        }
        basic_iterator& operator+=(difference_type n) noexcept {
            at_ += static_cast<std::size_t>(n);
            return *this;
        }
        basic_iterator& operator-=(difference_type n) noexcept {
            at_ -= static_cast<std::size_t>(n);
            return *this;
        }
        basic_iterator operator+(difference_type n) const noexcept {
            basic_iterator i = *this;
            return i += n;
        }
        basic_iterator operator-(difference_type n) const noexcept {
            basic_iterator i = *this;
            return i -= n;
        }
        difference_type operator-(const basic_iterator& o) const noexcept {
            return static_cast<difference_type>(at_) - static_cast<difference_type>(o.at_);
        }
        bool operator==(const basic_iterator& o) const noexcept { return at_ == o.at_; }
        auto operator<=>(const basic_iterator& o) const noexcept { return at_ <=> o.at_; }

    private:
        Table* table_ = nullptr;
        std::size_t at_ = 0;
    };
    using iterator = basic_iterator<result_rows, row>;
    using const_iterator = basic_iterator<const result_rows, const_row>;

    result_rows() = default;
    explicit result_rows(std::uint32_t width) noexcept : width_(width) {}
    // Rows built one by one elsewhere, copied in; they must share one width.
    result_rows(const std::vector<std::vector<result_cell>>& rows);  // NOLINT: a table is its rows
    result_rows& operator=(const std::vector<std::vector<result_cell>>& rows);

    std::uint32_t width() const noexcept { return width_; }
    // Only while no row is held.
    void set_width(std::uint32_t width);
    std::size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }

    row operator[](std::size_t i) noexcept { return {cells_.data() + i * width_, width_}; }
    const_row operator[](std::size_t i) const noexcept { return {cells_.data() + i * width_, width_}; }
    row front() noexcept { return (*this)[0]; }
    row back() noexcept { return (*this)[count_ - 1]; }
    const_row front() const noexcept { return (*this)[0]; }
    const_row back() const noexcept { return (*this)[count_ - 1]; }
    iterator begin() noexcept { return {this, 0}; }
    iterator end() noexcept { return {this, count_}; }
    const_iterator begin() const noexcept { return {this, 0}; }
    const_iterator end() const noexcept { return {this, count_}; }

    // Every cell of the table, row after row.
    result_cell* data() noexcept { return cells_.data(); }
    const result_cell* data() const noexcept { return cells_.data(); }

    // A new last row of null cells.
    row append_row();
    // `rows` new last rows whose cells are left unwritten, for a builder that writes every cell
    // of them before anything reads the table; the first new cell (null without width).
    result_cell* append_unwritten_rows(std::size_t rows);
    void push_back(const_row cells);
    void push_back(std::initializer_list<result_cell> cells) {
        push_back(const_row(cells.begin(), cells.size()));
    }
    void pop_back() noexcept;
    void reserve(std::size_t rows) { cells_.reserve(rows * width_); }
    // Room for `rows` rows more; a table that must grow at least doubles its room, so that a
    // builder adding many small blocks copies each cell a bounded number of times.
    void reserve_more(std::size_t rows);
    // The rows the table holds without growing.
    std::size_t capacity() const noexcept { return width_ == 0 ? 0 : cells_.capacity() / width_; }
    void clear() noexcept;
    // Fewer rows keep the first ones; more add null rows.
    void resize(std::size_t rows);
    void erase_front(std::size_t rows);
    void keep_rows(std::span<const std::size_t> order);
    void remove_columns(std::span<const std::uint32_t> positions);
    void shrink_to_fit() { cells_.shrink_to_fit(); }

    std::vector<std::vector<result_cell>> to_vectors() const;

private:
    std::uint32_t width_ = 0;
    std::size_t count_ = 0;
    // A large table's block goes back to the large-block cache when freed, so that the next
    // result of about its size reuses pages already mapped instead of faulting in fresh ones.
    large_vector<result_cell> cells_;
};

}  // namespace mvl::query
