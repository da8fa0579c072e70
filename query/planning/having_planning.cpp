/*
 * Turns a HAVING condition over selected expressions and aliases into one that refers to output
 * columns by name. The condition is folded first, and a constant result ends the work. Otherwise
 * each part that matches a selected entry is swapped for a placeholder made from the entry's
 * position, whatever is left over is refused, and the placeholders then become output names. The
 * searches share one walk with an explicit stack, and the context carries the condition from step
 * to step. The entries need their positions and the output names must be filled in before this
 * runs.
 */
#include "query/planning/having_planning.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "query/runner/query_context.h"
#include "query/tree/constant_folding.h"
#include "query/tree/tree_printer.h"
#include "query/tree/tree_substitution.h"
#include "query/tree/tree_walk.h"

namespace mvl::query {

using condition = v0::conditional_expression;

namespace {

// The first node, pre-order and left before right, for which `stop` holds; `descend` says
// whether the walk goes below a node that did not stop it.
template <class Tree, class Stop, class Descend>
const Tree* first_having_node(const Tree& root, Stop&& stop, Descend&& descend) {
    tree_walk::walk_stack<const Tree*> pending;
    pending.push(&root);
    while (!pending.empty()) {
        const Tree* x = pending.pop();
        if (stop(*x)) return x;
        if (!descend(*x)) continue;
        const auto operands = tree_walk::operands_of(*x);
        // The stack gives back the last node pushed, so operands go on from right to left to come
        // off left first. Counting down this way also handles a leaf, whose count is zero.
        for (std::size_t i = operands.count; i-- > 0;) pending.push(operands.at[i]);
    }
    return nullptr;
}

// A copy in which every column reference leaf `replace` answers for is swapped.
template <class Replace>
v0::conditional_expression replace_references(const v0::conditional_expression& c, Replace&& replace) {
    using condition = v0::conditional_expression;
    const auto leaf = [&](const condition& t) -> std::optional<condition> {
        return std::visit(
            [&](const auto& v) -> std::optional<condition> {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, identifier>) {
                    // Only references go through `replace`; it gets each one whole, qualifier
                    // included.
                    return condition(replace(v));
                } else if constexpr (!is_node_handle_v<V>) {
                    // Naming the alternative keeps the leaf's exact type; a plain conversion could
                    // choose another alternative of the variant.
                    return condition(std::in_place_type<V>, v);
                } else {
                    // No value tells the rebuild that this is an inner node, to be put together
                    // from its rebuilt operands.
                    return std::nullopt;
                }
            },
            t);
    };
    const auto node = [](const condition&, const auto& handle, std::span<condition> operands) {
        return tree_walk::node_like(handle, operands);
    };
    return tree_walk::rebuild<condition>(c, leaf, node);
}

// A sub-condition a selected entry stands for, the placeholder of the entry's position, and the
// target's node count.
struct selected_target {
    // `nodes` is kept beside the target so that the sort need not walk the trees again at each
    // comparison.
    condition target;
    condition placeholder;
    std::size_t nodes = 0;
};

// Counts by means of a search that never stops: `sum(v)` has 2 nodes, `v > 10` has 3.
std::size_t node_count(const condition& c) {
    std::size_t n = 0;
    first_having_node(
        c,
        [&n](const condition&) {
            ++n;
            return false;
        },
        [](const condition&) { return true; });
    return n;
}

// Hands the status back so that a caller can record the message and return in one statement.
mvl_error_t refuse_having(query_context& context, mvl_error_t status, std::string message) {
    context.messages.push_back(std::move(message));
    return status;
}

}  // namespace

// `t.v > 1` becomes `v > 1`. Two columns of the same name from different tables look alike
// afterwards.
v0::conditional_expression unqualify_expression(const v0::conditional_expression& c) {
    return replace_references(c, [](const identifier& id) { return identifier(id.column); });
}

bool contains_lookup(const expression& e) {
    // Sub-selects have no operand of this tree, so the walk stops at them as at leaves.
    return first_having_node(
               e, [](const expression& x) { return x.index() == expression_index::lookup; },
               [](const expression&) { return true; }) != nullptr;
}

identifier alias_to_identifier(const std::string& alias) {
    // Only the first dot splits, so `a.b.c` gives the column `b.c`.
    const std::size_t dot = alias.find('.');
    return identifier(dot == std::string::npos ? alias : alias.substr(dot + 1));
}

identifier having_placeholder(std::uint32_t position) {
    // Widening before the addition keeps the largest 32-bit position from wrapping round to 0.
    return identifier(fmt::format(" {}", static_cast<std::uint64_t>(position) + 1));
}

