/*
 * Computes the bitwise AND of two operands by the shape of the pair. The switch tries the integer
 * pairs first: two single values are combined in place, and int64 rows on either side go to one of
 * the three kernels at the end. A pair that matches none of these falls through to the zero
 * results, where the operands count just for their number of rows. The operands are read through
 * views, and the result in the caller's slot owns its numbers.
 */
#include "query/evaluation/bitwise_and.h"

#include "client/api.h"
#include "query/evaluation/kernel_loops.h"

namespace mvl::query {

namespace vi = value_index;

namespace {

// The first element and row count of a row operand; no rows (nullptr) for a single operand.
struct and_rows {
    const void* first{nullptr};
    std::size_t n{0};
    // Kept apart from `first`, because an empty column may have a null data pointer and must still
    // give a column of zero rows, not a single 0.
    bool is_rows{false};
};

template <class T>
and_rows rows_in(const condition_value& v) {
    const auto rows = rows_of<T>(v);
    return {rows.data(), rows.size(), true};
}

and_rows and_rows_of(const condition_value& v) {
    switch (v.index()) {
        case vi::int64_col:
        case vi::int64_span:
            return rows_in<std::int64_t>(v);
        case vi::double_col:
        case vi::double_span:
            return rows_in<double>(v);
        case vi::ts_col:
        case vi::ts_span:
            return rows_in<mvl::timespec>(v);
        case vi::str_col:
        case vi::str_span:
            return rows_in<std::string>(v);
        case vi::blob_view: {
            const auto rows = std::get<vi::blob_view>(v);
            return {rows.data(), rows.size(), true};
        }
        default:
            return {};
    }
}

bool is_int64_rows(const condition_value& v) noexcept {
    return v.index() == vi::int64_col || v.index() == vi::int64_span;
}

}  // namespace

value_slot& dispatch_bitwise_and_right_any(value_slot& out, const operand_binding& operands,
                                           const condition_value& left) {
    const condition_value& right = operands.right;
    const bool left_int = left.index() == vi::int64, right_int = right.index() == vi::int64;
    if (left_int && right_int) {
        out.emplace(std::in_place_index<vi::int64>, std::get<vi::int64>(left) & std::get<vi::int64>(right));
        return out;
    }
    // With a right operand that is no integer neither return is taken, and control drops to the
    // zeros below: three int64 rows & a double give three zeros.
    if (is_int64_rows(left)) {
        const auto l = rows_of<std::int64_t>(left);
        if (right_int)
            return kernels::bitwise_and_int64_col_int64(out, l.data(), l.size(), std::get<vi::int64>(right));
        if (is_int64_rows(right)) {
            const auto r = rows_of<std::int64_t>(right);
            return kernels::bitwise_and_int64_col_int64_col(out, l.data(), l.size(), r.data(), r.size());
        }
    } else if (left_int && is_int64_rows(right)) {
        const auto r = rows_of<std::int64_t>(right);
        return kernels::bitwise_and_int64_int64_col(out, std::get<vi::int64>(left), r.data(), r.size());
    }
    const and_rows l = and_rows_of(left), r = and_rows_of(right);
    // Unlike two int64 columns, sides of different length are accepted here: 2 blobs & 3 texts
    // give 2 zeros.
    if (l.is_rows && r.is_rows) return kernels::bitwise_and_zeros(out, l.first, l.n, r.first, r.n);
    if (l.is_rows) return kernels::bitwise_and_zeros(out, l.first, l.n, right);
    if (r.is_rows) return kernels::bitwise_and_zeros(out, left, r.first, r.n);
    out.emplace(std::in_place_index<vi::int64>, std::int64_t{0});
    return out;
}

}  // namespace mvl::query

namespace mvl::query::kernels {

value_slot& bitwise_and_int64_int64_col(value_slot& out, std::int64_t left, const std::int64_t* right,
                                        std::size_t n) {
    return column_of_rows<value_index::int64_col>(out, right, n, [left](std::int64_t x) { return left & x; });
}

value_slot& bitwise_and_int64_col_int64(value_slot& out, const std::int64_t* left, std::size_t n,
                                        std::int64_t right) {
    return column_of_rows<value_index::int64_col>(out, left, n,
                                                  [right](std::int64_t x) { return x & right; });
}

// The count check comes before the slot is touched, so a refusal leaves it empty. The lambda moves
// its own copy of the pointer one row per call, so it must be called exactly once for each left
// row: {5, 6} & {3, 3} gives {1, 2}.
value_slot& bitwise_and_int64_col_int64_col(value_slot& out, const std::int64_t* left, std::size_t n,
                                            const std::int64_t* right, std::size_t right_n) {
    // Rows of one table pair up; a shorter right side would be read past its end.
    if (right_n != n) throw MVL_E_INVALID_QUERY;
    // The loop visits the rows in order: the right side walks along with it.
    return column_of_rows<value_index::int64_col>(out, left, n,
                                                  [right](std::int64_t x) mutable { return x & *right++; });
}

}  // namespace mvl::query::kernels
