// Joining the texts of two operands, row by row: the kernels of concatenation, and of plus
// between two texts. A side is a text source: one text for every row (single_text,
// single_int64) or one per row (text_rows, int64_rows, blob_rows). An int64 gives its decimal
// text from std::to_chars (no locale: a minus sign, the digits, nothing else; INT64_MIN included);
// a blob gives its bytes unchanged. Nothing between the two texts, and no null marker is tested.
//
// join_texts(): two single sources give an owned string (alternative 6); with a row source on
// either side an owning text column (13) of that side's row count. Two row sources of different
// row counts are refused with MVL_E_INVALID_QUERY before any row is read. The column is reserved
// at its final size; memory exhaustion and the string length error leave the slot empty.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/api.h"
#include "query/evaluation/condition_value.h"

namespace mvl::query {

// The longest decimal text of an int64: a sign and 19 digits.
inline constexpr std::size_t int64_text_capacity = 20;

struct decimal_text {
    char digits[int64_text_capacity];
    std::size_t length{0};

    explicit decimal_text(std::int64_t x) noexcept {
        length =
            static_cast<std::size_t>(std::to_chars(digits, digits + int64_text_capacity, x).ptr - digits);
    }
    std::string_view view() const noexcept { return {digits, length}; }
};

inline std::string concat_int64_texts(std::int64_t left, std::int64_t right) {
    std::string joined(decimal_text(left).view());
    joined += decimal_text(right).view();
    return joined;
}

namespace kernels {

struct single_text {
    static constexpr bool per_row = false;
    std::string_view text;
    std::string_view at(std::size_t) const noexcept { return text; }
};

struct single_int64 {
    static constexpr bool per_row = false;
    decimal_text text;
    explicit single_int64(std::int64_t x) noexcept : text(x) {}
    std::string_view at(std::size_t) const noexcept { return text.view(); }
};

struct text_rows {
    static constexpr bool per_row = true;
    std::span<const std::string> rows;
    std::size_t size() const noexcept { return rows.size(); }
    std::string_view at(std::size_t i) const noexcept { return rows[i]; }
};

struct int64_rows {
    static constexpr bool per_row = true;
    std::span<const std::int64_t> rows;
    std::size_t size() const noexcept { return rows.size(); }
    // The view lasts until the next call.
    std::string_view at(std::size_t i) noexcept {
        text = decimal_text(rows[i]);
        return text.view();
    }
    decimal_text text{0};
};

struct blob_rows {
    static constexpr bool per_row = true;
    std::span<const blob_element> rows;
    std::size_t size() const noexcept { return rows.size(); }
    std::string_view at(std::size_t i) const noexcept {
        const blob_element& b = rows[i];
        return {reinterpret_cast<const char*>(b.begin), static_cast<std::size_t>(b.end - b.begin)};
    }
};

inline std::string joined_text(std::string_view a, std::string_view b) {
    std::string s;
    s.reserve(a.size() + b.size());
    s.append(a).append(b);
    return s;
}

template <class Left, class Right>
value_slot& join_texts(value_slot& out, Left left, Right right) {
    if constexpr (!Left::per_row && !Right::per_row) {
        out.emplace(std::in_place_index<value_index::string>, joined_text(left.at(0), right.at(0)));
    } else {
        std::size_t n = 0;
        if constexpr (Left::per_row) {
            n = left.size();
            if constexpr (Right::per_row) {
                if (right.size() != n) throw MVL_E_INVALID_QUERY;
            }
        } else {
            n = right.size();
        }
        std::vector<std::string> column;
        column.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::string_view a = left.at(i);
            column.push_back(joined_text(a, right.at(i)));
        }
        out.emplace(std::in_place_index<value_index::str_col>, std::move(column));
    }
    return out;
}

// Calls `join` with the text source of `v` and returns true; false, `join` not called, for an
// operand without a text form (the null truth's cases).
template <class Join>
bool with_text_source(const condition_value& v, Join&& join) {
    namespace vi = value_index;
    switch (v.index()) {
        case vi::int64:
            join(single_int64(std::get<vi::int64>(v)));
            return true;
        case vi::string:
            join(single_text{std::get<vi::string>(v)});
            return true;
        case vi::string_ref:
            join(single_text{*std::get<vi::string_ref>(v)});
            return true;
        case vi::int64_col:
        case vi::int64_span:
            join(int64_rows{rows_of<std::int64_t>(v)});
            return true;
        case vi::str_col:
        case vi::str_span:
            join(text_rows{rows_of<std::string>(v)});
            return true;
        case vi::blob_view:
            join(blob_rows{std::get<vi::blob_view>(v)});
            return true;
        default:
            return false;
    }
}

}  // namespace kernels
}  // namespace mvl::query
