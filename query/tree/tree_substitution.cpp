/*
 * Turns value expressions into conditions, compares conditions by content and swaps matching
 * sub-trees for a replacement. Conversion and substitution both run through tree_walk::rebuild: a
 * leaf step settles a tree or lets the walk descend, and a node step joins the operand results.
 * Comparison walks two trees in step with its own stack of pointer pairs. Substitution relies on
 * that comparison, so a change to what counts as equal also changes what gets replaced.
 */
#include "query/tree/tree_substitution.h"

#include <array>
#include <span>
#include <type_traits>

#include "query/tree/node_handle_traits.h"
#include "query/tree/tree_walk.h"

namespace mvl::query {

namespace {

using condition = v0::conditional_expression;

// A null pointer counts as an empty set. With equal sizes and no duplicates in a set, looking up
// the members of b in a is enough: {1, 2} against {1, 3} passes the size check and fails on 3.
template <class Set>
bool same_members(const std::shared_ptr<Set>& a, const std::shared_ptr<Set>& b) {
    if (a == b) return true;
    const std::size_t na = a ? a->size() : 0, nb = b ? b->size() : 0;
    if (na != nb) return false;
    // Must come before the loop, since b may be null here; past this line both pointers are set.
    if (nb == 0) return true;
    for (const auto& m : *b)
        if (a->count(m) == 0) return false;
    return true;
}

// The condition node over the same operator tag as an expression node, when there is one.
template <class N>
struct condition_counterpart {
    using type = void;
};
template <class Op>
struct condition_counterpart<unary_expression_operation<Op>> {
    using type = unary_condition_node<Op>;
};
template <class Op>
struct condition_counterpart<binary_expression_operation<Op>> {
    using type = binary_condition_node<Op>;
};

// An operator not listed here is taken to have a condition node, which the node step of the
// conversion then builds.
template <class Op>
constexpr bool convertible_op = !std::is_same_v<Op, lookup> && !std::is_same_v<Op, ip> &&
                                !std::is_same_v<Op, covariance> && !std::is_same_v<Op, correlation>;

// Stays false for handles that are neither unary nor binary operations, which covers the
// sub-select.
template <class N>
constexpr bool convertible_node = false;
template <class Op>
constexpr bool convertible_node<unary_expression_operation<Op>> = convertible_op<Op>;
template <class Op>
constexpr bool convertible_node<binary_expression_operation<Op>> = convertible_op<Op>;

// Order counts: the parameters are compared position by position.
bool parameters_equal(const aggregation_parameters& a, const aggregation_parameters& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

}  // namespace

bool operator==(const find& a, const find& b) noexcept {
    return a.request == b.request && same_members(a.entry_names, b.entry_names) &&
           same_members(a.values, b.values);
}

std::optional<condition> to_conditional_expression(const expression& e) {
    // A node's result is empty when anything below it has no counterpart; the empty result then
    // climbs to the root.
    using result = std::optional<condition>;
    // The outer optional tells rebuild whether the tree is settled, the inner one whether it could
    // be converted. So result() means settled without a counterpart, and its operands are not
    // visited, while std::nullopt means descend; the two must not be swapped.
    const auto leaf = [](const expression& t) -> std::optional<result> {
        return std::visit(
            [](const auto& v) -> std::optional<result> {
                using V = std::decay_t<decltype(v)>;
                // Naming V keeps the leaf's exact type, so no value slips into another alternative
                // by conversion.
                if constexpr (!is_node_handle_v<V>)
                    return result(condition(std::in_place_type<V>, v));
                else if constexpr (!convertible_node<typename V::node_type>)
                    return result();
                else
                    return std::nullopt;
            },
            t);
    };
    const auto node = [](const expression&, const auto& v, std::span<result> operands) -> result {
        using N = typename std::decay_t<decltype(v)>::node_type;
        if constexpr (!convertible_node<N>) {
            return std::nullopt;  // not reached: the leaf step cuts these off
        } else {
            std::array<condition, 2> converted;
            for (std::size_t i = 0; i < operands.size(); ++i) {
                // One missing operand empties the whole node: in 1+ip(x) the left side converts,
                // yet the plus gives nothing.
                if (!operands[i]) return std::nullopt;
                converted[i] = std::move(*operands[i]);
            }
            using C = typename condition_counterpart<N>::type;
            using CN = typename C::node_type;
            // The operand member marks a unary node. The operator data is passed on in both
            // branches, so cast types and aggregation parameters survive.
            if constexpr (requires { v->operand; })
                return condition(std::in_place_type<C>, std::make_shared<CN>(std::move(converted[0]), v->op));
            else
                return condition(std::in_place_type<C>, std::make_shared<CN>(std::move(converted[0]),
                                                                             std::move(converted[1]), v->op));
        }
    };
    return tree_walk::rebuild<result>(e, leaf, node);
}

// Stops at the first difference. The stack holds pointers into both trees, so neither may change
// during the call.
bool structurally_equal(const condition& a, const condition& b) {
    struct pair {
        const condition* a;
        const condition* b;
    };
    tree_walk::walk_stack<pair> pending;
    pending.push({&a, &b});
    while (!pending.empty()) {
        const pair p = pending.pop();
        // Equal indices make the std::get below valid. This also separates int64 1 from double 1.0
        // before any values are compared.
        if (p.a->index() != p.b->index()) return false;
        const bool same = std::visit(
            [&](const auto& x) -> bool {
                using V = std::decay_t<decltype(x)>;
                const auto& y = std::get<V>(*p.b);
                if constexpr (!is_node_handle_v<V>) {
                    return x == y;
                } else if constexpr (requires { x->operand; }) {
                    // Aggregations and casts carry data that the index does not show. Other
                    // operators are compared by index alone, so a new one with data needs its own
                    // branch, or trees differing only in that data would count as equal.
                    if constexpr (std::is_same_v<V, unary_condition_node<aggregation_op>>) {
                        if (x->op.kind != y->op.kind || !parameters_equal(x->op.parameters, y->op.parameters))
                            return false;
                    } else if constexpr (std::is_same_v<V, unary_condition_node<cast>>) {
                        if (x->op.type != y->op.type) return false;
                    }
                    pending.push({&x->operand, &y->operand});
                    return true;
                } else {
                    pending.push({&x->right, &y->right});
                    pending.push({&x->left, &y->left});  // the left operands are compared first
                    return true;
                }
            },
            *p.a);
        if (!same) return false;
    }
    return true;
}

// The target is tested before descending, so the outermost match wins. The replacement is returned
// as a finished result and its operands are never pushed, which ends the walk even when it
// contains the target.
condition conditional_expression_rewriter::operator()(const condition& c) const {
    const auto leaf = [this](const condition& t) -> std::optional<condition> {
        // The index test only saves a call, as structurally_equal would reject the pair too.
        if (t.index() == target_.index() && structurally_equal(t, target_)) return replacement_;
        return std::visit(
            [](const auto& v) -> std::optional<condition> {
                using V = std::decay_t<decltype(v)>;
                if constexpr (!is_node_handle_v<V>)
                    return condition(std::in_place_type<V>, v);
                else
                    return std::nullopt;
            },
            t);
    };
    // Runs for each node above or beside a match as well, so operator nodes are new even where
    // nothing below them changed.
    const auto node = [](const condition&, const auto& handle, std::span<condition> operands) {
        return tree_walk::node_like(handle, operands);
    };
    return tree_walk::rebuild<condition>(c, leaf, node);
}

condition substitute_conditional_expression(const condition& c, const condition& target,
                                            const condition& replacement) {
    // The rewriter lives only for this expression, so the references it holds stay valid, even to
    // temporaries of the caller.
    return conditional_expression_rewriter(target, replacement)(c);
}

}  // namespace mvl::query
