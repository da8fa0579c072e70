// mvl::query::v0::conditional_expression: the condition tree of WHERE, PREWHERE and HAVING.
//
// - A std::variant of 33 alternatives whose index order is a contract: leaves 0 to 8 inline,
//   nodes 9 to 32 through mvl::variant::recursive_wrapper (copies share nodes, as for value
//   expressions). A default-constructed condition is the NULL literal; TRUE and FALSE are the
//   bool alternative, distinct from the integers 1 and 0.
// - Walked as value expressions are, never by recursion per node (see expression.h).
// - The regex leaf compiles its pattern when built (Boost.Regex: its matcher is not recursive and
//   stops past a complexity limit); a FIND leaf shares its two attached sets between copies.
#pragma once

#include <boost/regex.hpp>
#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "client/wire/find_request.h"
#include "query/tree/expression.h"
#include "query/tree/tree_operands.h"

namespace mvl::query {

// A regular-expression literal. POSIX extended syntax, case-insensitive when case_sensitive is
// false. An empty pattern leaves `compiled` empty; one that does not compile throws
// boost::regex_error from the constructor (the grammar reports it as an invalid pattern). Two
// leaves are the same literal when flag and pattern are equal.
struct regex {
    bool case_sensitive{true};
    std::string pattern;
    boost::regex compiled;

    regex() = default;
    // Out of line (condition.cpp): the pattern compiler's templates are generated once, not in
    // every unit that builds a literal.
    regex(std::string pattern_, bool case_sensitive_);

    friend bool operator==(const regex& a, const regex& b) noexcept {
        return a.case_sensitive == b.case_sensitive && a.pattern == b.pattern;
    }
};

// A FIND(...) source inside a condition. The two sets are absent until something attaches them;
// copies share them.
struct find {
    find_request request;
    std::shared_ptr<std::set<std::string>> entry_names;
    std::shared_ptr<std::set<std::int64_t>> values;
};

template <class Op>
struct unary_conditional_expression_operation;
template <class Op>
struct binary_conditional_expression_operation;

template <class Op>
using unary_condition_node = variant::recursive_wrapper<unary_conditional_expression_operation<Op>>;
template <class Op>
using binary_condition_node = variant::recursive_wrapper<binary_conditional_expression_operation<Op>>;

namespace v0 {

using conditional_expression = std::variant<null_value,                                   // 0
                                            std::int64_t,                                 // 1
                                            double,                                       // 2
                                            bool,                                         // 3
                                            timespec,                                     // 4
                                            std::string,                                  // 5
                                            regex,                                        // 6
                                            identifier,                                   // 7
                                            find,                                         // 8
                                            binary_condition_node<and_>,                  // 9
                                            binary_condition_node<or_>,                   // 10
                                            binary_condition_node<equal>,                 // 11
                                            binary_condition_node<not_equal>,             // 12
                                            binary_condition_node<less>,                  // 13
                                            binary_condition_node<less_equal>,            // 14
                                            binary_condition_node<greater>,               // 15
                                            binary_condition_node<greater_equal>,         // 16
                                            unary_condition_node<not_>,                   // 17
                                            unary_condition_node<cast>,                   // 18
                                            unary_condition_node<aggregation_op>,         // 19
                                            unary_condition_node<negation>,               // 20
                                            binary_condition_node<plus>,                  // 21
                                            binary_condition_node<minus>,                 // 22
                                            binary_condition_node<times>,                 // 23
                                            binary_condition_node<divide>,                // 24
                                            binary_condition_node<modulus>,               // 25
                                            binary_condition_node<bitwise_and>,           // 26
                                            binary_condition_node<match>,                 // 27
                                            binary_condition_node<no_match>,              // 28
                                            binary_condition_node<insensitive_match>,     // 29
                                            binary_condition_node<no_insensitive_match>,  // 30
                                            binary_condition_node<in_>,                   // 31
                                            binary_condition_node<concat>>;               // 32

}  // namespace v0

namespace condition_index {
inline constexpr std::size_t null_value = 0, int64 = 1, double_ = 2, boolean = 3, timespec = 4, string = 5,
                             regex = 6, identifier = 7, find = 8, and_ = 9, or_ = 10, equal = 11,
                             not_equal = 12, less = 13, less_equal = 14, greater = 15, greater_equal = 16,
                             not_ = 17, cast = 18, aggregation_op = 19, negation = 20, plus = 21, minus = 22,
                             times = 23, divide = 24, modulus = 25, bitwise_and = 26, match = 27,
                             no_match = 28, insensitive_match = 29, no_insensitive_match = 30, in_ = 31,
                             concat = 32;
}  // namespace condition_index

// The walks every unit needs over this tree are generated once, in tree_instances.cpp.
namespace tree_walk {
extern template operand_list<v0::conditional_expression> operands_of(v0::conditional_expression&) noexcept;
extern template operand_list<const v0::conditional_expression> operands_of(
    const v0::conditional_expression&) noexcept;
}  // namespace tree_walk
namespace tree_detail {
extern template void release_operands(v0::conditional_expression&, v0::conditional_expression*) noexcept;
}  // namespace tree_detail

template <class Op>
struct unary_conditional_expression_operation {
    std::list<identifier> dependencies;  // empty when built
    v0::conditional_expression operand;
    Op op;

