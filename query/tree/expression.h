// mvl::query::expression: the value-expression tree of select items, sort keys and operands.
//
// - A std::variant of 20 alternatives whose index order is a contract (every visitor switches on
//   it): leaves 0 to 4 are held inline, nodes 5 to 19 through mvl::variant::recursive_wrapper.
// - Copying an expression copies its leaves and shares its nodes; nodes are built bottom-up with
//   one allocation each (node and reference count together) and the grammar never changes a node
//   after building it. A default-constructed expression is the NULL literal.
// - Finished trees may be read and released on several threads (atomic reference counts only).
// - Flat operator chains make trees as deep as they are long, and walks run on worker threads
//   with small stacks: every walk over a tree (these and the later ones) keeps its pending nodes
//   on a stack of its own (tree_walk.h) and never recurses once per node.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "client/wire/column_request_key.h"
#include "query/tree/identifier.h"
#include "query/tree/node_release.h"
#include "query/tree/operator_tags.h"
#include "query/tree/recursive_wrapper.h"
#include "query/tree/sub_time_interval.h"
#include "query/tree/tree_operands.h"

namespace mvl::query {

struct null_value {
    friend bool operator==(const null_value&, const null_value&) = default;
};

template <class Op>
struct unary_expression_operation;
template <class Op>
struct binary_expression_operation;
struct sub_select;

template <class Op>
using unary_node = variant::recursive_wrapper<unary_expression_operation<Op>>;
template <class Op>
using binary_node = variant::recursive_wrapper<binary_expression_operation<Op>>;

using expression = std::variant<null_value,                               // 0
                                std::int64_t,                             // 1
                                double,                                   // 2
                                std::string,                              // 3
                                identifier,                               // 4
                                unary_node<cast>,                         // 5
                                unary_node<lookup>,                       // 6
                                unary_node<ip>,                           // 7
                                unary_node<aggregation_op>,               // 8
                                unary_node<negation>,                     // 9
                                binary_node<covariance>,                  // 10
                                binary_node<correlation>,                 // 11
                                binary_node<plus>,                        // 12
                                binary_node<minus>,                       // 13
                                binary_node<times>,                       // 14
                                binary_node<divide>,                      // 15
                                binary_node<modulus>,                     // 16
                                binary_node<bitwise_and>,                 // 17
                                binary_node<concat>,                      // 18
                                variant::recursive_wrapper<sub_select>>;  // 19

// The index numbers other subsystems dispatch on.
namespace expression_index {
inline constexpr std::size_t null_value = 0, int64 = 1, double_ = 2, string = 3, identifier = 4, cast = 5,
                             lookup = 6, ip = 7, aggregation_op = 8, negation = 9, covariance = 10,
                             correlation = 11, plus = 12, minus = 13, times = 14, divide = 15, modulus = 16,
                             bitwise_and = 17, concat = 18, sub_select = 19;
}  // namespace expression_index

// The walks every unit needs over this tree are generated once, in tree_instances.cpp.
namespace tree_walk {
extern template operand_list<expression> operands_of(expression&) noexcept;
extern template operand_list<const expression> operands_of(const expression&) noexcept;
}  // namespace tree_walk
namespace tree_detail {
extern template void release_operands(expression&, expression*) noexcept;
}  // namespace tree_detail

template <class Op>
struct unary_expression_operation {
    std::list<identifier> dependencies;  // empty when built
    expression operand;
    Op op;

    unary_expression_operation(expression operand_, Op op_ = {})
        : operand(std::move(operand_)), op(std::move(op_)) {}
    unary_expression_operation(const unary_expression_operation&) = default;
    ~unary_expression_operation() { tree_detail::release_operands(operand); }
};

template <class Op>
struct binary_expression_operation {
    std::list<identifier> dependencies;  // empty when built
    expression left;
    expression right;
    Op op;

    binary_expression_operation(expression left_, expression right_, Op op_ = {})
        : left(std::move(left_)), right(std::move(right_)), op(op_) {}
    binary_expression_operation(const binary_expression_operation&) = default;
    ~binary_expression_operation() { tree_detail::release_operands(left, &right); }
};

// What a sub-select selects is a column_request_key (the key node results are filed under): a
// plain column (kind 21) or an aggregation over a column, with the aggregation's arguments.
struct sub_select {
    column_request_key item;
    std::string table;
    sub_time_interval range;

    sub_select(column_request_key item_, std::string table_, sub_time_interval range_)
        : item(std::move(item_)), table(std::move(table_)), range(std::move(range_)) {}
};

// Every index pinned: a reordered or replaced alternative does not compile.
namespace expression_detail {
template <std::size_t Index, class Alternative>
inline constexpr bool at = std::is_same_v<std::variant_alternative_t<Index, expression>, Alternative>;
}  // namespace expression_detail
static_assert(std::variant_size_v<expression> == 20);
static_assert(expression_detail::at<expression_index::null_value, null_value> &&
              expression_detail::at<expression_index::int64, std::int64_t> &&
              expression_detail::at<expression_index::double_, double> &&
              expression_detail::at<expression_index::string, std::string> &&
              expression_detail::at<expression_index::identifier, identifier> &&
              expression_detail::at<expression_index::cast, unary_node<cast>> &&
              expression_detail::at<expression_index::lookup, unary_node<lookup>> &&
              expression_detail::at<expression_index::ip, unary_node<ip>> &&
              expression_detail::at<expression_index::aggregation_op, unary_node<aggregation_op>> &&
              expression_detail::at<expression_index::negation, unary_node<negation>> &&
              expression_detail::at<expression_index::covariance, binary_node<covariance>> &&
              expression_detail::at<expression_index::correlation, binary_node<correlation>> &&
              expression_detail::at<expression_index::plus, binary_node<plus>> &&
              expression_detail::at<expression_index::minus, binary_node<minus>> &&
              expression_detail::at<expression_index::times, binary_node<times>> &&
              expression_detail::at<expression_index::divide, binary_node<divide>> &&
              expression_detail::at<expression_index::modulus, binary_node<modulus>> &&
              expression_detail::at<expression_index::bitwise_and, binary_node<bitwise_and>> &&
              expression_detail::at<expression_index::concat, binary_node<concat>> &&
              expression_detail::at<expression_index::sub_select, variant::recursive_wrapper<sub_select>>);
static_assert(expression_index::null_value == 0 && expression_index::identifier == 4 &&
              expression_index::cast == 5 && expression_index::negation == 9 &&
              expression_index::plus == 12 && expression_index::concat == 18 &&
              expression_index::sub_select == 19);

// Node creation: one allocation per node. Unary nodes copy their operand (its nodes are shared);
// binary nodes take both operands over.
template <class Op>
std::shared_ptr<unary_expression_operation<Op>> make_expression_node(const expression& operand,
                                                                     const Op& op) {
    return std::make_shared<unary_expression_operation<Op>>(operand, op);
}
template <class Op>
std::shared_ptr<binary_expression_operation<Op>> make_expression_node(expression&& left, expression&& right,
                                                                      Op op) {
    return std::make_shared<binary_expression_operation<Op>>(std::move(left), std::move(right), op);
}
inline std::shared_ptr<sub_select> make_expression_node(const sub_select& s) {
    return std::make_shared<sub_select>(s);
}

// A binary node over Op as the handle ready to be placed into an expression.
template <class Op>
binary_node<Op> build_binary_expression(expression left, expression right, Op op = {}) {
    return binary_node<Op>(make_expression_node(std::move(left), std::move(right), op));
}

}  // namespace mvl::query
