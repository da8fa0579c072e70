/*
 * Folds a condition tree in place with an explicit stack. A node with operands is met twice: first
 * to queue its operands, then, once they are folded, to be replaced if a rule applies. AND and OR
 * are first cut down through the truth of their operands; the other operators go to the rules of
 * the folding namespace. Operands change inside their nodes, so a condition that shares those
 * nodes sees the change.
 */
#include "query/tree/constant_folding.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "query/tree/folding_rules.h"
#include "query/tree/node_handle_traits.h"
#include "query/tree/tree_walk.h"

namespace mvl::query {

namespace ci = condition_index;

// Texts, the NULL literal, columns and unfolded nodes all end in the default case as unknown.
int truth_value(const v0::conditional_expression& c) noexcept {
    switch (c.index()) {
        case ci::int64: {
            // A null marker is false, as zero is: `WHERE 7 / 0` keeps no row.
            const auto x = std::get<std::int64_t>(c);
            return x != 0 && x != std::numeric_limits<std::int64_t>::min() ? truth_true : truth_false;
        }
        case ci::double_: {
            const double d = std::get<double>(c);
            if (std::isnan(d)) return truth_unknown;
            return d == 0 ? truth_false : truth_true;
        }
        case ci::boolean:
            return std::get<bool>(c) ? truth_true : truth_false;
        case ci::timespec: {
            const auto& t = std::get<timespec>(c);
            return (t.seconds != 0 || t.nanoseconds != 0) && !t.is_null() ? truth_true : truth_false;
        }
        default:
            return truth_unknown;
    }
}

bool almost_equal(double a, double b) noexcept {
    const bool a_nan = std::isnan(a), b_nan = std::isnan(b);
    if (a_nan || b_nan) return a_nan && b_nan;
    // Infinities are settled before the divisions below, where inf - inf would give NaN.
    if (std::isinf(b)) return std::isinf(a) && ((a < 0) == (b < 0));
    if (std::isinf(a)) return false;
    if ((a < 0) != (b < 0) && a != 0 && b != 0) return false;
    constexpr double smallest = std::numeric_limits<double>::min();
    // Raising both magnitudes to the smallest normal double keeps the divisors above zero and
    // makes 0.0 equal to 1e-310.
    const double x = std::max(std::fabs(a), smallest);
    const double y = std::max(std::fabs(b), smallest);
    const double diff = x - y;
    return std::max(std::fabs(diff / y), std::fabs(diff / x)) <= std::numeric_limits<double>::epsilon();
}

namespace {

using condition = v0::conditional_expression;

// An operand that cannot decide the result is dropped and the other one returned as it is, so NULL
// AND 1 gives NULL, not a bool. Only two unknown operands reach logical_rule.
std::optional<condition> logical_step(std::size_t op, const condition& left, const condition& right) {
    const int a = truth_value(left), b = truth_value(right);
    if (op == ci::and_) {
        if (a == truth_false || b == truth_false) return condition(false);
        if (a == truth_true && b == truth_true) return condition(true);
        if (a == truth_true) return right;
        if (b == truth_true) return left;
    } else {
        if (a == truth_true || b == truth_true) return condition(true);
        // Two false operands give the bool: FALSE OR 0 is FALSE, where returning `right` would
        // leave the integer 0.
        if (a == truth_false) return b == truth_false ? condition(false) : right;
        if (b == truth_false) return left;
    }
    return folding::logical_rule(op, left, right);
}

// What replaces the node in `slot` once its operands are folded, if anything.
std::optional<condition> folded_node(condition& slot) {
    std::optional<condition> replacement;
    const std::size_t op = slot.index();
    std::visit(
        [&](auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (is_node_handle_v<V>) {
                auto& node = *v;
                if constexpr (requires { node.left; }) {
                    if (op == ci::and_ || op == ci::or_) {
                        replacement = logical_step(op, node.left, node.right);
                    } else if (node.left.index() <= ci::string) {
                        // Only a literal on the left (index 0 to 5) gets here, while the right
                        // operand may be of any kind. With a column or a node on the left, the
                        // operator stays.
                        replacement = folding::binary_rule(op, node.left, node.right);
                    }
                } else if constexpr (std::is_same_v<V, unary_condition_node<cast>>) {
                    replacement = folding::cast_rule(node.op.type, node.operand);
                } else if constexpr (!std::is_same_v<V, unary_condition_node<aggregation_op>>) {
                    replacement = folding::unary_rule(op, node.operand);
                }
            }
        },
        slot);
    return replacement;
}

// Folds the condition in `slot`, operands first (left before right), from a work list: operator
// chains fold into trees as deep as they are long. A replacement is built whole before it
// overwrites its slot (it may be a copy of an operand the overwrite releases).
void fold(condition& root) {
    struct frame {
        condition* slot;
        bool operands_done;
    };
    tree_walk::walk_stack<frame> pending;
    pending.push({&root, false});
    while (!pending.empty()) {
        const frame f = pending.pop();
        if (f.operands_done) {
            if (auto replacement = folded_node(*f.slot)) *f.slot = std::move(*replacement);
            continue;
        }
        const auto operands = tree_walk::operands_of(*f.slot);
        if (operands.count == 0) continue;  // a leaf stays as it is
        pending.push({f.slot, true});
        // The last frame pushed is popped first: pushing in reverse folds the left operand first,
        // and the node, pushed before both, comes back after them.
        for (std::size_t i = operands.count; i-- > 0;) pending.push({operands.at[i], false});
    }
}

}  // namespace

// The argument's root is a copy, but its nodes may be shared. If a cast throws midway, the
// operands folded so far stay folded in those nodes.
v0::conditional_expression rewrite_expression(v0::conditional_expression c) {
    fold(c);
    return c;
}

}  // namespace mvl::query
