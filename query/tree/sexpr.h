// Prints value-expression trees as S-expressions, for tests and diagnostics.
//
//   null  12  1.5  'text'  col  t.col  (plus a b)  (neg x)  (ip x)  (cast 3 x)  (lookup -1 x)
//   (agg 9 x)  (agg 23 x 10 "name" dur(y,m,d,s,ns))  (sub_select 9 x t)
// Conditions print the same way, plus: true  false  ts(s,ns)  re'p'  rei'p' (case-insensitive)
//   find(N) (N conditions)  (and_ a b)  (not_ a)  (equal a b) ...
// Doubles always show a '.', an exponent, nan or inf, so they never read as integers; node
// names are the operator tags.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <type_traits>
#include <variant>

#include "query/tree/condition.h"
#include "query/tree/expression.h"
#include "query/tree/tree_walk.h"

namespace mvl::query {

namespace sexpr_detail {

// Not-a-number and infinity are handled before the formatting: their text has no '.' or 'e', so
// the last step would turn them into "nan.0" and "inf.0".
inline void print_double(std::string& out, double v) {
    // The sign of a NaN is dropped, so every NaN prints alike.
    if (std::isnan(v)) {
        out += "nan";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-inf" : "inf";
        return;
    }
    // Seventeen significant digits tell any two different doubles apart, at the price of texts
    // such as 0.10000000000000001 for 0.1. The longest result, with sign, point and a three-digit
    // exponent, is 24 characters and fits the buffer.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    std::string s(buf);
    // %g drops a trailing point: 3.0 comes out as "3" and becomes "3.0" here, while 1e20 comes out
    // as "1e+20" and stays.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    out += s;
}

// Chosen by the variant's index: 0 an integer, 1 a duration, 2 a text. The double quotes keep a
// text parameter distinct from a text operand, which has single quotes.
inline void print_parameter(std::string& out, const aggregation_parameter& p) {
    if (p.index() == 0) {
        out += std::to_string(std::get<0>(p));
    } else if (p.index() == 1) {
        // All five parts are written, zeros included, so the position alone says which part a
        // number is: one day is dur(0,0,1,0,0).
        const auto& d = std::get<1>(p);
        out += "dur(" + std::to_string(d.years) + "," + std::to_string(d.months) + "," +
               std::to_string(d.days) + "," + std::to_string(d.seconds) + "," +
               std::to_string(d.nanoseconds) + ")";
    } else {
        out += "\"" + std::get<2>(p) + "\"";
    }
}

// Maps an operator tag to its printed name at compile time, from the type alone. A tag missing
// from the chain still compiles and prints "?", so a new operator needs a branch here. cast,
// lookup and aggregation_op are absent because node_pieces writes their heads itself.
template <class Op>
constexpr const char* name_of() {
    if constexpr (std::is_same_v<Op, plus>)
        return "plus";
    else if constexpr (std::is_same_v<Op, minus>)
        return "minus";
    else if constexpr (std::is_same_v<Op, times>)
        return "times";
    else if constexpr (std::is_same_v<Op, divide>)
        return "divide";
    else if constexpr (std::is_same_v<Op, modulus>)
        return "modulus";
    else if constexpr (std::is_same_v<Op, bitwise_and>)
        return "bitwise_and";
    else if constexpr (std::is_same_v<Op, concat>)
        return "concat";
    else if constexpr (std::is_same_v<Op, covariance>)
        return "covariance";
    else if constexpr (std::is_same_v<Op, correlation>)
        return "correlation";
    else if constexpr (std::is_same_v<Op, negation>)
        return "neg";
    else if constexpr (std::is_same_v<Op, ip>)
        return "ip";
    else if constexpr (std::is_same_v<Op, and_>)
        return "and_";
    else if constexpr (std::is_same_v<Op, or_>)
        return "or_";
    else if constexpr (std::is_same_v<Op, not_>)
        return "not_";
    else if constexpr (std::is_same_v<Op, equal>)
        return "equal";
    else if constexpr (std::is_same_v<Op, not_equal>)
        return "not_equal";
    else if constexpr (std::is_same_v<Op, less>)
        return "less";
    else if constexpr (std::is_same_v<Op, less_equal>)
        return "less_equal";
    else if constexpr (std::is_same_v<Op, greater>)
        return "greater";
    else if constexpr (std::is_same_v<Op, greater_equal>)
        return "greater_equal";
    else if constexpr (std::is_same_v<Op, match>)
        return "match";
    else if constexpr (std::is_same_v<Op, no_match>)
        return "no_match";
    else if constexpr (std::is_same_v<Op, insensitive_match>)
        return "insensitive_match";
    else if constexpr (std::is_same_v<Op, no_insensitive_match>)
        return "no_insensitive_match";
    else if constexpr (std::is_same_v<Op, in_>)
        return "in_";
    else
        return "?";
}

// An empty table means the column was not qualified, and then no dot is written.
inline void print_identifier(std::string& out, const identifier& id) {
    if (!id.table.empty()) out += id.table + ".";
    out += id.column;
}

// "(name left right)" or "(name operand [parameters])" for a node of either tree.
template <class Tree, class Handle>
void node_pieces(const Handle& v, tree_walk::text_pieces<Tree>& pieces) {
    using Op = decltype(Handle::node_type::op);
    // A node with a `left` member is binary; any other is taken to have one `operand`. Operands
    // are handed to the walk as trees instead of being printed by a recursive call, which keeps
    // stack use independent of the depth.
    if constexpr (requires { v->left; }) {
        pieces.made_text(std::string("(") + name_of<Op>() + " ")
            .tree(v->left)
            .text(" ")
            .tree(v->right)
            .text(")");
    } else {
        // These three operators carry a value besides the operand, written as a number right after
        // the name: a cast to type 3 starts "(cast 3 ".
        std::string head = "(";
        if constexpr (std::is_same_v<Op, cast>) {
            head += "cast " + std::to_string(static_cast<int>(v->op.type));
        } else if constexpr (std::is_same_v<Op, lookup>) {
            head += "lookup " + std::to_string(static_cast<int>(v->op.column_type));
        } else if constexpr (std::is_same_v<Op, aggregation_op>) {
            head += "agg " + std::to_string(static_cast<int>(v->op.kind));
        } else {
            head += name_of<Op>();
        }
        // Parameters follow the operand, so they are collected apart from the head. Kind 23 over x
        // with parameters 10 and "name" gives (agg 23 x 10 "name"); without parameters the tail is
        // only the closing parenthesis.
        std::string tail;
        if constexpr (std::is_same_v<Op, aggregation_op>) {
            for (const auto& p : v->op.parameters) {
                tail += " ";
                print_parameter(tail, p);
            }
        }
        pieces.made_text(head + " ").tree(v->operand).made_text(tail + ")");
    }
}

// The leaves both trees have.
template <class T>
inline constexpr bool is_common_leaf =
    std::is_same_v<T, null_value> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> ||
    std::is_same_v<T, std::string> || std::is_same_v<T, identifier>;

// Call it only for types that pass is_common_leaf: the last branch takes whatever is left for an
// identifier. A new common leaf needs an entry in that list and a branch before the last one.
template <class T>
void print_common_leaf(std::string& out, const T& v) {
    if constexpr (std::is_same_v<T, null_value>)
        out += "null";
    else if constexpr (std::is_same_v<T, std::int64_t>)
        out += std::to_string(v);
    else if constexpr (std::is_same_v<T, double>)
        print_double(out, v);
    else if constexpr (std::is_same_v<T, std::string>)
        out += "'" + v + "'";
    else
        print_identifier(out, v);
}

}  // namespace sexpr_detail

// Written from a work list (tree_walk.h): operator chains are as deep as they are long.
inline void print_sexpr(std::string& out, const expression& e) {
    using namespace sexpr_detail;
    // The callback handles one node: a leaf goes straight to its own `out`, which hides the outer
    // one, and an operator node is queued as pieces. Its bool stays unnamed because nothing
    // printed here depends on it.
    out += tree_walk::write_text(
        e, false,
        [](const expression& t, bool, std::string& out, tree_walk::text_pieces<expression>& pieces) {
            std::visit(
                [&](const auto& v) {
                    using T = std::decay_t<decltype(v)>;
                    // The branches test the leaves first, since the final one needs a handle whose
                    // node has an `op`.
                    if constexpr (is_common_leaf<T>) {
                        print_common_leaf(out, v);
                    } else if constexpr (std::is_same_v<T, variant::recursive_wrapper<sub_select>>) {
                        // A sub-select is printed whole, as a leaf: it queues no pieces because
                        // its column, arguments and table are plain values, not trees.
                        out += "(sub_select " + std::to_string(static_cast<int>(v->item.kind)) + " ";
                        if (!v->item.column.table.empty()) out += v->item.column.table + ".";
                        out += v->item.column.column;
                        for (const auto& a : v->item.arguments) {
                            out += " ";
                            // Arguments are converted to aggregation parameters so that they print
                            // exactly as those of an ordinary aggregation.
                            if (a.index() == 0)
                                print_parameter(
                                    out, aggregation_parameter(static_cast<std::uint64_t>(std::get<0>(a))));
                            else if (a.index() == 1)
                                print_parameter(out, aggregation_parameter(std::get<1>(a)));
                            else
                                print_parameter(out, aggregation_parameter(std::get<2>(a)));
                        }
                        // The table closes the form, after any arguments: kind 9 over x with
                        // argument 10 on t gives (sub_select 9 x 10 t).
                        out += " " + v->table + ")";
                    } else {
                        node_pieces(v, pieces);
                    }
                },
                t);
        });
}

// Returns the text by itself; a sum of a and the product of b and 2 gives (plus a (times b 2)).
inline std::string to_sexpr(const expression& e) {
    std::string out;
    print_sexpr(out, e);
    return out;
}

// Appends to `out` like print_sexpr, but walks the condition tree, which has its own leaves
// besides the common ones.
inline void print_condition_sexpr(std::string& out, const v0::conditional_expression& e) {
    using namespace sexpr_detail;
    using condition = v0::conditional_expression;
    out += tree_walk::write_text(
        e, false, [](const condition& t, bool, std::string& out, tree_walk::text_pieces<condition>& pieces) {
            std::visit(
                [&](const auto& v) {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (is_common_leaf<T>) {
                        print_common_leaf(out, v);
                    } else if constexpr (std::is_same_v<T, bool>) {
                        // Spelled out, because a number would read as an integer leaf.
                        out += v ? "true" : "false";
                    } else if constexpr (std::is_same_v<T, mvl::timespec>) {
                        out += "ts(" + std::to_string(v.seconds) + "," + std::to_string(v.nanoseconds) + ")";
                    } else if constexpr (std::is_same_v<T, regex>) {
                        // Only the pattern's source text and its case flag are shown; the prefix
                        // keeps it from reading as a text leaf.
                        out += (v.case_sensitive ? "re'" : "rei'") + v.pattern + "'";
                    } else if constexpr (std::is_same_v<T, find>) {
                        // Only the number of conditions is shown, so two find leaves of equal size
                        // print alike.
                        out += "find(" + std::to_string(v.request.conditions.size()) + ")";
                    } else {
                        // The type of `pieces` makes the operands conditions here, giving for
                        // example (and_ (equal a 1) (not_ b)).
                        node_pieces(v, pieces);
                    }
                },
                t);
        });
}

// The counterpart of to_sexpr for conditions, starting from an empty text.
inline std::string to_condition_sexpr(const v0::conditional_expression& e) {
    std::string out;
    print_condition_sexpr(out, e);
    return out;
}

}  // namespace mvl::query
