#include "query/planner/condition_dependencies.h"

#include <typeinfo>

#include "client/api.h"
#include "query/tree/node_handle_traits.h"
#include "query/tree/tree_printer.h"
#include "runtime/log/log.h"

namespace mvl::query {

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
    return std::visit(
        [](auto& v) -> dependency_list {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, identifier>) {
                return {v};
            } else if constexpr (is_node_handle_v<V>) {
                auto& node = *v;
                if constexpr (requires { node.left; }) {
                    append_dependencies(node.dependencies, annotate_dependencies(node.left));
                    append_dependencies(node.dependencies, annotate_dependencies(node.right));
                } else {
                    append_dependencies(node.dependencies, annotate_dependencies(node.operand));
                }
                return node.dependencies;
            } else {
                return {};
            }
        },
        c);
}

namespace {

void collect(const v0::conditional_expression& c, referenced_column_set& out) {
    std::visit(
        [&out](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, identifier>) {
                out.insert(v);
            } else if constexpr (is_node_handle_v<V>) {
                if constexpr (requires { v->left; }) {
                    collect(v->left, out);
                    collect(v->right, out);
                } else {
                    collect(v->operand, out);
                }
            }
        },
        c);
}

}  // namespace

referenced_column_set referenced_columns(const v0::conditional_expression& c) {
    referenced_column_set out;
    collect(c, out);
    return out;
}

sub_conditional_expression split_condition(const v0::conditional_expression& c,
                                           column_restrictions& restrictions) {
    return std::visit(
        [&](const auto& v) -> sub_conditional_expression {
            using V = std::decay_t<decltype(v)>;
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
                if (deps.size() == 1) {
                    const identifier& column = deps.front();
                    if (!store_column_restriction(restrictions, column, std::make_shared<Node>(*v)).second) {
                        log::log(log::level::debug,
                                 "column {} is restricted in two separate places: not implemented",
                                 identifier_text(column));
                        throw MVL_E_NOT_IMPLEMENTED;
                    }
                    return column;
                }
                if constexpr (binary) {
                    auto right = split_condition(v->right, restrictions);
                    auto left = split_condition(v->left, restrictions);
                    return make_sub_condition_node(std::move(left), std::move(right), v->op);
                } else {
                    return unary_sub_node<decltype(Node::op)>(
                        make_sub_condition_node(split_condition(v->operand, restrictions), v->op));
                }
            }
        },
        c);
}

}  // namespace mvl::query
