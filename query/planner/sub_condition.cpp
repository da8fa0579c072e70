/*
 * Cuts a residual tree down to what one table can evaluate, working from the leaves up. Each step
 * yields a condition and a flag saying whether it concerns other tables only; connectives use the
 * flag to drop operands. The explicit instantiations at the end supply the tree walks that the
 * header declares extern.
 */
#include "query/planner/sub_condition.h"

#include <array>
#include <optional>
#include <span>
#include <type_traits>

#include "query/tree/tree_walk.h"

namespace mvl::query {

projected_sub_condition project_sub_condition(const sub_conditional_expression& tree,
                                              const from_table& table) {
    // From a stack of its own, not by recursion: connective chains are as deep as they are long.
    const auto leaf = [&](const sub_conditional_expression& t) -> std::optional<projected_sub_condition> {
        return std::visit(
            [&](const auto& v) -> std::optional<projected_sub_condition> {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, identifier>) {
                    return projected_sub_condition{v, v.table != table.name};
                } else {
                    using Op = decltype(V::node_type::op);
                    // Any binary node that is not a connective counts as this table's own, even if
                    // its columns all belong to other tables.
                    if constexpr (requires { v->left; } && !is_connective<Op>)
                        return projected_sub_condition{t, false};  // kept whole, operands unvisited
                    else
                        return std::nullopt;
                }
            },
            t);
    };
    const auto node = [](const sub_conditional_expression& t, const auto& v,
                         std::span<projected_sub_condition> operands) -> projected_sub_condition {
        if constexpr (requires { v->left; }) {
            auto& left = operands[0];
            auto& right = operands[1];
            if (left.foreign && right.foreign) return {t, true};
            // The surviving operand takes the connective's place: for table t, `t.a and_ u.x`
            // becomes just `t.a`.
            if (left.foreign) return {std::move(right.condition), false};
            if (right.foreign) return {std::move(left.condition), false};
        } else {
            // The flag passes up through a unary node along with the bare operand. A connective
            // above reads only the flag of a foreign operand, never its condition.
            if (operands[0].foreign) return std::move(operands[0]);
        }
        std::array<sub_conditional_expression, 2> kept;
        // The array has room for two, but a unary node fills one, so the span below is cut to the
        // real operand count.
        for (std::size_t i = 0; i < operands.size(); ++i) kept[i] = std::move(operands[i].condition);
        return {tree_walk::node_like(v, std::span<sub_conditional_expression>(kept.data(), operands.size())),
                false};
    };
    return tree_walk::rebuild<projected_sub_condition>(tree, leaf, node);
}

}  // namespace mvl::query

namespace mvl::query {

namespace tree_walk {
template operand_list<sub_conditional_expression> operands_of(sub_conditional_expression&) noexcept;
template operand_list<const sub_conditional_expression> operands_of(
    const sub_conditional_expression&) noexcept;
}  // namespace tree_walk

namespace tree_detail {
// Node destructors call this, so units that destroy nodes link against this definition.
template void release_operands(sub_conditional_expression&, sub_conditional_expression*) noexcept;
}  // namespace tree_detail

}  // namespace mvl::query
