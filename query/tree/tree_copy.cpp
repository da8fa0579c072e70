/*
 * Copies a tree by handing tree_walk::rebuild two callbacks: one finishes leaves and sub-selects,
 * the other makes an operation node from operands already copied. Expressions and conditions go
 * through the same template.
 */
#include "query/tree/tree_copy.h"

#include <optional>
#include <span>
#include <type_traits>

#include "query/tree/node_handle_traits.h"
#include "query/tree/tree_walk.h"

namespace mvl::query {

namespace {

// Leaves and sub-selects copied whole; operation nodes rebuilt from their copied operands.
template <class Tree>
Tree copy_tree(const Tree& source) {
    // An empty optional marks an operation node, which is left to the node callback.
    const auto leaf = [](const Tree& t) -> std::optional<Tree> {
        return std::visit(
            [](const auto& alternative) -> std::optional<Tree> {
                using A = std::decay_t<decltype(alternative)>;
                if constexpr (!is_node_handle_v<A>) {
                    // Naming the alternative keeps the copy on the same one, with no converting
                    // constructor choosing another.
                    return Tree(std::in_place_type<A>, alternative);
                } else if constexpr (std::is_same_v<typename A::node_type, sub_select>) {
                    const auto& node = *alternative;
                    // Copying the handle would share the sub-select, so a new one is made from its
                    // three fields.
                    return Tree(std::in_place_type<A>,
                                std::make_shared<sub_select>(node.item, node.table, node.range));
                } else {
                    return std::nullopt;
                }
            },
            t);
    };
    const auto node = [](const Tree&, const auto& handle, std::span<Tree> operands) {
        return tree_walk::node_like(handle, operands);
    };
    return tree_walk::rebuild<Tree>(source, leaf, node);
}

}  // namespace

expression deep_copy_expression(const expression& source) {
    return copy_tree(source);
}

v0::conditional_expression deep_copy_condition(const v0::conditional_expression& source) {
    return copy_tree(source);
}

}  // namespace mvl::query
