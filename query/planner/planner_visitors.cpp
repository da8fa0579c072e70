/*
 * Answers the planner's questions about column references in select items and conditions, and
 * makes copies of them with tables added or removed. The copies go through tree_walk::rebuild,
 * where a leaf callback settles a node or lets the walk descend, and a node callback reassembles
 * operators from finished operands. The checks search with any_identifier or status_walk, which
 * stop at the first hit or error. Expression walks do not enter sub-selects, so references inside
 * them are neither checked nor bound. Nothing is kept between calls; the checks only append to the
 * caller's planner_messages.
 */
#include "query/planner/planner_visitors.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <span>

#include "query/tree/node_handle_traits.h"
#include "query/tree/tree_printer.h"
#include "query/tree/tree_walk.h"

namespace mvl::query {

namespace {

using condition = v0::conditional_expression;

// Indexed by the numeric value of aggregation_type, so renumbering that enum means changing this
// list. The table is filled at compile time, where an index of 38 or more would not compile.
constexpr std::array<bool, 38> transformation_kinds = [] {
    std::array<bool, 38> flags{};
    for (int kind : {23, 24, 25, 26, 27, 28, 35, 36, 37}) flags[kind] = true;
    return flags;
}();

// A reference the table's column map decides: unqualified, and not one of the "$" columns that
// belong to no table (only "$key" is a real column).
bool resolves_in_table(const identifier& id) {
    // For example "x", "" and "$key" are looked up in the map, while "$timestamp" and t.x are not.
    return id.table.empty() && (id.column.empty() || id.column[0] != '$' || id.column == "$key");
}

// Calls f on every identifier of e, left before right, until it returns true; true when it did.
// This and every walk below keep their pending nodes on a stack of their own: operator chains
// fold into trees as deep as they are long.
template <class F>
bool any_identifier(const expression& e, F&& f) {
    // Holds pointers into e, so f must not change the tree while the walk runs.
    tree_walk::walk_stack<const expression*> pending;
    pending.push(&e);
    while (!pending.empty()) {
        const expression* current = pending.pop();
        if (const auto* id = std::get_if<identifier>(current)) {
            if (f(*id)) return true;
            continue;
        }
        const auto operands = tree_walk::operands_of(*current);  // none for a sub-select
        // Operands are pushed last to first so that the left one is popped first: for a + b, b
        // goes in, then a. The loop form also copes with a count of zero.
        for (std::size_t i = operands.count; i-- > 0;) pending.push(operands.at[i]);
    }
    return false;
}

// The status walk of the checks: unary nodes pass to their operand, binary nodes left then
// right, stopping at the first error; `at_node` may take a node over and answer for it.
template <class AtNode>
mvl_error_t status_walk(const expression& e, AtNode&& at_node) {
    tree_walk::walk_stack<const expression*> pending;
    pending.push(&e);
    while (!pending.empty()) {
        const expression* current = pending.pop();
        // Three outcomes: empty means go on into the operands, success means the node is settled
        // and its operands are skipped, and an error ends the walk.
        const std::optional<mvl_error_t> answer = std::visit(
            [&](const auto& v) -> std::optional<mvl_error_t> {
                using V = std::decay_t<decltype(v)>;
                // Sub-selects are ruled out at compile time, because the callbacks read the
                // operator type of the node they are handed.
                if constexpr (is_node_handle_v<V> &&
                              !std::is_same_v<V, variant::recursive_wrapper<sub_select>>)
                    return at_node(*current, v);
                else
                    return MVL_SUCCESS;  // leaves and sub-selects pass
            },
            *current);
        if (answer) {
            if (*answer != MVL_SUCCESS) return *answer;
            continue;
        }
        const auto operands = tree_walk::operands_of(*current);
        for (std::size_t i = operands.count; i-- > 0;) pending.push(operands.at[i]);
    }
    return MVL_SUCCESS;
}

}  // namespace

bool is_transformation_aggregation(aggregation_type kind) noexcept {
    const auto k = static_cast<std::size_t>(kind);
    // The range test must come before the lookup: a value such as 200 lies past the table and
    // counts as ordinary.
    return k < transformation_kinds.size() && transformation_kinds[k];
}

condition conditional_expression_transformer::operator()(const condition& c) const {
    const auto leaf = [](const condition& t) -> std::optional<condition> {
        return std::visit(
            [](const auto& v) -> std::optional<condition> {
                using V = std::decay_t<decltype(v)>;
                // Built from the column name alone, so the table's identity is dropped along with
                // its name.
                if constexpr (std::is_same_v<V, identifier>)
                    return condition(identifier(v.column));
                else if constexpr (is_node_handle_v<V>)
                    return std::nullopt;
                else
                    return condition(v);
            },
            t);
    };
    const auto node = [](const condition&, const auto& handle, std::span<condition> operands) {
        // Makes a new node of the same kind over the rebuilt operands; the operator's own data is
        // kept, so moving_average(t.a, 10) becomes moving_average(a, 10).
        return tree_walk::node_like(handle, operands);
    };
    return tree_walk::rebuild<condition>(c, leaf, node);
}

// The map decides whether a column exists, while table only supplies the identity and name to
// write in. With x known and y not, x + y turns x into t.x, finds y empty, and so the plus and the
// root come out empty.
std::pair<bool, expression> qualify_expression(const table_info& table, const column_map& columns,
                                               const expression& e) {
    // Empty once any reference below fails to resolve; the failure then climbs to the root.
    using result = std::optional<expression>;
    // Two layers of optional: an empty outer one asks the walk to descend, while a present but
    // empty result reports a reference that did not resolve.
    const auto leaf = [&](const expression& t) -> std::optional<result> {
        return std::visit(
            [&](const auto& v) -> std::optional<result> {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, identifier>) {
                    // Has to precede the lookup, or u.x and "$timestamp" would be searched in this
                    // table and fail the whole item.
                    if (!resolves_in_table(v)) return result(v);
                    if (columns.find(v.column) == columns.end()) return result();
                    identifier bound = v;
                    bound.table_identity = table.table_identity;
                    bound.table = table.name;
                    return result(std::move(bound));
                } else if constexpr (std::is_same_v<V, variant::recursive_wrapper<sub_select>>) {
                    // The sub-select gets a new node around its contents, with the references
                    // inside left as they are. This branch stands before the one for node handles
                    // so that the walk does not try to descend.
                    return result(V(make_expression_node(*v)));
                } else if constexpr (is_node_handle_v<V>) {
                    return std::nullopt;
                } else {
                    return result(v);
                }
            },
            t);
    };
    const auto node = [](const expression&, const auto& handle, std::span<result> operands) {
        return tree_walk::node_like_if_all(handle, operands);
    };
    auto qualified = tree_walk::rebuild<result>(e, leaf, node);
    if (!qualified) return {false, null_value{}};
    return {true, std::move(*qualified)};
}

