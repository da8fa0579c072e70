// Column arithmetic of value expressions: the kernel frame shared by the numeric, time-point and
// concatenation kernels, the four shape templates and the numeric element rules.
//
// - A rule names the stored value types of its sides (`left`, `right`), the value type it writes
//   (`out`), each side's null test and zero, and apply(a, b), the value of one pair.
// - Nulls stay null: apply() gives the null of its output when either side is null (numeric and
//   time-point rules; concatenation reads a null as no text instead). The single and broadcast
//   shapes call apply() on every row as stored; the alignment of two series uses the zeros.
// - Shapes: single with single gives one row at common_timestamp(); a single with a series one
//   row per series row at the series' times; two series the union of their times walked like a
//   merge (equal times pair off in order): a one-sided row that is not null is computed against
//   the other side's zero, a one-sided null gives no row. At equal times a numeric pair is
//   computed as stored, so a null (the int64 marker, NaN) on either side gives null; the other
//   rules (`null_operand_is_unknown` false) replace a null side by its zero unless both are null
//   (then the row is null).
// - Numeric element rules are those of condition arithmetic (arithmetic_rules.h) with these
//   differences: the int64 side of a mixed pair converts to double with its null as NaN, and the
//   zero test of a double divisor applies to mixed pairs too (1.0 / 0 is NaN).
// - Every kernel reserves its output for both operands' rows together (a sum past the vector's
//   maximum throws std::length_error before anything is computed), fills times and values side by
//   side, and hands back a new column of the given type, kind word 0, holding its own storage
//   whatever the type (a none result keeps the storage it was computed in). Operands are only
//   read, but for a left operand handed over (`owned_left`, no one else holds it): each of its
//   values passes to apply() once, as an rvalue, so a rule may reuse it. The status of a kernel
//   result is always 0.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "client/api.h"
#include "query/evaluation/arithmetic_rules.h"
#include "query/planner/timestamped_column.h"
#include "query/tree/operator_tags.h"
#include "runtime/time/time_point.h"

namespace mvl::query {

struct kernel_result {
    mvl_error_t status = MVL_SUCCESS;
    std::shared_ptr<timestamped_column> column;
};

// Equal: that time; one of them null: the other; two different set times: the null time.
inline mvl::timespec common_timestamp(const mvl::timespec& left, const mvl::timespec& right) noexcept {
    if (left == right || right.is_null()) return left;
    if (left.is_null()) return right;
    return mvl::timespec::null();
}

namespace series {

template <class Value>
const column_rows<Value>& rows_of(const timestamped_column& column) {
    return column.rows<column_rows<Value>>();
}

// The left operand's rows: read only, or given away when the kernel owns the column.
template <class Value, bool owned>
auto& left_rows_of(const timestamped_column& column) {
    if constexpr (owned)
        return const_cast<column_rows<Value>&>(column.rows<column_rows<Value>>());
    else
        return column.rows<column_rows<Value>>();
}

// A value of rows read only as it is, of rows given away as an rvalue.
template <class Value>
const Value& pass(const Value& v) noexcept {
    return v;
}
template <class Value>
Value&& pass(Value& v) noexcept {
    return std::move(v);
}

template <class Value>
std::shared_ptr<timestamped_column> finish(std::int32_t type, column_rows<Value>&& rows) {
    auto out = std::make_shared<timestamped_column>();
    out->set_type(type);
    out->take_rows(std::move(rows));
    return out;
}

template <class Value>
column_rows<Value> reserved_rows(std::size_t left, std::size_t right) {
    column_rows<Value> out;
    if (right > out.times.max_size() - left) throw std::length_error("column arithmetic rows");
    out.times.reserve(left + right);
    out.values.reserve(left + right);
    return out;
}

inline bool int64_is_null(std::int64_t v) noexcept {
    return v == arithmetic::int64_null;
}
inline bool double_is_null(double v) noexcept {
    return v != v;
}
// An int64 taking part in a double computation; its null is NaN.
inline double int64_as_double(std::int64_t v) noexcept {
    return int64_is_null(v) ? null_double : static_cast<double>(v);
}

template <class Value>
struct numeric_side;
template <>
struct numeric_side<std::int64_t> {
    static bool is_null(std::int64_t v) noexcept { return int64_is_null(v); }
    static constexpr std::int64_t zero() noexcept { return 0; }
    static double as_double(std::int64_t v) noexcept { return int64_as_double(v); }
};
template <>
struct numeric_side<double> {
    static bool is_null(double v) noexcept { return double_is_null(v); }
    static constexpr double zero() noexcept { return 0.0; }
    static double as_double(double v) noexcept { return v; }
};

// plus, minus, times, divide, modulus and bitwise_and over int64 and double storages.
template <class Op, class Left, class Right>
struct numeric_rule {
    using left = Left;
    using right = Right;
    using out = std::conditional_t<std::is_same_v<Left, std::int64_t> && std::is_same_v<Right, std::int64_t>,
                                   std::int64_t, double>;
    static constexpr bool null_operand_is_unknown = true;
    static bool left_null(Left a) noexcept { return numeric_side<Left>::is_null(a); }
    static bool right_null(Right b) noexcept { return numeric_side<Right>::is_null(b); }
    static constexpr Left left_zero() noexcept { return numeric_side<Left>::zero(); }
    static constexpr Right right_zero() noexcept { return numeric_side<Right>::zero(); }

