#include "query/evaluation/unary_operators.h"

#include "query/evaluation/column_kernels.h"

namespace mvl::query {

namespace vi = value_index;

value_slot& evaluate_cast_condition(value_slot& out, const unary_conditional_expression_operation<cast>& node,
                                    const condition_value& operand) {
    const cast_type type = node.op.type;
    switch (operand.index()) {
        case vi::timespec:
            out.emplace(std::in_place_index<vi::int64>, epoch_count(type, std::get<vi::timespec>(operand)));
            return out;
        case vi::ts_col: {
            const auto& c = std::get<vi::ts_col>(operand);
            return kernels::cast_ts_col(out, type, c.data(), c.size());
        }
        case vi::ts_span: {
            const auto& c = std::get<vi::ts_span>(operand);
            return kernels::cast_ts_col(out, type, c.data(), c.size());
        }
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
        case vi::int64_col: {
            const auto& c = std::get<vi::int64_col>(operand);
            return kernels::negation_int64_col(out, c.data(), c.size());
        }
        case vi::int64_span: {
            const auto& c = std::get<vi::int64_span>(operand);
            return kernels::negation_int64_col(out, c.data(), c.size());
        }
        case vi::double_col: {
            const auto& c = std::get<vi::double_col>(operand);
            return kernels::negation_double_col(out, c.data(), c.size());
        }
        case vi::double_span: {
            const auto& c = std::get<vi::double_span>(operand);
            return kernels::negation_double_col(out, c.data(), c.size());
        }
        case vi::ts_col: {
            const auto& c = std::get<vi::ts_col>(operand);
            return kernels::negation_ts_col(out, c.data(), c.size());
        }
        case vi::ts_span: {
            const auto& c = std::get<vi::ts_span>(operand);
            return kernels::negation_ts_col(out, c.data(), c.size());
        }
        default:
            // A truth, texts, patterns, FIND references, blobs and per-row bytes (as the bitmap
            // they stand for) have no negative.
            out.emplace(null_truth());
            return out;
    }
}

}  // namespace mvl::query