// Uses the same condition as resolves_in_table, and the two must stay in step: what
// qualify_expression would look up is what counts as unqualified here. An expression without
// references is qualified.
bool is_qualified_expression(const expression& e) {
    return !any_identifier(e, [](const identifier& v) {
        return v.table.empty() && (v.column.empty() || v.column[0] != '$' || v.column == "$key");
    });
}

bool check_qualified_operand(planner_messages& report, const expression& operand) {
    if (is_qualified_expression(operand)) return true;
    report.messages.push_back(
        fmt::format("The expression must be fully qualified: {}", to_string(operand, false)));
    return false;
}

mvl_error_t check_transformation_column(planner_messages& report, const identifier& column,
                                        const expression& aggregation) {
    // Looks at the table name alone, so unlike is_qualified_expression it also refuses a bare
    // "$timestamp".
    if (!column.table.empty()) return MVL_SUCCESS;
    report.messages.push_back(
        fmt::format("Unsupported aggregation of transformations ('{}').", to_string(aggregation, false)));
    return MVL_E_NOT_IMPLEMENTED;
}

mvl_error_t check_covariance_operands(planner_messages& report, const expression& e) {
    return status_walk(e, [&](const expression&, const auto& v) -> std::optional<mvl_error_t> {
        using Op = decltype(std::decay_t<decltype(v)>::node_type::op);
        if constexpr (std::is_same_v<Op, covariance> || std::is_same_v<Op, correlation>) {
            // The right operand is only tested once the left has passed, so a failing node records
            // one message. After success the operands need no further walk: a nested covariance
            // reads references this test has already covered.
            if (!check_qualified_operand(report, v->left) || !check_qualified_operand(report, v->right))
                return MVL_E_INVALID_ARGUMENT;
            return MVL_SUCCESS;
        } else {
            return std::nullopt;
        }
    });
}

mvl_error_t check_transformation_columns(planner_messages& report, const expression& e) {
    return status_walk(e, [&](const expression& node, const auto& v) -> std::optional<mvl_error_t> {
        using Op = decltype(std::decay_t<decltype(v)>::node_type::op);
        if constexpr (std::is_same_v<Op, aggregation_op>) {
            if (!is_transformation_aggregation(v->op.kind)) return std::nullopt;  // on into the operand
            mvl_error_t status = MVL_SUCCESS;
            // The search's own result is not needed; status carries the answer out, and returning
            // true on an error stops at the first bad column, so one message is recorded.
            any_identifier(v->operand, [&](const identifier& id) {
                status = check_transformation_column(report, id, node);
                return status != MVL_SUCCESS;
            });
            return status;
        } else {
            return std::nullopt;
        }
    });
}

// Tells sum(a) and moving_sum(sum(a)), which give true, from moving_sum(a), which gives false
// because only a bare column lies under the transformation.
bool has_unqualified_aggregation(const expression& e) {
    tree_walk::walk_stack<const expression*> pending;
    pending.push(&e);
    while (!pending.empty()) {
        const expression* current = pending.pop();
        if (const auto* node = std::get_if<unary_node<aggregation_op>>(current)) {
            // An ordinary aggregation answers for its operand; a transformation is looked into.
            if (!is_transformation_aggregation((*node)->op.kind)) {
                if (any_identifier((*node)->operand, [](const identifier& id) { return id.table.empty(); }))
                    return true;
                // The whole operand has been searched, so an aggregation nested in it can hold no
                // unqualified column either.
                continue;
            }
        }
        const auto operands = tree_walk::operands_of(*current);  // none for a sub-select
        for (std::size_t i = operands.count; i-- > 0;) pending.push(operands.at[i]);
    }
    return false;
}

}  // namespace mvl::query