bool is_having_placeholder(const std::string& column) noexcept {
    // A lone space is no placeholder: without the size test, all_of over no characters would
    // accept it.
    return column.size() > 1 && column[0] == ' ' &&
           std::all_of(column.begin() + 1, column.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// Starts from select.having on each call, so the same context can be planned again with another
// condition. After a refusal having_condition may be partly rewritten and still hold placeholders,
// so it is of use only on success.
mvl_error_t plan_having(const ast::parsed_select& select, query_context& context) {
    context.having_condition = rewrite_expression(select.having);
    context.having_truth = truth_value(context.having_condition);
    if (context.having_truth != truth_unknown) return MVL_SUCCESS;

    // Looks at the whole selection, so a LOOKUP is refused even when HAVING does not mention it.
    for (const selected_entry& entry : context.pending_expressions) {
        if (!contains_lookup(entry.expression)) continue;
        const std::string shown = entry.name.empty() ? to_string(entry.expression, true) : entry.name;
        return refuse_having(context, MVL_E_NOT_IMPLEMENTED,
                             fmt::format("Got unsupported LOOKUP function '{}' in HAVING clause.", shown));
    }

    const auto qualified = [](const condition& x) {
        const auto* id = std::get_if<identifier>(&x);
        return id != nullptr && !id->table.empty();
    };
    // This has to come before the substitution. The targets carry no qualifier, so `t.v` would
    // match none of them and be reported below as an unselected column, with a different status.
    if (const condition* x =
            first_having_node(context.having_condition, qualified, [](const condition&) { return true; }))
        return refuse_having(context, MVL_E_NOT_IMPLEMENTED,
                             fmt::format("Got unsupported qualified column '{}' in HAVING clause.",
                                         identifier_text(std::get<identifier>(*x))));

    std::vector<selected_target> targets;
    for (const selected_entry& entry : context.pending_expressions) {
        // An entry without a position has no output column that a placeholder could name.
        if (!entry.position) continue;
        const condition placeholder(having_placeholder(*entry.position));
        // One entry can give two targets with the same placeholder: `sum(v) AS s` adds `sum(v)`
        // with 2 nodes and `s` with 1. An expression that has no form as a condition can be
        // reached through its alias alone.
        if (std::optional<condition> written = to_conditional_expression(entry.expression)) {
            condition target = unqualify_expression(*written);
            const std::size_t nodes = node_count(target);
            targets.push_back({std::move(target), placeholder, nodes});
        }
        if (!entry.name.empty())
            targets.push_back({condition(alias_to_identifier(entry.name)), placeholder, 1});
    }
    // Larger targets first: `sum(i)` is put in place whole before a selected `i` would be rewritten
    // inside it. A target holds only smaller ones, so the outermost match wins, the earlier entry
    // on a tie.
    std::stable_sort(targets.begin(), targets.end(),
                     [](const selected_target& a, const selected_target& b) { return a.nodes > b.nodes; });
    // With `v, sum(v)` selected, `sum(v) > 3` first becomes `" 2" > 3`, and the target `v` then
    // finds nothing. In the other order `v` would turn it into `sum(" 1")`, which no target
    // matches.
    for (const selected_target& t : targets)
        context.having_condition =
            substitute_conditional_expression(context.having_condition, t.target, t.placeholder);

    const auto unselected = [](const condition& x) {
        if (x.index() == condition_index::aggregation_op) return true;
        const auto* id = std::get_if<identifier>(&x);
        if (id == nullptr) return false;
        // A selected `$timestamp` or `$table` is a placeholder by now; the result has no column
        // for an unselected one, so it is refused like any unselected column.
        return !id->table.empty() || !is_having_placeholder(id->column);
    };
    const auto not_aggregation = [](const condition& x) {
        return x.index() != condition_index::aggregation_op;
    };
    if (const condition* x = first_having_node(context.having_condition, unselected, not_aggregation)) {
        // The node found lies inside having_condition, which stays unchanged until the message is
        // built. An aggregation is shown by its function alone, as in `max()`.
        if (const auto* a = std::get_if<unary_condition_node<aggregation_op>>(x))
            return refuse_having(context, MVL_E_INVALID_QUERY,
                                 fmt::format("Got unselected function '{}' in HAVING clause.",
                                             aggregation_to_string((*a)->op)));
        return refuse_having(context, MVL_E_COLUMN_NOT_FOUND,
                             fmt::format("Got unselected column '{}' in HAVING clause.",
                                         identifier_text(std::get<identifier>(*x))));
    }

    // The values point into context.output_names, so that list must not change until the
    // replacement below is done.
    std::unordered_map<std::string, const std::string*> output_by_placeholder;
    for (const selected_entry& entry : context.pending_expressions)
        if (entry.position && *entry.position < context.output_names.size())
            output_by_placeholder.emplace(having_placeholder(*entry.position).column,
                                          &context.output_names[*entry.position]);
    // Names go in only now, in a single pass. Put in during the substitution, an output name such
    // as `s` could be matched again by a later target called `s`.
    context.having_condition = replace_references(context.having_condition, [&](const identifier& id) {
        const auto at = output_by_placeholder.find(id.column);
        return at == output_by_placeholder.end() || !id.table.empty() ? id : identifier(*at->second);
    });
    return MVL_SUCCESS;
}

}  // namespace mvl::query
