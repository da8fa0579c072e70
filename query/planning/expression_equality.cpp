/*
 * Compares two expression trees by popping pairs of nodes that stand at the same place, checking
 * each pair's own data and pushing its children as new pairs. The first difference ends the walk.
 */
#include "query/planning/expression_equality.h"

#include <type_traits>

#include "query/tree/tree_walk.h"

namespace mvl::query {

namespace {

// Borrowed pointers into the two trees, which must stay unchanged during the walk.
struct expression_pair {
    const expression* a = nullptr;
    const expression* b = nullptr;
};

template <class A>
bool same_node_data(const A& x, const A& y, tree_walk::walk_stack<expression_pair>& pending) {
    if constexpr (!is_node_handle_v<A>) {
        return x == y;
    } else if constexpr (std::is_same_v<A, variant::recursive_wrapper<sub_select>>) {
        // A sub-select is a node handle without child operands, so it is settled here and must be
        // tested before the branches that push children.
        return x->item == y->item && x->table == y->table && x->range.begin == y->range.begin &&
               x->range.end == y->range.end;
    } else if constexpr (requires { x->operand; }) {
        // One unary alternative can hold different operators, so the operator is compared before
        // the operand is queued.
        if (!(x->op == y->op)) return false;
        pending.push({&x->operand, &y->operand});
        return true;
    } else {
        // A binary operator is told by the alternative itself, which the caller has already
        // matched. The right pair goes in first so that the left one is popped first.
        pending.push({&x->right, &y->right});
        pending.push({&x->left, &y->left});
        return true;
    }
}

}  // namespace

bool expressions_equal(const expression& a, const expression& b) {
    tree_walk::walk_stack<expression_pair> pending;
    pending.push({&a, &b});
    while (!pending.empty()) {
        const expression_pair p = pending.pop();
        // Must precede the visit: std::get<A> on the other node would throw if it held another
        // alternative.
        if (p.a->index() != p.b->index()) return false;
        const bool same = std::visit(
            [&](const auto& x) {
                using A = std::decay_t<decltype(x)>;
                return same_node_data(x, std::get<A>(*p.b), pending);
            },
            *p.a);
        if (!same) return false;
    }
    return true;
}

}  // namespace mvl::query
