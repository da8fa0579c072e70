#include "query/tree/tree_copy.h"

#include <type_traits>

#include "query/tree/node_handle_traits.h"

namespace mvl::query {

namespace {

template <class Tree, class Copy>
Tree copy_node(const Tree& source, Copy&& copy) {
    return std::visit(
        [&](const auto& alternative) -> Tree {
            using A = std::decay_t<decltype(alternative)>;
            if constexpr (!is_node_handle_v<A>) {
                return Tree(std::in_place_type<A>, alternative);
            } else {
                using N = typename A::node_type;
                const N& node = *alternative;
                if constexpr (std::is_same_v<N, sub_select>) {
                    return Tree(std::in_place_type<A>,
                                std::make_shared<N>(node.item, node.table, node.range));
                } else if constexpr (requires { node.operand; }) {
                    return Tree(std::in_place_type<A>, std::make_shared<N>(copy(node.operand), node.op));
                } else {
                    return Tree(std::in_place_type<A>,
                                std::make_shared<N>(copy(node.left), copy(node.right), node.op));
                }
            }
        },
        source);
}

}  // namespace

expression deep_copy_expression(const expression& source) {
    return copy_node(source, [](const expression& e) { return deep_copy_expression(e); });
}

v0::conditional_expression deep_copy_condition(const v0::conditional_expression& source) {
    return copy_node(source, [](const v0::conditional_expression& c) { return deep_copy_condition(c); });
}

}  // namespace mvl::query
