/*
 * Fills the caller's result slot with the value of a cast, an aggregation or a negation inside a
 * condition. Cast and negation switch on which alternative the operand holds: single values are
 * computed in place, while owned columns and column views are both reduced to a span of rows and
 * handed to a column kernel. Every path that returns has put its result in the slot, and operand
 * kinds without a rule end in the null truth instead of an error.
 */
#include "query/evaluation/unary_operators.h"

#include "query/evaluation/column_kernels.h"

namespace mvl::query {

namespace vi = value_index;

namespace {

// T is deduced from the span alone, so the argument must already be a std::span<const T>; a vector
// would not convert here.
template <class Kernel, class T>
value_slot& through_kernel(value_slot& out, Kernel kernel, std::span<const T> rows) {
    return kernel(out, rows.data(), rows.size());
}

}  // namespace

value_slot& evaluate_cast_condition(value_slot& out, const unary_conditional_expression_operation<cast>& node,
                                    const condition_value& operand) {
    const cast_type type = node.op.type;
    switch (operand.index()) {
        case vi::timespec:
            // The count is computed before emplace runs, so a cast type that throws there leaves
            // the slot as it was.
            out.emplace(std::in_place_index<vi::int64>, epoch_count(type, std::get<vi::timespec>(operand)));
            return out;
        case vi::ts_col:
        case vi::ts_span: {
            const auto rows = rows_of<mvl::timespec>(operand);
            return kernels::cast_ts_col(out, type, rows.data(), rows.size());
        }
        // The cast type is not read on this path, so even one outside 1 to 4 gives the null truth
        // here.
        default:
            out.emplace(null_truth());
            return out;
    }
}

value_slot& evaluate_aggregation_condition(value_slot& out,
                                           const unary_conditional_expression_operation<aggregation_op>&,
                                           const condition_value&) {
    out.emplace(null_truth());
    return out;
}

value_slot& evaluate_negation_condition(value_slot& out,
                                        const unary_conditional_expression_operation<negation>&,
                                        const condition_value& operand) {
    switch (operand.index()) {
        case vi::null:
            // The null literal keeps its own alternative, apart from the null truth of the default
            // branch.
            out.emplace(std::in_place_index<vi::null>);
            return out;
        case vi::boolean:
            out.emplace(std::in_place_index<vi::boolean>, !std::get<vi::boolean>(operand));
            return out;
        case vi::int64:
            out.emplace(std::in_place_index<vi::int64>, negate_int64(std::get<vi::int64>(operand)));
            return out;
        case vi::double_:
            out.emplace(std::in_place_index<vi::double_>, negate_double(std::get<vi::double_>(operand)));
            return out;
        case vi::timespec:
            out.emplace(std::in_place_index<vi::timespec>, negate_timespec(std::get<vi::timespec>(operand)));
            return out;
        case vi::int64_col:
        case vi::int64_span:
            return through_kernel(out, kernels::negation_int64_col, rows_of<std::int64_t>(operand));
        case vi::double_col:
        case vi::double_span:
            return through_kernel(out, kernels::negation_double_col, rows_of<double>(operand));
        case vi::ts_col:
        case vi::ts_span:
            return through_kernel(out, kernels::negation_ts_col, rows_of<mvl::timespec>(operand));
        default:
            // A truth, texts, patterns, FIND references, blobs and per-row bytes (as the bitmap
            // they stand for) have no negative.
            out.emplace(null_truth());
            return out;
    }
}

}  // namespace mvl::query
