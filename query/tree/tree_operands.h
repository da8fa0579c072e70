// The node operands of a syntax tree, for the walks that keep their pending nodes on a stack.
//
// operands_of(tree) gives them in order (left before right), none for leaves and sub-selects.
// Each tree's header declares its instances extern and one unit defines them: the visit over
// every alternative is then generated once a program, not once a unit.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <variant>

#include "query/tree/node_handle_traits.h"

namespace mvl::query::tree_walk {

// At most two operands; `count` of them are set. Tree may be const: nodes are changed in place
// only by the walks that own their tree (folding, annotation).
template <class Tree>
struct operand_list {
    std::array<Tree*, 2> at{};
    std::size_t count{0};
};

template <class Tree>
operand_list<Tree> operands_of(Tree& tree) noexcept {
    return std::visit(
        [](const auto& alternative) -> operand_list<Tree> {
            using A = std::decay_t<decltype(alternative)>;
            if constexpr (!is_node_handle_v<A>) {
                return {};
            } else if constexpr (requires { alternative->left; }) {
                return {{&alternative->left, &alternative->right}, 2};
            } else if constexpr (requires { alternative->operand; }) {
                return {{&alternative->operand, nullptr}, 1};
            } else {
                return {};  // a sub-select: no operand of the same tree
            }
        },
        tree);
}

}  // namespace mvl::query::tree_walk
