/*
 * Finds out which special column each selected expression stands for and refuses the operations
 * that cannot apply to it. A tree is walked operands first and without recursion: pending_ holds
 * the nodes to enter or resume, results_ the outcomes of finished sub-trees, and a node replaces
 * the results of its operands by one of its own. Messages go to the caller's list as soon as a
 * refusal is met, while the status and the kind travel up to the root through the results.
 * check_special_columns() starts a new walk for each entry and returns at the first that fails.
 */
#include "query/planning/special_column_rules.h"

#include <fmt/format.h>

#include <string_view>
#include <type_traits>
#include <vector>

#include "client/api/api_exception.h"
#include "query/runner/query_context.h"
#include "query/tree/tree_printer.h"
#include "query/tree/tree_walk.h"

namespace mvl::query {

namespace {

constexpr bool is_special(special_column_kind k) noexcept {
    return k == special_column_kind::timestamp || k == special_column_kind::table;
}

// Requires is_special(k): any kind other than timestamp prints as "$table", so callers test the
// kind before they refuse.
constexpr std::string_view special_column_name(special_column_kind k) noexcept {
    return k == special_column_kind::timestamp ? "$timestamp" : "$table";
}

// The result of a sub-tree, with whether an aggregation occurs in it (for the "$table" beside an
// aggregation rule, decided at the node joining the two).
struct special_walk_result {
    special_column_result result;
    // Kept on the way up, so that in "$table + (1 + sum(x))" the outer plus still sees the
    // aggregation.
    bool aggregates = false;
};

// A node is pushed again with its next stage before its operand, so it resumes when the result of
// that operand is on results_. The tree is only pointed to and has to outlive the walk.
struct special_walk_frame {
    const expression* tree = nullptr;
    std::uint8_t stage = 0;  // 0 not entered, 1 first operand done, 2 both done
};

class special_column_walk {
public:
    // Exactly one table, or GROUP BY $table, switches the rule on aggregations beside "$table"
    // off. A count of 0 leaves it on, as 2 does.
    special_column_walk(message_list& messages, std::size_t table_count, bool group_by_table)
        : messages_(messages), table_or_grouped_(table_count == 1 || group_by_table) {}

    special_column_result run(const expression& root) {
        pending_.push({&root, 0});
        while (!pending_.empty()) {
            // Taken by value, since step() pushes onto the same stack.
            const special_walk_frame f = pending_.pop();
            std::visit([&](const auto& alternative) { step(f, alternative); }, *f.tree);
        }
        // Every node leaves exactly one result in place of those of its operands, so the last one
        // left is that of the root.
        return results_.back().result;
    }

private:
    // Hands the refused kind back, so enclosing nodes still see the special column: "-cast($table
    // AS EPOCH_NS)" gives one message for the cast and a second for the negation.
    special_column_result refuse(std::string_view operation, special_column_kind kind) {
        messages_.push_back(
            fmt::format("Cannot apply '{}' on special column '{}'.", operation, special_column_name(kind)));
        return {MVL_E_INVALID_QUERY, kind};
    }

    special_walk_result pop_result() {
        special_walk_result r = std::move(results_.back());
        results_.pop_back();
        return r;
    }

    template <class A>
    void step(const special_walk_frame& f, const A& alternative) {
        if constexpr (std::is_same_v<A, identifier>) {
            results_.push_back({identifier_result(alternative), false});
        } else if constexpr (std::is_same_v<A, variant::recursive_wrapper<sub_select>>) {
            // A sub-select is a leaf: its inside is not walked and it reports no aggregation, so
            // "$table + (SELECT max(x) FROM u)" passes.
            results_.push_back({{MVL_SUCCESS, special_column_kind::sub_select}, false});
        } else if constexpr (!is_node_handle_v<A>) {
            results_.push_back({{MVL_SUCCESS, special_column_kind::literal}, false});
        } else if constexpr (requires { alternative->operand; }) {
            // Nodes with an `operand` member are unary; the remaining handles need `left` and
            // `right`.
            unary_step(f, *alternative);
        } else {
            binary_step(f, *alternative);
        }
    }

    special_column_result identifier_result(const identifier& id) {
        special_column_kind kind = special_column_kind::other;
        if (id.column == "$timestamp")
            kind = special_column_kind::timestamp;
        else if (id.column == "$table")
            kind = special_column_kind::table;
        else
            return {MVL_SUCCESS, kind};
        if (id.table.empty()) return {MVL_SUCCESS, kind};
        messages_.push_back(fmt::format("Special column '{}' cannot be qualified.", id.column));
        // The kind is kept along with the error, so operations around "t.$table" are still judged
        // as operations on "$table".
        return {MVL_E_INVALID_QUERY, kind};
    }

