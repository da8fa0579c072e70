/*
 * Routes a binary node to the code of its operator in two steps. Each dispatcher at the end names
 * one table, and through() uses the kind of the right operand to pick a function from it; that
 * function deals with the left operand and fills the slot. Unsupported right operands need no test
 * of their own, since their cells hold make_null_result. The tables depend on the order of the
 * alternatives in condition_value, so adding or moving one means changing all the tables.
 */
#include "query/evaluation/binary_dispatch.h"

#include "client/api.h"
#include "query/evaluation/arithmetic_operators.h"
#include "query/evaluation/bitwise_and.h"
#include "query/evaluation/text_operators.h"

namespace mvl::query {

namespace vi = value_index;

namespace {

using cell_table = std::array<condition_switch, value_index::count>;

constexpr condition_switch N = make_null_result;  // the cells an operator does not support

// By right alternative: truth null bool int64 double timespec string string_ref regex_ref find_ref
// int64_col double_col ts_col str_col double_span int64_span ts_span blob_view bool_bytes str_span
constexpr condition_switch P = arithmetic_switch<plus>, M = arithmetic_switch<minus>,
                           X = arithmetic_switch<times>, D = arithmetic_switch<divide>,
                           R = arithmetic_switch<modulus>;
constexpr cell_table plus_cells = {P, P, P, P, P, P, P, P, P, P, P, P, P, P, P, P, P, N, P, P};
// Unlike plus, minus has null cells for regex_ref and find_ref, so NULL - regex gives the null
// truth where NULL + regex gives the reference back.
constexpr cell_table minus_cells = {M, M, M, M, M, M, M, M, N, N, M, M, M, M, M, M, M, N, M, M};
// Times, divide and modulus have no null cells: a null literal on the left must come back whatever
// stands on the right, and make_null_result would answer with the null truth instead.
constexpr cell_table times_cells = {X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X};
constexpr cell_table divide_cells = {D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D};
constexpr cell_table modulus_cells = {R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R};
constexpr condition_switch A = dispatch_bitwise_and_right_any;
constexpr cell_table bitwise_and_cells = {A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A};
constexpr condition_switch C = dispatch_concat_right_text;
// The right side may be an int64 or a text, single or per row, or a blob view. Doubles, booleans
// and time points fall to the null result.
constexpr cell_table concat_cells = {N, N, N, C, N, N, C, C, N, N, C, N, N, C, N, C, N, C, N, C};
constexpr condition_switch I = dispatch_in_right_find_ref;
constexpr cell_table in_cells = {N, N, N, N, N, N, N, N, N, I, N, N, N, N, N, N, N, N, N, N};
constexpr condition_switch G = dispatch_match_right_regex_ref;
constexpr cell_table match_cells = {N, N, N, N, N, N, N, N, G, N, N, N, N, N, N, N, N, N, N, N};
constexpr condition_switch K = dispatch_no_match_right_regex_ref;
constexpr cell_table no_match_cells = {N, N, N, N, N, N, N, N, K, N, N, N, N, N, N, N, N, N, N, N};

// Only the right kind is settled here; the left operand is handed on unexamined, as part of node
// and as an argument of its own.
value_slot& through(const cell_table& cells, value_slot& out, const node_binding& node,
                    const condition_value& right) {
    // A value always holds an alternative: the index is below 20.
    return cells[right.index()](out, operand_binding{node, right}, node.left);
}

}  // namespace

// The comparison operators' dispatchers are in comparison_dispatch.cpp.

value_slot& make_null_result(value_slot& out, const operand_binding&, const condition_value& left) {
    // The left kind makes no difference: bool_bytes falls through to default, so the slot is
    // filled on every path.
    switch (left.index()) {
        case vi::bool_bytes:
            // Stands for its bitmap truth, which gives the null truth as every other left does.
        default:
            out.emplace(null_truth());
            return out;
    }
}

value_slot& dispatch_plus(value_slot& out, const node_binding& node, const condition_value& right) {
    return through(plus_cells, out, node, right);
}
value_slot& dispatch_minus(value_slot& out, const node_binding& node, const condition_value& right) {
    return through(minus_cells, out, node, right);
}
value_slot& dispatch_times(value_slot& out, const node_binding& node, const condition_value& right) {
    return through(times_cells, out, node, right);
}
value_slot& dispatch_divide(value_slot& out, const node_binding& node, const condition_value& right) {
    return through(divide_cells, out, node, right);
}
value_slot& dispatch_modulus(value_slot& out, const node_binding& node, const condition_value& right) {
    return through(modulus_cells, out, node, right);
}
value_slot& dispatch_bitwise_and(value_slot& out, const node_binding& node, const condition_value& right) {
    return through(bitwise_and_cells, out, node, right);
}
value_slot& dispatch_concat(value_slot& out, const node_binding& node, const condition_value& right) {
    return through(concat_cells, out, node, right);
}
value_slot& dispatch_in(value_slot& out, const node_binding& node, const condition_value& right) {
    return through(in_cells, out, node, right);
}
value_slot& dispatch_match(value_slot& out, const node_binding& node, const condition_value& right) {
    return through(match_cells, out, node, right);
}
value_slot& dispatch_no_match(value_slot& out, const node_binding& node, const condition_value& right) {
    return through(no_match_cells, out, node, right);
}

}  // namespace mvl::query
