/*
 * Works out which columns a PIVOT spreads into values and takes them out of the ordinary
 * selection. plan_pivot() checks the PIVOT column, asks pivot_tables() which tables the join lets
 * it pivot, and has each of them add its column request and value columns to `context.pivot`. A
 * last step then removes the pivoted columns from grouping, selection and sorting and names the
 * remaining entries again. The FROM tables, their infos, the join and the ORDER BY must be planned
 * before, and a refusal can leave the context partly changed.
 */
#include "query/planning/pivot_planning.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "query/planning/selection_planning.h"
#include "query/runner/query_context.h"
#include "query/shaping/pivot_tables.h"
#include "query/tree/tree_printer.h"
#include "query/tree/tree_walk.h"

namespace mvl::query {

namespace {

std::string shown_item(const selected_entry& item) {
    return item.name.empty() ? to_string(item.expression, true) : item.name;
}

pivot_item refused_item(std::vector<std::string>& messages, std::string message) {
    messages.push_back(std::move(message));
    return {MVL_E_INVALID_QUERY, false, {}, std::nullopt, std::nullopt};
}

mvl_error_t refuse_pivot(query_context& context, std::string message) {
    context.messages.push_back(std::move(message));
    return MVL_E_INVALID_QUERY;
}

// The operand of lookup('prefix' || column) without a value type: {prefix, column}.
const binary_expression_operation<concat>* prefixed_lookup(const expression& e) {
    // Accepts `lookup('p' || x)` only in this order, string left and column right, and without a
    // value type. The result points into `e` and is valid as long as that tree.
    const auto* l = std::get_if<unary_node<lookup>>(&e);
    if (l == nullptr || (*l)->op.column_type != kernel::column_type::uninitialized) return nullptr;
    const auto* c = std::get_if<binary_node<concat>>(&(*l)->operand);
    if (c == nullptr || !std::holds_alternative<std::string>((*c)->left) ||
        !std::holds_alternative<identifier>((*c)->right))
        return nullptr;
    return &**c;
}

// Whether the expression reads a column qualified with one of the sorted tables.
bool reads_pivoted_table(const expression& root, const std::vector<identifier>& tables) {
    tree_walk::walk_stack<const expression*> pending;
    pending.push(&root);
    while (!pending.empty()) {
        const expression* x = pending.pop();
        if (const auto* id = std::get_if<identifier>(x)) {
            // An unqualified column never counts. The sorted list holds table names in `column`,
            // so the qualifier is wrapped into an identifier for the search, which relies on the
            // order of identifier::less.
            if (!id->table.empty() &&
                std::binary_search(tables.begin(), tables.end(), identifier(id->table), identifier::less))
                return true;
            continue;
        }
        const auto operands = tree_walk::operands_of(*x);
        for (std::size_t i = operands.count; i-- > 0;) pending.push(operands.at[i]);
    }
    return false;
}

// Tables to pivot are expected in `table_infos`; a miss throws instead of becoming a message in
// the context.
const table_info& pivoted_table_info(const query_context& context, const std::string& name) {
    const table_info* info = find_table_info(context.table_infos, name);
    if (info == nullptr) throw std::out_of_range("flat_map::at key not found");
    return *info;
}

// Counts over all tables, since request numbers run on from one table to the next: two requests
// for t1 and one for t2 make the next number 3.
std::size_t request_count(const query_context& context) {
    std::size_t total = 0;
    for (const auto& [table, requests] : context.columns_by_table) total += requests.size();
    return total;
}

// Adds one table to the pivot: requests its PIVOT column, checks the column's type and records the
// value columns read from the table. `first` marks the table that fixes the type for those after
// it.
mvl_error_t plan_pivoted_table(query_context& context, const std::string& name, bool first) {
    pivot_plan& pivot = context.pivot;
    const table_info& table = pivoted_table_info(context, name);
    const column_info* column = find_column_info(table, pivot.column);
    if (column == nullptr)
        return refuse_pivot(context,
                            fmt::format("PIVOT column '{}' is not found in table '{}'", pivot.column, name));
    // Counted before the insertion, so that the new request does not count itself. If the column
    // is already requested, try_emplace keeps that request and its number.
    const auto number = static_cast<std::uint32_t>(request_count(context));
    column_request_key key;
    key.column = table_column_id{table.table_identity, table.name, pivot.column};
    context.columns_by_table[table_key{table.table_identity, table.name}].try_emplace(
        key, planned_column_request{number, *column});
    if (first) {
        // With `k` INT64 in t1 and DOUBLE in t2, t1 sets the type and t2 is refused.
        pivot.column_type = column->type;
    } else if (column->type != pivot.column_type) {
        return refuse_pivot(context, fmt::format("PIVOT is applied on columns with different types ({} but "
                                                 "'{}.{}' is {})",
                                                 format_column_type(pivot.column_type), name, pivot.column,
                                                 format_column_type(column->type)));
    }
    for (const selected_entry& entry : context.pending_expressions) {
        const pivot_item item = analyse_pivot_item(context.messages, entry);
        if (!item.valid) return item.status;
        identifier value = item.column;
        // Leaves out the PIVOT column, also under an aggregation, and columns qualified with
        // another table.
        if (value.column == pivot.column || (!value.table.empty() && value.table != table.name)) continue;
        // `sum(x)` over t1 and t2 is recorded as t1.x and t2.x; a plain `x` stays unqualified and
        // is recorded twice alike.
        if (item.aggregation) {
            value.table_identity = table.table_identity;
            value.table = table.name;
        }
        // Every aggregation of a column is a column of its own; a looked-up column is named apart.
        if (!item.prefix) {
            // Keyed by column name without the table, so a second table finds the same read there
            // already. A default aggregation_op stands for the plain column.
            std::vector<aggregation_op>& reads = pivot.aggregations[value.column];
            const aggregation_op read = item.aggregation.value_or(aggregation_op{});
            if (std::find(reads.begin(), reads.end(), read) == reads.end()) reads.push_back(read);
        }
        // Must come before the push_back, which moves `value` away.
        if (item.prefix) pivot.prefixes.try_emplace(value, *item.prefix);
        pivot.value_columns.push_back(std::move(value));
    }
    return MVL_SUCCESS;
}

// Brings the earlier planning in line with the pivot. It finds sort columns to drop through
// `pivot_order_by`, so ORDER BY has to be planned by then.
mvl_error_t finish_pivot(join_type join, const std::vector<identifier>& pivoted, query_context& context) {
    const std::string& pivot_column = context.pivot.column;
    // Keys are collected here and erased after the loop, as erasing inside it could invalidate
    // `it`.
    std::vector<identifier> emptied;
    for (auto it = context.group_by_columns.begin(); it != context.group_by_columns.end(); ++it) {
        const table_info* table = find_table_info(context.table_infos, it->first.table);
        if (table == nullptr) continue;
        const column_info* column = find_column_info(*table, pivot_column);
        if (column == nullptr) continue;
        indexed_column_set& set = it.value();
        set.erase(indexed_column{static_cast<std::uint64_t>(column->index), {}});
        if (set.empty()) emptied.push_back(it->first);
    }
    for (const identifier& key : emptied) context.group_by_columns.erase(key);

    std::vector<std::uint32_t> dropped_order;
    for (auto it = context.pending_expressions.begin(); it != context.pending_expressions.end();) {
        if (!reads_pivoted_table(it->expression, pivoted)) {
            // Kept entries lose their position, because columns before them may go; the naming at
            // the end places them anew.
            it->position.reset();
            ++it;
            continue;
        }
        const auto order = context.pivot_order_by.find(expression_output_name(*it, false));
        if (order != context.pivot_order_by.end()) dropped_order.push_back(order->second.place);
        it = context.pending_expressions.erase(it);
    }
    // Entries with the same output name yield the same place, which must be erased only once.
    std::sort(dropped_order.begin(), dropped_order.end());
    dropped_order.erase(std::unique(dropped_order.begin(), dropped_order.end()), dropped_order.end());
    // Goes from the back so that the places still to come stay right: with 0 and 2 dropped out of
    // three, 2 goes first and then 0, leaving item 1.
    for (auto at = dropped_order.rbegin(); at != dropped_order.rend(); ++at)
        if (*at < context.order_by_columns.size())
            context.order_by_columns.erase(context.order_by_columns.begin() + *at);

    // Emptied so that names of erased entries do not linger when the kept ones are named.
    context.output_names.clear();
    return name_selected_expressions(join, context);
}

}  // namespace

std::vector<std::string> from_table_names(const query_context& context) {
    std::vector<std::string> names;
    for (const identifier_set* side : {&context.from.left.tables, &context.from.right.tables})
        for (const identifier& id : *side) names.push_back(id.column);
    return names;
}

// `sum(x)` gives column x with its aggregation and `lookup('p' || x)` gives column x with prefix
// 'p'; `sum(x + 1)` is refused, since its operand is not a column. An alias is refused first,
// whatever the expression.
pivot_item analyse_pivot_item(std::vector<std::string>& messages, const selected_entry& item) {
    if (!item.name.empty())
        return refused_item(
            messages,
            fmt::format("Selected columns in PIVOT queries cannot be named (see '{}')", shown_item(item)));
    const expression& e = item.expression;
    if (e.index() == expression_index::lookup) {
        if (const auto* c = prefixed_lookup(e))
            return {MVL_SUCCESS, true, std::get<identifier>(c->right), std::nullopt,
                    std::get<std::string>(c->left)};
        return refused_item(messages,
                            fmt::format("With lookup in PIVOT queries, only accepts expression of the "
                                        "form ('prefix' || identifier) (see '{}')",
                                        shown_item(item)));
    }
    if (const auto* a = std::get_if<unary_node<aggregation_op>>(&e))
        if (const auto* id = std::get_if<identifier>(&(*a)->operand))
            return {MVL_SUCCESS, true, *id, (*a)->op, std::nullopt};
    if (const auto* id = std::get_if<identifier>(&e))
        return {MVL_SUCCESS, true, *id, std::nullopt, std::nullopt};
    return refused_item(messages,
                        fmt::format("Selected columns in PIVOT queries can only be a column name, a "
                                    "simple aggregation or a lookup with prefix (see '{}')",
                                    shown_item(item)));
}

pivot_column_check check_pivot_column(query_context& context, const selected_entry& pivot) {
    const pivot_item item = analyse_pivot_item(context.messages, pivot);
    if (!item.valid) return {item.status, {}, std::nullopt};
    const auto refused = [&](const char* format) {
        context.messages.push_back(fmt::format(fmt::runtime(format), shown_item(pivot)));
        return pivot_column_check{MVL_E_INVALID_QUERY, {}, std::nullopt};
    };
    if (!item.column.table.empty()) return refused("PIVOT column cannot be qualified (see '{}')");
    if (item.aggregation) return refused("PIVOT column cannot be an aggregation (see '{}')");
    const std::string& name = item.column.column;
    // The column has to be selected in the form PIVOT uses. Without a prefix, `a` or `t.a` serves
    // for `a` but `sum(a)` does not; with one, it takes a lookup of a concatenation whose right
    // operand is that column.
    const bool selected = std::any_of(
        context.pending_expressions.begin(), context.pending_expressions.end(),
        [&](const selected_entry& entry) {
            if (item.prefix) {
                const auto* c = std::get_if<unary_node<lookup>>(&entry.expression);
                if (c == nullptr) return false;
                const auto* cat = std::get_if<binary_node<concat>>(&(*c)->operand);
                const auto* id = cat == nullptr ? nullptr : std::get_if<identifier>(&(*cat)->right);
                return id != nullptr && id->column == name;
            }
            const auto* id = std::get_if<identifier>(&entry.expression);
            return id != nullptr && id->column == name;
        });
    if (!selected) return refused("PIVOT column must be selected (see '{}')");
    return {MVL_SUCCESS, name, item.prefix};
}

mvl_error_t plan_pivot(const ast::parsed_select& select, query_context& context) {
    if (!select.pivot) return MVL_SUCCESS;
    const pivot_column_check checked = check_pivot_column(context, selected_entry(*select.pivot));
    if (checked.status != MVL_SUCCESS) return checked.status;
    // Starts from an empty plan, since each table appends to it.
    context.pivot = pivot_plan{};
    context.pivot.column = checked.column;
    context.pivot.column_prefix = checked.prefix;

    const std::vector<std::string> names = from_table_names(context);
    // An empty optional means that the kind of join cannot be pivoted, which is refused below
    // before any table is planned.
    const std::optional<std::vector<identifier>> pivoted = pivot_tables(names, context.join);
    if (!pivoted)
        return refuse_pivot(context,
                            fmt::format("PIVOT column '{}' is unsupported with {} join", context.pivot.column,
                                        join_type_name(static_cast<std::uint8_t>(context.join.kind))));
    bool first = true;
    for (const identifier& table : *pivoted) {
        if (const mvl_error_t status = plan_pivoted_table(context, table.column, first);
            status != MVL_SUCCESS)
            return status;
        first = false;
    }
    // A sorted copy for the binary search in reads_pivoted_table(). The loop above keeps the order
    // of pivot_tables(), which settles the order of the value columns and the table that fixes the
    // type.
    std::vector<identifier> sorted = *pivoted;
    std::sort(sorted.begin(), sorted.end(), identifier::less);
    return finish_pivot(select.from.kind, sorted, context);
}

}  // namespace mvl::query