    template <class Op>
    void unary_step(const special_walk_frame& f, const unary_expression_operation<Op>& n) {
        if (f.stage == 0) {
            if constexpr (std::is_same_v<Op, lookup>) {
                // Symbols are looked up by the nodes; the client has no way to answer one.
                if (n.op.column_type == kernel::column_type::symbol)
                    throw api_exception(MVL_E_INVALID_ARGUMENT, "Invalid lookup type: {}",
                                        format_column_type(static_cast<std::int8_t>(n.op.column_type)));
            }
            pending_.push({f.tree, 1});
            pending_.push({&n.operand, 0});
            return;
        }
        // Where nothing is refused, the kind of the operand passes through: "cast($timestamp AS
        // EPOCH_NS)" still counts as the timestamp.
        special_walk_result r = pop_result();
        const special_column_kind kind = r.result.kind;
        if constexpr (std::is_same_v<Op, aggregation_op>) {
            r.aggregates = true;
            if (is_special(kind)) r.result = refuse(aggregation_to_string(n.op), kind);
        } else if constexpr (std::is_same_v<Op, lookup>) {
            if (kind == special_column_kind::timestamp) {
                r.result = refuse("lookup", kind);
                // refuse() reports an invalid query; this refusal alone is reported as not
                // implemented.
                r.result.status = MVL_E_NOT_IMPLEMENTED;
            }
        } else if (kind == special_column_kind::table) {
            if constexpr (std::is_same_v<Op, cast>)
                r.result = refuse("cast", kind);
            else if constexpr (std::is_same_v<Op, ip>)
                r.result = refuse("ip", kind);
            else
                r.result = refuse("-", kind);
        }
        results_.push_back(std::move(r));
    }

    template <class Op>
    void binary_step(const special_walk_frame& f, const binary_expression_operation<Op>& n) {
        constexpr bool pairwise = std::is_same_v<Op, covariance> || std::is_same_v<Op, correlation>;
        constexpr std::string_view name = std::is_same_v<Op, covariance> ? "covariance" : "correlation";
        if (f.stage == 0) {
            pending_.push({f.tree, 1});
            pending_.push({&n.left, 0});
            return;
        }
        if (f.stage == 1) {
            if constexpr (pairwise) {
                // A refused left operand ends the node: the right one is not looked at.
                special_walk_result& left = results_.back();
                if (is_special(left.result.kind)) {
                    // Rewritten in place, the left result becomes that of the node. The node is
                    // not pushed again, so stage 2 never looks for a right result that does not
                    // exist.
                    left.result = refuse(name, left.result.kind);
                    return;
                }
            }
            pending_.push({f.tree, 2});
            pending_.push({&n.right, 0});
            return;
        }
        // The right operand finished last and lies on top, so it has to be popped first.
        special_walk_result right = pop_result();
        special_walk_result left = pop_result();
        const bool aggregates = left.aggregates || right.aggregates;
        if constexpr (pairwise) {
            // Only the right side is tested here, as a special left operand has already ended the
            // node at stage 1.
            if (is_special(right.result.kind)) {
                results_.push_back({refuse(name, right.result.kind), aggregates});
                return;
            }
        }
        results_.push_back({combine(left, right), aggregates});
    }

    special_column_result combine(const special_walk_result& l, const special_walk_result& r) {
        const special_column_kind kl = l.result.kind;
        const special_column_kind kr = r.result.kind;
        // The left error wins: "lookup('d', $timestamp) + t.$table" reports not implemented from
        // the lookup, although both messages are recorded.
        const mvl_error_t status = is_error(l.result.status) ? l.result.status : r.result.status;
        if (kl == kr) return {status, kl};
        if (!table_or_grouped_ && ((kl == special_column_kind::table && r.aggregates) ||
                                   (kr == special_column_kind::table && l.aggregates))) {
            messages_.emplace_back(
                "Cannot combine aggregation with $table special column without GROUP BY $table");
            // The kind is that of the left side, wherever "$table" stands: "sum(x) + $table"
            // yields other, "$table + sum(x)" yields table.
            return {MVL_E_INVALID_QUERY, kl};
        }
        // A literal gives way to the other side, so "1 + $timestamp" is still the timestamp. A
        // special column gives way to anything but a literal: "x + $table" is other, and
        // "$timestamp + $table" takes the kind on the right.
        if (kl == special_column_kind::literal) return {status, kr};
        if (kr == special_column_kind::literal) return {status, kl};
        if (is_special(kl)) return {status, kr};
        if (is_special(kr)) return {status, kl};
        // Reached only by other next to sub_select; equal kinds, literals and special columns have
        // returned above.
        return {status, special_column_kind::other};
    }

    message_list& messages_;
    const bool table_or_grouped_;
    tree_walk::walk_stack<special_walk_frame> pending_;
    // Results of finished sub-trees; those of a binary node lie with the right one above the left.
    std::vector<special_walk_result> results_;
};

}  // namespace

special_column_result walk_special_columns(message_list& messages, std::size_t table_count,
                                           bool group_by_table, const expression& e) {
    return special_column_walk(messages, table_count, group_by_table).run(e);
}

mvl_error_t check_special_columns(query_context& context) {
    // Both sides of a join count together, so one table on each side already makes several.
    const std::size_t table_count = context.from.left.tables.size() + context.from.right.tables.size();
    for (const selected_entry& entry : context.pending_expressions) {
        const special_column_result r =
            walk_special_columns(context.messages, table_count, context.group_by_table, entry.expression);
        // Tested before the status, so an aliased "$table" returns not implemented even if the
        // walk refused something too. The kind decides, not the text: "1 + $table AS n" is
        // refused, while "x + $table AS n" has kind other and passes.
        if (r.kind == special_column_kind::table && !entry.name.empty()) {
            context.messages.emplace_back("Special column '$table' cannot be aliased.");
            return MVL_E_NOT_IMPLEMENTED;
        }
        if (is_error(r.status)) return r.status;
    }
    return MVL_SUCCESS;
}

}  // namespace mvl::query
