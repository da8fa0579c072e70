#include "query/tree/tree_substitution.h"

#include <type_traits>

#include "query/tree/node_handle_traits.h"

namespace mvl::query {

namespace {

using condition = v0::conditional_expression;

template <class Set>
bool same_members(const std::shared_ptr<Set>& a, const std::shared_ptr<Set>& b) {
    if (a == b) return true;
    const std::size_t na = a ? a->size() : 0, nb = b ? b->size() : 0;
    if (na != nb) return false;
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

template <class Op>
constexpr bool convertible_op = !std::is_same_v<Op, lookup> && !std::is_same_v<Op, ip> &&
                                !std::is_same_v<Op, covariance> && !std::is_same_v<Op, correlation>;

template <class N>
constexpr bool convertible_node = false;
template <class Op>
constexpr bool convertible_node<unary_expression_operation<Op>> = convertible_op<Op>;
template <class Op>
constexpr bool convertible_node<binary_expression_operation<Op>> = convertible_op<Op>;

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
    return std::visit(
        [](const auto& v) -> std::optional<condition> {
            using V = std::decay_t<decltype(v)>;
            if constexpr (!is_node_handle_v<V>) {
                return condition(std::in_place_type<V>, v);
            } else {
                using N = typename V::node_type;
                if constexpr (!convertible_node<N>) {
                    return std::nullopt;
                } else {
                    using C = typename condition_counterpart<N>::type;
                    using CN = typename C::node_type;
                    if constexpr (requires { v->operand; }) {
                        auto operand = to_conditional_expression(v->operand);
                        if (!operand) return std::nullopt;
                        return condition(std::in_place_type<C>,
                                         std::make_shared<CN>(std::move(*operand), v->op));
                    } else {
                        auto left = to_conditional_expression(v->left);
                        if (!left) return std::nullopt;
                        auto right = to_conditional_expression(v->right);
                        if (!right) return std::nullopt;
                        return condition(std::in_place_type<C>,
                                         std::make_shared<CN>(std::move(*left), std::move(*right), v->op));
                    }
                }
            }
        },
        e);
}

bool structurally_equal(const condition& a, const condition& b) {
    if (a.index() != b.index()) return false;
    return std::visit(
        [&](const auto& x) -> bool {
            using V = std::decay_t<decltype(x)>;
            const auto& y = std::get<V>(b);
            if constexpr (!is_node_handle_v<V>) {
                return x == y;
            } else if constexpr (requires { x->operand; }) {
                if constexpr (std::is_same_v<V, unary_condition_node<aggregation_op>>) {
                    if (x->op.kind != y->op.kind || !parameters_equal(x->op.parameters, y->op.parameters))
                        return false;
                } else if constexpr (std::is_same_v<V, unary_condition_node<cast>>) {
                    if (x->op.type != y->op.type) return false;
                }
                return structurally_equal(x->operand, y->operand);
            } else {
                return structurally_equal(x->left, y->left) && structurally_equal(x->right, y->right);
            }
        },
        a);
}

condition conditional_expression_rewriter::operator()(const condition& c) const {
    if (c.index() == target_.index() && structurally_equal(c, target_)) return replacement_;
    return std::visit(
        [&](const auto& v) -> condition {
            using V = std::decay_t<decltype(v)>;
            if constexpr (!is_node_handle_v<V>) {
                return condition(std::in_place_type<V>, v);
            } else {
                using N = typename V::node_type;
                if constexpr (requires { v->operand; }) {
                    return condition(std::in_place_type<V>, std::make_shared<N>((*this)(v->operand), v->op));
                } else {
                    return condition(std::in_place_type<V>,
                                     std::make_shared<N>((*this)(v->left), (*this)(v->right), v->op));
                }
            }
        },
        c);
}

condition substitute_conditional_expression(const condition& c, const condition& target,
                                            const condition& replacement) {
    return conditional_expression_rewriter(target, replacement)(c);
}

}  // namespace mvl::query
