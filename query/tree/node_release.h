// Releasing the operands of a syntax-tree node without one nested destructor call per level.
//
// Operator chains fold into trees as deep as they are long ("x+x+...+x" is left-deep), and the
// plain destruction of such a tree recurses once per node. A node's destructor therefore hands
// its operands to release_operands, which frees every node it solely owns from a work list:
// each such node gives its node operands to the list before it is destroyed, so it dies with
// leaves only. Nodes shared with another tree are left to their last owner.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "query/tree/recursive_wrapper.h"

namespace mvl::query::tree_detail {

template <class T>
struct is_node_handle : std::false_type {};
template <class Node>
struct is_node_handle<variant::recursive_wrapper<Node>> : std::true_type {};

// True when v holds the only handle of a node: releasing v frees that node and its operands.
template <class Variant>
bool holds_sole_node(const Variant& v) noexcept {
    return std::visit(
        [](const auto& alternative) {
            if constexpr (is_node_handle<std::decay_t<decltype(alternative)>>::value)
                return alternative.pointer() != nullptr && alternative.pointer().use_count() == 1;
            else
                return false;
        },
        v);
}

template <class Variant>
void take_node_operand(Variant& operand, std::vector<Variant>& pending) {
    const bool node = std::visit(
        [](const auto& alternative) { return is_node_handle<std::decay_t<decltype(alternative)>>::value; },
        operand);
    if (!node) return;
    pending.push_back(std::move(operand));
    operand = Variant{};
}

// Moves the node operands of the node v solely owns onto pending.
template <class Variant>
void take_operands_of(Variant& v, std::vector<Variant>& pending) {
    std::visit(
        [&pending](auto& alternative) {
            if constexpr (is_node_handle<std::decay_t<decltype(alternative)>>::value) {
                const auto& p = alternative.pointer();
                if (p == nullptr || p.use_count() != 1) return;
                auto& node = *p;
                if constexpr (requires { node.operand; }) take_node_operand(node.operand, pending);
                if constexpr (requires { node.left; }) {
                    take_node_operand(node.left, pending);
                    take_node_operand(node.right, pending);
                }
            }
        },
        v);
}

template <class Variant>
void release_operands(Variant& first, Variant* second = nullptr) noexcept {
    // A node with leaf or shared operands frees at most one more level: nothing to flatten.
    if (!holds_sole_node(first) && (second == nullptr || !holds_sole_node(*second))) return;
    try {
        std::vector<Variant> pending;
        take_node_operand(first, pending);
        if (second != nullptr) take_node_operand(*second, pending);
        while (!pending.empty()) {
            Variant current = std::move(pending.back());
            pending.pop_back();
            take_operands_of(current, pending);
        }
    } catch (...) {
        // Out of memory for the list: what is left is released the ordinary way.
    }
}

}  // namespace mvl::query::tree_detail