    unary_conditional_expression_operation(v0::conditional_expression operand_, Op op_ = {})
        : operand(std::move(operand_)), op(std::move(op_)) {}
    unary_conditional_expression_operation(const unary_conditional_expression_operation&) = default;
    ~unary_conditional_expression_operation() { tree_detail::release_operands(operand); }
};

template <class Op>
struct binary_conditional_expression_operation {
    std::list<identifier> dependencies;  // empty when built
    v0::conditional_expression left;
    v0::conditional_expression right;
    Op op;

    binary_conditional_expression_operation(v0::conditional_expression left_,
                                            v0::conditional_expression right_, Op op_ = {})
        : left(std::move(left_)), right(std::move(right_)), op(op_) {}
    binary_conditional_expression_operation(const binary_conditional_expression_operation&) = default;
    ~binary_conditional_expression_operation() { tree_detail::release_operands(left, &right); }
};

// Every index pinned: a reordered or replaced alternative does not compile.
namespace condition_detail {
template <std::size_t Index, class Alternative>
inline constexpr bool at =
    std::is_same_v<std::variant_alternative_t<Index, v0::conditional_expression>, Alternative>;
}  // namespace condition_detail
static_assert(std::variant_size_v<v0::conditional_expression> == 33);
static_assert(
    condition_detail::at<condition_index::null_value, null_value> &&
    condition_detail::at<condition_index::int64, std::int64_t> &&
    condition_detail::at<condition_index::double_, double> &&
    condition_detail::at<condition_index::boolean, bool> &&
    condition_detail::at<condition_index::timespec, mvl::timespec> &&
    condition_detail::at<condition_index::string, std::string> &&
    condition_detail::at<condition_index::regex, regex> &&
    condition_detail::at<condition_index::identifier, identifier> &&
    condition_detail::at<condition_index::find, find> &&
    condition_detail::at<condition_index::and_, binary_condition_node<and_>> &&
    condition_detail::at<condition_index::or_, binary_condition_node<or_>> &&
    condition_detail::at<condition_index::equal, binary_condition_node<equal>> &&
    condition_detail::at<condition_index::not_equal, binary_condition_node<not_equal>> &&
    condition_detail::at<condition_index::less, binary_condition_node<less>> &&
    condition_detail::at<condition_index::less_equal, binary_condition_node<less_equal>> &&
    condition_detail::at<condition_index::greater, binary_condition_node<greater>> &&
    condition_detail::at<condition_index::greater_equal, binary_condition_node<greater_equal>> &&
    condition_detail::at<condition_index::not_, unary_condition_node<not_>> &&
    condition_detail::at<condition_index::cast, unary_condition_node<cast>> &&
    condition_detail::at<condition_index::aggregation_op, unary_condition_node<aggregation_op>> &&
    condition_detail::at<condition_index::negation, unary_condition_node<negation>> &&
    condition_detail::at<condition_index::plus, binary_condition_node<plus>> &&
    condition_detail::at<condition_index::minus, binary_condition_node<minus>> &&
    condition_detail::at<condition_index::times, binary_condition_node<times>> &&
    condition_detail::at<condition_index::divide, binary_condition_node<divide>> &&
    condition_detail::at<condition_index::modulus, binary_condition_node<modulus>> &&
    condition_detail::at<condition_index::bitwise_and, binary_condition_node<bitwise_and>> &&
    condition_detail::at<condition_index::match, binary_condition_node<match>> &&
    condition_detail::at<condition_index::no_match, binary_condition_node<no_match>> &&
    condition_detail::at<condition_index::insensitive_match, binary_condition_node<insensitive_match>> &&
    condition_detail::at<condition_index::no_insensitive_match,
                         binary_condition_node<no_insensitive_match>> &&
    condition_detail::at<condition_index::in_, binary_condition_node<in_>> &&
    condition_detail::at<condition_index::concat, binary_condition_node<concat>>);
static_assert(condition_index::boolean == 3 && condition_index::find == 8 && condition_index::and_ == 9 &&
              condition_index::not_ == 17 && condition_index::plus == 21 && condition_index::in_ == 31 &&
              condition_index::concat == 32);

// Node creation: one allocation per node. Unary nodes copy their operand (its nodes are shared);
// binary nodes take both operands over.
template <class Op>
std::shared_ptr<unary_conditional_expression_operation<Op>> make_condition_node(
    const v0::conditional_expression& operand, const Op& op) {
    return std::make_shared<unary_conditional_expression_operation<Op>>(operand, op);
}
template <class Op>
std::shared_ptr<binary_conditional_expression_operation<Op>> make_condition_node(
    v0::conditional_expression&& left, v0::conditional_expression&& right, Op op) {
    return std::make_shared<binary_conditional_expression_operation<Op>>(std::move(left), std::move(right),
                                                                         op);
}

// A binary condition node over Op as the handle ready to be placed into a condition.
template <class Op>
binary_condition_node<Op> make_binary_condition(v0::conditional_expression left,
                                                v0::conditional_expression right, Op op = {}) {
    return binary_condition_node<Op>(make_condition_node(std::move(left), std::move(right), op));
}

}  // namespace mvl::query
