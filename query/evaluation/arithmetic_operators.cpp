/*
 * Evaluates one arithmetic operator on operands whose forms are known only at run time.
 * arithmetic_switch first settles the null literal and text plus text, then with_operand unpacks
 * the left and the right operand into typed wrappers, and compute chooses at compile time between
 * the null truth, a single value and a column kernel. The null literal has to be handled first,
 * since with_operand would turn it into a null truth. Results go into the caller's slot, which is
 * also what the functions return.
 */
#include "query/evaluation/arithmetic_operators.h"

#include "client/api.h"
#include "query/evaluation/arithmetic_kernels.h"
#include "query/evaluation/text_join.h"

namespace mvl::query {

namespace vi = value_index;

namespace {

// Runs the column loop with an identity element, so the result owns its rows and no longer depends
// on the memory behind the span.
template <class T>
value_slot& owning_copy(value_slot& out, std::span<const T> rows) {
    return kernels::column_of_rows<kernels::column_index_of<T>()>(out, rows.data(), rows.size(),
                                                                  [](const T& x) { return x; });
}

// The value standing for `v` when the other term of plus or minus is the null literal.
value_slot& pass_through(value_slot& out, const condition_value& v) {
    // The operand is never negated, so null minus 5 gives 5, the same as 5 minus null. Views of
    // numbers, time points and text become owning values, while the first group of forms is copied
    // as it stands.
    switch (v.index()) {
        case vi::truth:
        case vi::null:
        case vi::boolean:
        case vi::int64:
        case vi::double_:
        case vi::timespec:
        case vi::string:
        case vi::regex_ref:
        case vi::find_ref:
        case vi::int64_col:
        case vi::double_col:
        case vi::ts_col:
        case vi::str_col:
            out.emplace(v);
            return out;
        case vi::string_ref:
            out.emplace(std::in_place_index<vi::string>, *std::get<vi::string_ref>(v));
            return out;
        case vi::int64_span:
            return owning_copy(out, std::get<vi::int64_span>(v));
        case vi::double_span:
            return owning_copy(out, std::get<vi::double_span>(v));
        case vi::ts_span:
            return owning_copy(out, std::get<vi::ts_span>(v));
        case vi::str_span: {
            const auto rows = std::get<vi::str_span>(v);
            out.emplace(std::in_place_index<vi::str_col>, rows.begin(), rows.end());
            return out;
        }
        case vi::bool_bytes: {
            const auto bytes = std::get<vi::bool_bytes>(v);
            // Truth bytes are packed into a bitmap, the form a truth result has.
            out.emplace(std::in_place_index<vi::truth>, bytes_to_bitmap(bytes.data(), bytes.size()));
            return out;
        }
        default:  // a blob view has no value of its own
            out.emplace(null_truth());
            return out;
    }
}

bool is_text(const condition_value& v) noexcept {
    switch (v.index()) {
        case vi::string:
        case vi::string_ref:
        case vi::str_col:
        case vi::str_span:
            return true;
        default:
            return false;
    }
}

// Calls `f` with the number or time point operand `v` as a kernels::one or kernels::many; any
// other operand gives the null truth.
template <class F>
value_slot& with_operand(value_slot& out, const condition_value& v, F&& f) {
    switch (v.index()) {
        case vi::boolean:
            return f(kernels::one<bool>{std::get<vi::boolean>(v)});
        case vi::int64:
            return f(kernels::one<std::int64_t>{std::get<vi::int64>(v)});
        case vi::double_:
            return f(kernels::one<double>{std::get<vi::double_>(v)});
        case vi::timespec:
            return f(kernels::one<mvl::timespec>{std::get<vi::timespec>(v)});
        case vi::int64_col:
        case vi::int64_span:
            // rows_of serves the owning column and the span alike, so the kernels see one column
            // form.
            return f(kernels::many<std::int64_t>{rows_of<std::int64_t>(v)});
        case vi::double_col:
        case vi::double_span:
            return f(kernels::many<double>{rows_of<double>(v)});
        case vi::ts_col:
        case vi::ts_span:
            return f(kernels::many<mvl::timespec>{rows_of<mvl::timespec>(v)});
        default:
            out.emplace(null_truth());
            return out;
    }
}

template <class T>
inline constexpr bool is_single = false;
template <class T>
inline constexpr bool is_single<kernels::one<T>> = true;

// The wrappers carry the element types, so once both operands are unpacked the whole choice is
// made by the compiler.
template <class Op, class L, class R>
value_slot& compute(value_slot& out, L left, R right) {
    using A = typename L::element;
    using B = typename R::element;
    // This test comes first so that element<Op> is never instantiated for a pair the rules don't
    // compute; such a pair gives the null truth instead of an error.
    if constexpr (!arithmetic::computes<Op, A, B>()) {
        out.emplace(null_truth());
        return out;
    } else if constexpr (is_single<L> && is_single<R>) {
        // Two single values give a single value and not a column of one row.
        out.emplace(arithmetic::element<Op>(left.value, right.value));
        return out;
    } else {
        // At least one side is a column here, and overload resolution on one and many picks the
        // matching kernel. Two columns also go through the row count check.
        return kernels::arithmetic<Op>(out, left, right);
    }
}

}  // namespace

// The entry point for each operator: the left operand comes as its own argument and the right one
// inside the binding.
template <class Op>
value_slot& arithmetic_switch(value_slot& out, const operand_binding& operands, const condition_value& left) {
    const condition_value& right = operands.right;
    const bool left_null = left.index() == vi::null, right_null = right.index() == vi::null;
    if (left_null || right_null) {
        if constexpr (arithmetic::is_additive<Op>) {
            // When both are null the right one is passed through, so the result is the null
            // literal again.
            return pass_through(out, left_null ? right : left);
        } else {
            // For times, divide and modulus a null literal on either side makes the whole result
            // the null literal.
            out.emplace(std::in_place_index<vi::null>);
            return out;
        }
    }
    // Both sides must be text. Text plus a number goes on to with_operand, which has no text form
    // and gives the null truth.
    if (std::is_same_v<Op, plus> && is_text(left) && is_text(right)) {
        // Text plus text is concatenation, the join kernels of concat.
        kernels::with_text_source(right, [&](auto r) {
            // The sources are unpacked from right to left, but join_texts still gets the left one
            // first, so the text order is kept.
            kernels::with_text_source(left,
                                      [&](auto l) { kernels::join_texts(out, std::move(l), std::move(r)); });
        });
        return out;
    }
    // The outer call fixes the left type and the inner one the right, so compute is instantiated
    // for every pair of forms.
    return with_operand(out, left, [&](auto l) -> value_slot& {
        return with_operand(out, right, [&](auto r) -> value_slot& { return compute<Op>(out, l, r); });
    });
}

// The template body is in this source file, so other sources can link only to the operators
// instantiated here; a new operator needs its own line.
template value_slot& arithmetic_switch<plus>(value_slot&, const operand_binding&, const condition_value&);
template value_slot& arithmetic_switch<minus>(value_slot&, const operand_binding&, const condition_value&);
template value_slot& arithmetic_switch<times>(value_slot&, const operand_binding&, const condition_value&);
template value_slot& arithmetic_switch<divide>(value_slot&, const operand_binding&, const condition_value&);
template value_slot& arithmetic_switch<modulus>(value_slot&, const operand_binding&, const condition_value&);

}  // namespace mvl::query