    static out apply(Left a, Right b) noexcept {
        if constexpr (std::is_same_v<out, std::int64_t>) {
            if (int64_is_null(a) || int64_is_null(b)) return arithmetic::int64_null;
            if constexpr (std::is_same_v<Op, bitwise_and>)
                return a & b;
            else
                return arithmetic::element<Op>(a, b);
        } else {
            // NaN passes through every double rule, so a null side needs no test of its own.
            return arithmetic::element<Op>(numeric_side<Left>::as_double(a),
                                           numeric_side<Right>::as_double(b));
        }
    }
};

template <class Rule, bool owned_left = false>
kernel_result apply_single_single(std::int32_t type, const timestamped_column& l,
                                  const timestamped_column& r) {
    auto& lr = left_rows_of<typename Rule::left, owned_left>(l);
    const auto& rr = rows_of<typename Rule::right>(r);
    auto out = reserved_rows<typename Rule::out>(lr.times.size(), rr.times.size());
    out.times.push_back(common_timestamp(lr.times.front(), rr.times.front()));
    out.values.push_back(Rule::apply(pass(lr.values.front()), rr.values.front()));
    return {MVL_SUCCESS, finish(type, std::move(out))};
}

template <class Rule>
kernel_result apply_single_series(std::int32_t type, const timestamped_column& l,
                                  const timestamped_column& r) {
    const auto& lr = rows_of<typename Rule::left>(l);
    const auto& rr = rows_of<typename Rule::right>(r);
    auto out = reserved_rows<typename Rule::out>(lr.times.size(), rr.times.size());
    const typename Rule::left s = lr.values.front();
    const std::size_t m = rr.times.size();
    out.times.assign(rr.times.begin(), rr.times.end());
    for (std::size_t j = 0; j < m; ++j) out.values.push_back(Rule::apply(s, rr.values[j]));
    return {MVL_SUCCESS, finish(type, std::move(out))};
}

template <class Rule, bool owned_left = false>
kernel_result apply_series_single(std::int32_t type, const timestamped_column& l,
                                  const timestamped_column& r) {
    auto& lr = left_rows_of<typename Rule::left, owned_left>(l);
    const auto& rr = rows_of<typename Rule::right>(r);
    auto out = reserved_rows<typename Rule::out>(lr.times.size(), rr.times.size());
    const typename Rule::right s = rr.values.front();
    const std::size_t n = lr.times.size();
    out.times.assign(lr.times.begin(), lr.times.end());
    for (std::size_t i = 0; i < n; ++i) out.values.push_back(Rule::apply(pass(lr.values[i]), s));
    return {MVL_SUCCESS, finish(type, std::move(out))};
}

template <class Rule, class LeftRows>
void align_series(column_rows<typename Rule::out>& out, LeftRows& l,
                  const column_rows<typename Rule::right>& r) {
    const std::size_t n = l.times.size();
    const std::size_t m = r.times.size();
    std::size_t i = 0;
    std::size_t j = 0;
    const auto left_only = [&](std::size_t at) {
        if (Rule::left_null(l.values[at])) return;
        out.times.push_back(l.times[at]);
        out.values.push_back(Rule::apply(pass(l.values[at]), Rule::right_zero()));
    };
    const auto right_only = [&](std::size_t at) {
        if (Rule::right_null(r.values[at])) return;
        out.times.push_back(r.times[at]);
        out.values.push_back(Rule::apply(Rule::left_zero(), r.values[at]));
    };
    while (i < n && j < m) {
        const mvl::timespec& lt = l.times[i];
        const mvl::timespec& rt = r.times[j];
        if (lt == rt) {
            auto& a = l.values[i];
            const auto& b = r.values[j];
            out.times.push_back(lt);
            // Both series hold the time: a null number is a value not known, so the pair is
            // computed as stored (apply() gives null). Other rules compute a null side as its
            // zero unless both are null.
            if (Rule::null_operand_is_unknown)
                out.values.push_back(Rule::apply(pass(a), b));
            else if (Rule::left_null(a) && !Rule::right_null(b))
                out.values.push_back(Rule::apply(Rule::left_zero(), b));
            else if (Rule::right_null(b) && !Rule::left_null(a))
                out.values.push_back(Rule::apply(pass(a), Rule::right_zero()));
            else
                out.values.push_back(Rule::apply(pass(a), b));
            ++i;
            ++j;
        } else if (lt < rt) {
            left_only(i++);
        } else {
            right_only(j++);
        }
    }
    for (; i < n; ++i) left_only(i);
    for (; j < m; ++j) right_only(j);
}

template <class Rule, bool owned_left = false>
kernel_result apply_series_series(std::int32_t type, const timestamped_column& l,
                                  const timestamped_column& r) {
    auto& lr = left_rows_of<typename Rule::left, owned_left>(l);
    const auto& rr = rows_of<typename Rule::right>(r);
    auto out = reserved_rows<typename Rule::out>(lr.times.size(), rr.times.size());
    align_series<Rule>(out, lr, rr);
    return {MVL_SUCCESS, finish(type, std::move(out))};
}

enum class shape_pair { single_single, single_series, series_single, series_series };

// `owned_left`: see the top of this file; a single left value broadcast over a series is read
// only whatever it says.
template <class Rule, bool owned_left = false>
kernel_result apply_shape(shape_pair shape, std::int32_t type, const timestamped_column& l,
                          const timestamped_column& r) {
    switch (shape) {
        case shape_pair::single_single:
            return apply_single_single<Rule, owned_left>(type, l, r);
        case shape_pair::single_series:
            return apply_single_series<Rule>(type, l, r);
        case shape_pair::series_single:
            return apply_series_single<Rule, owned_left>(type, l, r);
        case shape_pair::series_series:
            break;
    }
    return apply_series_series<Rule, owned_left>(type, l, r);
}

}  // namespace series

// Unary minus over int64 or double storage: null rows are left out, the rest negated (an int64
// as 0 - v, a double by its sign bit).
kernel_result negate_series(std::int32_t type, const timestamped_column& operand);

// A column's own times as timestamp values, one row per row, whatever its storage; type 3.
kernel_result timestamps_as_values(const timestamped_column& operand);

}  // namespace mvl::query
