/*
 * Checks the conditions and the restriction held in a query_context and rewrites the conditions in
 * place so that column names carry their table. The tree walks here share visit_nodes(): a
 * callback gathers its result in captured locals and returns false to stop early. A failing check
 * appends its message to the caller's list and returns a status, which callers pass straight up.
 * Binding comes before typing by table, because a name bound to no table is only called unknown
 * once no table's part turns out to read it.
 */
#include "query/planning/where_planning.h"

#include <fmt/format.h>

#include <map>

#include "client/wire/aggregation_kinds.h"
#include "query/grammar/name_tables.h"
#include "query/planner/planner_visitors.h"
#include "query/planner/table_binding.h"
#include "query/planning/condition_typing.h"
#include "query/runner/query_context.h"
#include "query/shaping/row_conditions.h"
#include "query/tree/tree_copy.h"
#include "query/tree/tree_printer.h"
#include "query/tree/tree_walk.h"

namespace mvl::query {

namespace {

// The truth of a condition that depends on the rows.
constexpr int rows_decide_truth = 3;

// Every node of a tree, left before right, until `visit` returns false.
template <class Tree, class Visit>
void visit_nodes(Tree& root, Visit&& visit) {
    // The pending nodes live on this stack instead of the call stack, so a condition nested
    // 100,000 levels deep does not exhaust a small thread stack.
    tree_walk::walk_stack<Tree*> pending;
    pending.push(&root);
    while (!pending.empty()) {
        Tree* x = pending.pop();
        // The node is visited before its operands are read, so a callback may change it in place,
        // as bind_condition_columns() does. Returning false ends the whole walk, not just this
        // subtree.
        if (!visit(*x)) return;
        const auto operands = tree_walk::operands_of(*x);
        // Pushed last to first, so the leftmost operand is popped next: for `a < b`, b goes in,
        // then a, and a comes out first. A leaf with count 0 pushes nothing, as the test comes
        // before the decrement is used.
        for (std::size_t i = operands.count; i-- > 0;) pending.push(operands.at[i]);
    }
}

// The first transformation met, not looking below it; nothing when there is none.
template <class Tree, class Node>
const Tree* first_transformation(const Tree& root) {
    // Points into `root`, so the result is valid only as long as that tree is.
    const Tree* found = nullptr;
    visit_nodes(root, [&](const Tree& x) {
        const auto* a = std::get_if<Node>(&x);
        // An ordinary aggregation does not end the search; its operands are walked too. In
        // `cumulative_sum(a) > 1` the comparison is passed first and the cumulative_sum node is
        // the one returned.
        if (a != nullptr && is_transformation_aggregation((*a)->op.kind)) found = &x;
        return found == nullptr;
    });
    return found;
}

// The names the selection of an ASOF join shows merged: an output position that plain columns of
// several tables feed, which the merge before the alignment makes one "$multitables" column.
std::set<std::string> merged_selection_names(const std::list<selected_entry>& selected) {
    // Holds pointers into `selected`, which outlives this map; the names returned are copies.
    // Entries without a position, and expressions that are not plain columns, do not count as
    // feeding a position.
    std::map<std::uint32_t, std::vector<const identifier*>> by_position;
    for (const selected_entry& entry : selected)
        if (const auto* id = std::get_if<identifier>(&entry.expression); id != nullptr && entry.position)
            by_position[*entry.position].push_back(id);
    // With t1.b2 and t2.b2 both at position 0 the result is {b2}. At positions 0 and 1 each
    // position has one column and the result is empty. A merged position is known by the name of
    // its first column.
    std::set<std::string> names;
    for (const auto& [position, columns] : by_position)
        if (columns.size() > 1) names.insert(columns.front()->column);
    return names;
}

// Takes the text already printed because expressions and conditions have different printers, while
// message and status are the same for both.
mvl_error_t reject_transformation(std::vector<std::string>& messages, const std::string& printed) {
    messages.push_back(
        fmt::format("Transformations are not supported with WHERE or HAVING clause: see '{}'.", printed));
    return MVL_E_NOT_IMPLEMENTED;
}

}  // namespace

// Prints the transformation found and not the whole expression, so the message points at the part
// to remove.
mvl_error_t check_expression_transformations(std::vector<std::string>& messages, const expression& e) {
    const expression* x = first_transformation<expression, unary_node<aggregation_op>>(e);
    return x == nullptr ? MVL_SUCCESS : reject_transformation(messages, to_string(*x, false));
}

mvl_error_t check_condition_transformations(std::vector<std::string>& messages,
                                            const v0::conditional_expression& c) {
    const v0::conditional_expression* x =
        first_transformation<v0::conditional_expression, unary_condition_node<aggregation_op>>(c);
    return x == nullptr ? MVL_SUCCESS : reject_transformation(messages, print_conditional_expression(*x));
}

// Refuses an aggregation of whatever kind, transformations included. A caller that wants the more
// specific transformation message has to run check_condition_transformations() first, as
// plan_where_restrictions() does.
mvl_error_t check_forbidden_functions(std::vector<std::string>& messages,
                                      const v0::conditional_expression& c) {
    const aggregation_op* found = nullptr;
    visit_nodes(c, [&](const v0::conditional_expression& x) {
        if (const auto* a = std::get_if<unary_condition_node<aggregation_op>>(&x)) found = &(*a)->op;
        return found == nullptr;
    });
    if (found == nullptr) return MVL_SUCCESS;
    messages.push_back(
        fmt::format("Got forbidden function '{}' in the WHERE clause.", aggregation_to_string(*found)));
    return MVL_E_INVALID_QUERY;
}

void bind_condition_columns(const table_info_records& tables, v0::conditional_expression& c,
                            std::set<std::string>& unresolved) {
    visit_nodes(c, [&](v0::conditional_expression& x) {
        auto* id = std::get_if<identifier>(&x);
        // A name that already has a table is left alone and not looked up, so binding a condition
        // a second time changes nothing in it.
        if (id == nullptr || !id->table.empty()) return true;
        const table_info* owner = nullptr;
        std::size_t owners = 0;
        for (const table_info& t : tables)
            if (find_column_info(t, id->column) != nullptr) {
                owner = &t;
                ++owners;
            }
        // With a in t1, b in t2 and b2 in both, b becomes t2.b, while b2 (two owners) stays
        // unqualified and is put in `unresolved` beside names with no owner.
        // refuse_unknown_names() later tells these two cases apart.
        if (owners == 1) {
            id->table_identity = owner->table_identity;
            id->table = owner->name;
        } else {
            unresolved.insert(id->column);
        }
        return true;
    });
}

// An unqualified column counts as having a qualifier of its own, the empty name, so `t1.a > 1 AND
// b2 < 2` gives false. A condition without columns gives true.
bool condition_single_qualifier(const v0::conditional_expression& c) {
    const std::string* first = nullptr;
    bool single = true;
    visit_nodes(c, [&](const v0::conditional_expression& x) {
        const auto* id = std::get_if<identifier>(&x);
        if (id == nullptr) return true;
        if (first == nullptr) first = &id->table;
        single = id->table == *first;
        return single;
    });
    return single;
}

void collect_condition_column_names(const v0::conditional_expression& c, std::set<std::string>& names) {
    visit_nodes(c, [&](const v0::conditional_expression& x) {
        // The table is dropped, so t1.k and t2.k add the single name k.
        if (const auto* id = std::get_if<identifier>(&x)) names.insert(id->column);
        return true;
    });
}

namespace {

// Each table's part of the bound condition typed; the names the parts read join `used`.
mvl_error_t type_check_table_parts(std::vector<std::string>& messages, const table_info_records& tables,
                                   const v0::conditional_expression& c, std::set<std::string>& used) {
    for (const table_info& t : tables) {
        const std::optional<v0::conditional_expression> part = narrow_condition_to_table(c, t, t.columns);
        // No part means the condition has nothing to type for this table.
        if (!part) continue;
        // A name two tables hold appears in their parts, which is how it gets into `used` although
        // binding left it unresolved. After a type error `used` is incomplete, so callers must
        // return without reading it.
        collect_condition_column_names(*part, used);
        if (const mvl_error_t s = type_check_condition(messages, tables, *part); s != MVL_SUCCESS) return s;
    }
    return MVL_SUCCESS;
}

// The names no table has (bound to none, read by no table's part), refused together.
mvl_error_t refuse_unknown_names(std::vector<std::string>& messages, const std::set<std::string>& unresolved,
                                 const std::set<std::string>& used) {
    std::string unknown;
    for (const std::string& name : unresolved) {
        // Some table's part read this name, so it is ambiguous but not unknown.
        if (used.contains(name)) continue;
        if (!unknown.empty()) unknown += ", ";
        // The set is walked in ascending order, so the message does not depend on how the query
        // was written: z, y and zz are reported as 'y, z, zz'.
        unknown += name;
    }
    if (unknown.empty()) return MVL_SUCCESS;
    messages.push_back(fmt::format("Got unknown columns '{}' in the (PRE)WHERE clause.", unknown));
    return MVL_E_COLUMN_NOT_FOUND;
}

}  // namespace

mvl_error_t type_check_row_condition(query_context& context) {
    // A condition whose truth is already known reads no row, so there is nothing to type.
    if (context.where_truth != rows_decide_truth) return MVL_SUCCESS;
    // Binding writes into the tree, so it works on a copy and the planned condition keeps its
    // names as written.
    v0::conditional_expression bound = deep_copy_condition(context.where_condition);
    std::set<std::string> unresolved;
    bind_condition_columns(context.table_infos, bound, unresolved);
    std::set<std::string> used;
    if (const mvl_error_t s = type_check_table_parts(context.messages, context.table_infos, bound, used);
        s != MVL_SUCCESS)
        return s;
    // The nodes would read a name no table has as null: the condition would keep rows it names
    // no term of, and the statement change them.
    return refuse_unknown_names(context.messages, unresolved, used);
}

mvl_error_t check_where_condition(std::vector<std::string>& messages, query_context& context,
                                  v0::conditional_expression& c, bool& single_qualifier) {
    // Comes before binding, so a condition refused here is left untouched.
    if (const mvl_error_t s = check_forbidden_functions(messages, c); s != MVL_SUCCESS) return s;
    const table_info_records& tables = context.table_infos;
    std::set<std::string> unresolved;
    bind_condition_columns(tables, c, unresolved);
    // Has to follow binding, which fills in the tables: over t1 and t2, `a > 1 AND p < 2` has
    // become t1.a and t1.p and keeps the flag. One table sets it to true whatever came in; with
    // several, the flag can be cleared but not turned on. It is set even when a check below fails.
    single_qualifier = tables.size() == 1 || (single_qualifier && condition_single_qualifier(c));
    std::set<std::string> used;
    if (const mvl_error_t s = type_check_table_parts(messages, tables, c, used); s != MVL_SUCCESS) return s;
    return refuse_unknown_names(messages, unresolved, used);
}

std::pair<mvl_error_t, std::int8_t> check_restriction_for_table(std::vector<std::string>& messages,
                                                                const table_info& table, std::uint8_t kind,
                                                                const identifier& column,
                                                                const identifier& by_column) {
    // This is a success that carries no type, so a caller comparing types across tables has to
    // leave it out, as check_restriction() does.
    if (kind == no_restriction) return {MVL_SUCCESS, -1};
    const column_info* info = find_column_info(table, column.column);
    if (info == nullptr) {
        messages.push_back(fmt::format("Cannot find column '{}' in table '{}'.", column.column, table.name));
        return {MVL_E_COLUMN_NOT_FOUND, -1};
    }
    if (!aggregation_supported(kind, static_cast<std::uint8_t>(info->type))) {
        messages.push_back(fmt::format("Incompatible type {} for restriction {}.",
                                       format_column_type(info->type), aggregation_name(kind)));
        return {MVL_E_INCOMPATIBLE_TYPE, -1};
    }
    // Tested last, so a missing column or an incompatible type is reported ahead of a wrong BY
    // column. Only the name is compared.
    if (by_column.column != "$timestamp") {
        messages.push_back(fmt::format("Unsupported restriction by column '{}'.", by_column.column));
        return {MVL_E_NOT_IMPLEMENTED, -1};
    }
    return {MVL_SUCCESS, info->type};
}

mvl_error_t check_restriction(std::vector<std::string>& messages, query_context& context) {
    // Empty until the first table has been checked; later tables are compared with it.
    std::optional<std::int8_t> first_type;
    for (const table_info& t : context.table_infos) {
        // Each table restricts its own column, whatever table the query named.
        identifier column = context.restriction_column;
        column.table_identity = t.table_identity;
        column.table = t.name;
        const auto [status, type] = check_restriction_for_table(messages, t, context.restriction_kind, column,
                                                                context.restriction_by_column);
        if (status != MVL_SUCCESS) return status;
        if (context.restriction_kind == no_restriction) continue;
        // For example max(b2) with b2 INT64 in one table and DOUBLE in the other passes both
        // per-table checks and is refused here.
        if (first_type && *first_type != type) {
            messages.emplace_back("Restriction columns with different types");
            return MVL_E_INCOMPATIBLE_TYPE;
        }
        first_type = type;
    }
    return MVL_SUCCESS;
}

v0::conditional_expression joined_rows_condition(const query_context& context) {
    const std::set<std::string> merged = merged_selection_names(context.pending_expressions);
    const api::entry_key& multitables = multitables_key();
    // Merged names are bound before qualify_condition() runs, which would otherwise spread them
    // over the tables. If the selection merges b2, `b2 > 1` becomes `$multitables.b2 > 1`; if not,
    // the last step makes it `t1.b2 > 1 AND t2.b2 > 1`.
    const v0::conditional_expression read_merged =
        bind_identifiers(context.asof_where_condition, [&](const identifier& id) {
            if (!id.table.empty() || !merged.contains(id.column)) return v0::conditional_expression(id);
            identifier column = id;
            // Identity and alias are set together, so the column refers to the same table by
            // either.
            column.table_identity = multitables.id;
            column.table = multitables.alias;
            return v0::conditional_expression(std::move(column));
        });
    return qualify_condition(context.table_infos, read_merged);
}

mvl_error_t plan_where_restrictions(query_context& context) {
    message_list& messages = context.messages;
    // This loop does not depend on the truths or on the restriction kind below: calling this step
    // at all is enough to refuse a transformation in the selection.
    for (const selected_entry& entry : context.pending_expressions)
        if (const mvl_error_t s = check_expression_transformations(messages, entry.expression);
            s != MVL_SUCCESS)
            return s;
    if (context.asof_where_truth == rows_decide_truth) {
        // Must precede check_where_condition(), which would refuse a transformation as a forbidden
        // function with another status.
        if (const mvl_error_t s = check_condition_transformations(messages, context.asof_where_condition);
            s != MVL_SUCCESS)
            return s;
        // The single qualifier flag in the context describes the WHERE, so the result for the ASOF
        // WHERE goes to a local and is dropped.
        bool ignored = false;
        if (const mvl_error_t s =
                check_where_condition(messages, context, context.asof_where_condition, ignored);
            s != MVL_SUCCESS)
            return s;
        // Taken before the next line overwrites the condition it is made from. Swapped, the split
        // by table could contain "$multitables" columns, which belong to none of the FROM tables.
        context.asof_where_by_table = qualify_condition(context.table_infos, context.asof_where_condition);
        context.asof_where_condition = joined_rows_condition(context);
    }
    if (context.where_truth == rows_decide_truth) {
        if (const mvl_error_t s = check_condition_transformations(messages, context.where_condition);
            s != MVL_SUCCESS)
            return s;
        if (const mvl_error_t s =
                check_where_condition(messages, context, context.where_condition, context.single_qualifier);
            s != MVL_SUCCESS)
            return s;
    }
    if (context.restriction_kind != no_restriction) return check_restriction(messages, context);
    return MVL_SUCCESS;
}

}  // namespace mvl::query
