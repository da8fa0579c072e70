#include "query/planner/sub_condition.h"

#include <type_traits>

namespace mvl::query {

namespace {

template <class Op>
inline constexpr bool is_connective = std::is_same_v<Op, and_> || std::is_same_v<Op, or_>;

}  // namespace

projected_sub_condition project_sub_condition(const sub_conditional_expression& tree,
                                              const from_table& table) {
    return std::visit(
        [&](const auto& v) -> projected_sub_condition {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, identifier>) {
                return {v, v.table != table.name};
            } else {
                using Op = decltype(V::node_type::op);
                if constexpr (requires { v->left; }) {
                    if constexpr (is_connective<Op>) {
                        auto left = project_sub_condition(v->left, table);
                        auto right = project_sub_condition(v->right, table);
                        if (left.foreign && right.foreign) return {tree, true};
                        if (left.foreign) return {std::move(right.condition), false};
                        if (right.foreign) return {std::move(left.condition), false};
                        return {make_sub_condition_node(std::move(left.condition), std::move(right.condition),
                                                        v->op),
                                false};
                    } else {
                        return {tree, false};  // kept whole, operands unvisited
                    }
                } else {
                    auto operand = project_sub_condition(v->operand, table);
                    if (operand.foreign) return operand;
                    return {V(make_sub_condition_node(std::move(operand.condition), v->op)), false};
                }
            }
        },
        tree);
}

}  // namespace mvl::query
