// The row loops every condition kernel is an instance of: a bitmap of one bit per row written
// word by word, or an owning column of one element per row. A kernel reads its operand in place,
// allocates its result once at its final size and constructs exactly one value in its slot; on
// failure (memory exhaustion) the slot stays empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "query/evaluation/condition_value.h"

namespace mvl::query::kernels {

// Bit i set where `holds(first[i])`; kind 4 even for 0 rows.
template <class T, class Predicate>
value_slot& bitmap_of_rows(value_slot& out, const T* first, std::size_t n, Predicate holds) {
    std::vector<std::uint64_t> words((n + 63) / 64, 0);
    const std::size_t full = n / 64;
    for (std::size_t w = 0; w < full; ++w) {
        std::uint64_t word = 0;
        const T* row = first + w * 64;
        for (std::size_t b = 0; b < 64; ++b) word |= static_cast<std::uint64_t>(holds(row[b])) << b;
        words[w] = word;
    }
    if (full * 64 < n) {
        std::uint64_t word = 0;
        for (std::size_t i = full * 64; i < n; ++i)
            word |= static_cast<std::uint64_t>(holds(first[i])) << (i % 64);
        words[full] = word;
    }
    out.emplace(std::in_place_index<value_index::truth>,
                condition_result(condition_result::bitmap_kind, row_bitmap::from_words(words, n)));
    return out;
}

// Bit i set where `holds(left[i], right[i])`; both runs hold n rows.
template <class L, class R, class Predicate>
value_slot& bitmap_of_row_pairs(value_slot& out, const L* left, const R* right, std::size_t n,
                                Predicate holds) {
    std::vector<std::uint64_t> words((n + 63) / 64, 0);
    const std::size_t full = n / 64;
    for (std::size_t w = 0; w < full; ++w) {
        std::uint64_t word = 0;
        const L* l = left + w * 64;
        const R* r = right + w * 64;
        for (std::size_t b = 0; b < 64; ++b) word |= static_cast<std::uint64_t>(holds(l[b], r[b])) << b;
        words[w] = word;
    }
    if (full * 64 < n) {
        std::uint64_t word = 0;
        for (std::size_t i = full * 64; i < n; ++i)
            word |= static_cast<std::uint64_t>(holds(left[i], right[i])) << (i % 64);
        words[full] = word;
    }
    out.emplace(std::in_place_index<value_index::truth>,
                condition_result(condition_result::bitmap_kind, row_bitmap::from_words(words, n)));
    return out;
}

// Element i is `map(first[i])`, as the owning column alternative I.
template <std::size_t I, class T, class Map>
value_slot& column_of_rows(value_slot& out, const T* first, std::size_t n, Map map) {
    std::variant_alternative_t<I, condition_value> column;
    column.reserve(n);
    for (std::size_t i = 0; i < n; ++i) column.push_back(map(first[i]));
    out.emplace(std::in_place_index<I>, std::move(column));
    return out;
}

}  // namespace mvl::query::kernels
