// The residual tree of a split condition: the condition's operations over leaves that are column
// references, each leaf standing for the row selection its column's restriction produced; and
// the column restrictions themselves, one whole single-column sub-condition per column.
//
// - 25 alternatives; the order differs from the condition variant (cast, aggregation_op, not_
//   and negation come after greater_equal), so every operation maps alternatives by operator.
// - Nodes are built once (one allocation each) and never changed: any number of trees share them.
// - Projection onto a FROM table keeps what that table can evaluate: a connective drops an
//   operand that is about other tables only, and nodes other than connectives and unary nodes are
//   kept whole (the evaluation refuses them).
#pragma once

#include <boost/container/flat_map.hpp>
#include <cstdint>
#include <list>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "query/planner/table_info.h"
#include "query/tree/condition.h"
#include "query/tree/node_release.h"
#include "query/tree/tree_operands.h"

namespace mvl::query {

template <class Op>
struct unary_sub_conditional_expression_operation;
template <class Op>
struct binary_sub_conditional_expression_operation;

template <class Op>
using unary_sub_node = variant::recursive_wrapper<unary_sub_conditional_expression_operation<Op>>;
template <class Op>
using binary_sub_node = variant::recursive_wrapper<binary_sub_conditional_expression_operation<Op>>;

using sub_conditional_expression = std::variant<identifier,                             // 0
                                                binary_sub_node<and_>,                  // 1
                                                binary_sub_node<or_>,                   // 2
                                                binary_sub_node<equal>,                 // 3
                                                binary_sub_node<not_equal>,             // 4
                                                binary_sub_node<less>,                  // 5
                                                binary_sub_node<less_equal>,            // 6
                                                binary_sub_node<greater>,               // 7
                                                binary_sub_node<greater_equal>,         // 8
                                                unary_sub_node<cast>,                   // 9
                                                unary_sub_node<aggregation_op>,         // 10
                                                unary_sub_node<not_>,                   // 11
                                                unary_sub_node<negation>,               // 12
                                                binary_sub_node<plus>,                  // 13
                                                binary_sub_node<minus>,                 // 14
                                                binary_sub_node<times>,                 // 15
                                                binary_sub_node<divide>,                // 16
                                                binary_sub_node<modulus>,               // 17
                                                binary_sub_node<bitwise_and>,           // 18
                                                binary_sub_node<match>,                 // 19
                                                binary_sub_node<no_match>,              // 20
                                                binary_sub_node<insensitive_match>,     // 21
                                                binary_sub_node<no_insensitive_match>,  // 22
                                                binary_sub_node<in_>,                   // 23
                                                binary_sub_node<concat>>;               // 24
static_assert(std::variant_size_v<sub_conditional_expression> == 25);

// The walks every unit needs over this tree are generated once, in sub_condition.cpp.
namespace tree_walk {
extern template operand_list<sub_conditional_expression> operands_of(sub_conditional_expression&) noexcept;
extern template operand_list<const sub_conditional_expression> operands_of(
    const sub_conditional_expression&) noexcept;
}  // namespace tree_walk
namespace tree_detail {
extern template void release_operands(sub_conditional_expression&, sub_conditional_expression*) noexcept;
}  // namespace tree_detail

template <class Op>
struct unary_sub_conditional_expression_operation {
    std::list<identifier> dependencies;  // always empty in this tree
    sub_conditional_expression operand;
    Op op;

    unary_sub_conditional_expression_operation(sub_conditional_expression operand_, Op op_)
        : operand(std::move(operand_)), op(std::move(op_)) {}
    ~unary_sub_conditional_expression_operation() { tree_detail::release_operands(operand); }
};

template <class Op>
struct binary_sub_conditional_expression_operation {
    std::list<identifier> dependencies;  // always empty in this tree
    sub_conditional_expression left;
    sub_conditional_expression right;
    Op op;

    binary_sub_conditional_expression_operation(sub_conditional_expression left_,
                                                sub_conditional_expression right_, Op op_)
        : left(std::move(left_)), right(std::move(right_)), op(op_) {}
    ~binary_sub_conditional_expression_operation() { tree_detail::release_operands(left, &right); }
};

template <class Op>
binary_sub_node<Op> make_sub_condition_node(sub_conditional_expression left, sub_conditional_expression right,
                                            Op op = {}) {
    return binary_sub_node<Op>(std::make_shared<binary_sub_conditional_expression_operation<Op>>(
        std::move(left), std::move(right), op));
}
template <class Op>
std::shared_ptr<unary_sub_conditional_expression_operation<Op>> make_sub_condition_node(
    sub_conditional_expression operand, const Op& op) {
    return std::make_shared<unary_sub_conditional_expression_operation<Op>>(std::move(operand), op);
}

// Column reference -> the whole sub-condition that reads only that column (a condition node),
// sorted by table text then column text, one entry per column.
using column_restrictions =
    boost::container::flat_map<identifier, v0::conditional_expression, identifier_less>;

// Files `node` under `column`. A column already present keeps its entry (the node passed in is
// released); the pair tells the entry's position and whether it was inserted.
template <class Node>
std::pair<column_restrictions::iterator, bool> store_column_restriction(column_restrictions& restrictions,
                                                                        const identifier& column,
                                                                        std::shared_ptr<Node> node) {
    const auto at = restrictions.lower_bound(column);
    if (at != restrictions.end() && at->first == column) return {at, false};
    return {restrictions.emplace_hint(
                at, column, v0::conditional_expression(variant::recursive_wrapper<Node>(std::move(node)))),
            true};
}

// The plan's residual trees, one per split condition.
using residual_conditions = std::vector<sub_conditional_expression>;

struct projected_sub_condition {
    sub_conditional_expression condition;
    bool foreign{false};  // about other tables only: nothing for this table to evaluate
};

// Only the table's name is read.
projected_sub_condition project_sub_condition(const sub_conditional_expression& tree,
                                              const from_table& table);

}  // namespace mvl::query
