/*
 * Works out which columns each part of a condition reads and uses that to cut the condition into
 * per-column restrictions and a residual tree. annotate_dependencies() must run first: it fills
 * the lists bottom-up, and split_condition() decides at each node by the length of its list.
 * referenced_columns() walks the tree itself and needs no annotation. The walks here keep their
 * pending nodes on an explicit stack, so deep operator chains do not use up the call stack.
 */
#include "query/planner/condition_dependencies.h"

#include <optional>
#include <span>
#include <typeinfo>

#include "client/api.h"
#include "query/tree/node_handle_traits.h"
#include "query/tree/tree_printer.h"
#include "query/tree/tree_walk.h"
#include "runtime/log/log.h"

namespace mvl::query {

// The splice moves list nodes without copying and leaves source empty. list::sort is stable, so
// among equal entries those of target stay ahead of those of source and survive unique(), which
// removes only neighbours and therefore needs the sort first.
void append_dependencies(dependency_list& target, dependency_list&& source) {
    target.splice(target.end(), source);
    target.sort(identifier_less{});
    target.unique();
}

dependency_list condition_dependencies(const v0::conditional_expression& c) {
    return std::visit(
        [](const auto& v) -> dependency_list {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, identifier>)
                return {v};
            else if constexpr (is_node_handle_v<V>)
                return v->dependencies;
            else
                return {};
        },
        c);
}

dependency_list annotate_dependencies(v0::conditional_expression& c) {
    // Operands first, from a stack of its own (operator chains fold into trees as deep as they
    // are long): a node then takes over its operands' finished lists.
    struct frame {
        v0::conditional_expression* tree;
        bool operands_done;
    };
    // Each node with operands is visited twice: the first visit puts it back marked done and
    // places its operands above it, so its second visit comes after their lists are complete.
    tree_walk::walk_stack<frame> pending;
    pending.push({&c, false});
    while (!pending.empty()) {
        const frame f = pending.pop();
        const auto operands = tree_walk::operands_of(*f.tree);
        if (operands.count == 0) continue;
        if (!f.operands_done) {
            pending.push({f.tree, true});
            // Pushed last to first, so that operand 0 is popped first.
            for (std::size_t i = operands.count; i-- > 0;) pending.push({operands.at[i], false});
            continue;
        }
        std::visit(
            [&](auto& v) {
                if constexpr (is_node_handle_v<std::decay_t<decltype(v)>>) {
                    // Adds to the list already in the node and never clears it, so columns
                    // recorded by an earlier pass remain.
                    for (std::size_t i = 0; i < operands.count; ++i)
                        append_dependencies(v->dependencies, condition_dependencies(*operands.at[i]));
                }
            },
            *f.tree);
    }
    return condition_dependencies(c);
}

namespace {

// An insert of a reference equal to one already held changes nothing, so the first one met is the
// one kept.
void collect(const v0::conditional_expression& c, referenced_column_set& out) {
    tree_walk::walk_stack<const v0::conditional_expression*> pending;
    pending.push(&c);
    while (!pending.empty()) {
        const auto* current = pending.pop();
        if (const auto* id = std::get_if<identifier>(current)) out.insert(*id);
        const auto operands = tree_walk::operands_of(*current);
        for (std::size_t i = operands.count; i-- > 0;) pending.push(operands.at[i]);
    }
}

}  // namespace

referenced_column_set referenced_columns(const v0::conditional_expression& c) {
    referenced_column_set out;
    collect(c, out);
    return out;
}

sub_conditional_expression split_condition(const v0::conditional_expression& c,
                                           column_restrictions& restrictions) {
    // A node that reads one column is filed whole as that column's restriction and becomes a leaf;
    // the others are rebuilt over their split operands, the right operand split first.
    const auto leaf = [&](const v0::conditional_expression& t) -> std::optional<sub_conditional_expression> {
        return std::visit(
            [&](const auto& v) -> std::optional<sub_conditional_expression> {
                using V = std::decay_t<decltype(v)>;
                // A bare column arrives here only as the root or directly under a node reading
                // several columns, because a node reading one column is filed before its operands
                // are looked at.
                if constexpr (std::is_same_v<V, identifier>) {
                    log::log(log::level::debug, "reached leaf {}: not implemented", v.column);
                    throw MVL_E_NOT_IMPLEMENTED;
                } else if constexpr (!is_node_handle_v<V>) {
                    log::log(log::level::debug, "cannot split expression reached leaf with type {}",
                             typeid(V).name());
                    throw MVL_E_INTERNAL_LOCAL;
                } else {
                    using Node = typename V::node_type;
                    constexpr bool binary = requires {
                        v->left;
                    };
                    const auto& deps = v->dependencies;
                    if (deps.empty()) {
                        log::log(log::level::debug, binary ? "binary expression with no dependencies"
                                                           : "unary expression with no dependencies");
                        throw MVL_E_INTERNAL_LOCAL;
                    }
                    if (deps.size() > 1) return std::nullopt;
                    const identifier& column = deps.front();
                    // The restriction gets its own copy of the node, dependency list included, not
                    // the tree's node. A false `second` means the column already has a
                    // restriction. In (t.a > 1 AND t.b = 2) OR (t.a < 0 AND t.c = 3), the
                    // right-hand t.a < 0 is filed first and t.a > 1 is then refused.
                    if (!store_column_restriction(restrictions, column, std::make_shared<Node>(*v)).second) {
                        log::log(log::level::debug,
                                 "column {} is restricted in two separate places: not implemented",
                                 identifier_text(column));
                        throw MVL_E_NOT_IMPLEMENTED;
                    }
                    return sub_conditional_expression(column);
                }
            },
            t);
    };
    // Rebuilds a node reading several columns over its finished operands, keeping its operator.
    // operands[0] is the left one even though the right is split first, so the residual keeps the
    // written order.
    const auto node = [](const v0::conditional_expression&, const auto& v,
                         std::span<sub_conditional_expression> operands) -> sub_conditional_expression {
        using Node = typename std::decay_t<decltype(v)>::node_type;
        if constexpr (requires { v->left; })
            return make_sub_condition_node(std::move(operands[0]), std::move(operands[1]), v->op);
        else
            return unary_sub_node<decltype(Node::op)>(make_sub_condition_node(std::move(operands[0]), v->op));
    };
    return tree_walk::rebuild<sub_conditional_expression, tree_walk::visit_order::right_first>(c, leaf, node);
}

}  // namespace mvl::query
