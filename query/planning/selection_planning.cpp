/*
 * Turns the written select list into the pending expressions and output names of the query
 * context. The checks and the placing of $timestamp and $table work on the item list;
 * expand_selection() then rebuilds the pending expressions from it, and
 * name_selected_expressions() numbers the result, so it has to run after the expansion. Expression
 * trees are searched with an explicit stack instead of recursion. The functions for fixed columns
 * at the end fill the same two context lists directly, with positions already set, and need
 * neither expansion nor naming.
 */
#include "query/planning/selection_planning.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "query/runner/query_context.h"
#include "query/tree/tree_inspections.h"
#include "query/tree/tree_printer.h"
#include "query/tree/tree_walk.h"

namespace mvl::query {

namespace {

// A kind that is not listed counts as an ordinary aggregation, so a new transformation has to be
// added here for check_composed() to refuse it as one.
bool is_transformation(aggregation_type kind) noexcept {
    switch (kind) {
        case aggregation_type::moving_average:
        case aggregation_type::cumulative_sum:
        case aggregation_type::moving_sum:
        case aggregation_type::moving_min:
        case aggregation_type::moving_max:
        case aggregation_type::cumulative_product:
        case aggregation_type::exponential_moving_average:
        case aggregation_type::macd:
        case aggregation_type::rsi:
            return true;
        default:
            return false;
    }
}

// Just the yes or no of the extraction matters; the key it fills is thrown away.
bool is_simple_item(const expression& e) {
    column_request_key key;
    return extract_aggregated_column(&e, key);
}

// A node that is_simple_item() accepts is passed over together with its operands, so a
// transformation is refused only where that check turns it down. With ORDER BY, other aggregations
// that are not simple items are refused too. The first offending node ends the walk with one
// message.
mvl_error_t check_composed(const expression& root, bool has_order_by, query_context& context) {
    tree_walk::walk_stack<const expression*> pending;
    pending.push(&root);
    while (!pending.empty()) {
        const expression* x = pending.pop();
        if (is_simple_item(*x)) continue;
        if (const auto* a = std::get_if<unary_node<aggregation_op>>(x)) {
            if (is_transformation((*a)->op.kind)) {
                context.messages.push_back(fmt::format(
                    "Composed transformations such as '{}' are not supported.", to_string(*x, false)));
                return MVL_E_NOT_IMPLEMENTED;
            }
            if (has_order_by) {
                context.messages.push_back(
                    fmt::format("ORDER BY clauses are not supported with composed functions such as '{}'.",
                                to_string(*x, false)));
                return MVL_E_NOT_IMPLEMENTED;
            }
        }
        const auto operands = tree_walk::operands_of(*x);
        // Pushed from last to first so that they are popped in written order; the message then
        // names the leftmost offender.
        for (std::size_t i = operands.count; i-- > 0;) pending.push(operands.at[i]);
    }
    return MVL_SUCCESS;
}

// An alias or a table name disqualifies the item: "$timestamp AS ts" gives null here and is not
// moved to the front.
const identifier* plain_column(const selected_entry& item) {
    const auto* id = std::get_if<identifier>(&item.expression);
    return item.name.empty() && id != nullptr && id->table.empty() ? id : nullptr;
}

// Answers items.end() when nothing matches. With duplicates the first one is found, and the others
// stay where they were written.
std::list<selected_entry>::iterator find_plain_select_item(std::list<selected_entry>& items,
                                                           std::string_view column) {
    return std::find_if(items.begin(), items.end(), [&](const selected_entry& item) {
        const identifier* id = plain_column(item);
        return id != nullptr && id->column == column;
    });
}

// One table's columns in ascending index order, collected once per table however many star
// items use them.
using column_cache = std::unordered_map<std::string, std::vector<const column_map::value_type*>>;

// The returned reference stays valid while the cache grows, since an unordered_map does not move
// its elements on a rehash. The stored pointers lead into info.columns, so the table information
// must not change while the cache is in use.
const std::vector<const column_map::value_type*>& columns_by_index(column_cache& cache,
                                                                   const table_info& info) {
    auto [at, made] = cache.try_emplace(info.name);
    if (made) {
        at->second.reserve(info.columns.size());
        for (const auto& c : info.columns) at->second.push_back(&c);
        std::stable_sort(at->second.begin(), at->second.end(), [](const auto* a, const auto* b) {
            // Compared as unsigned numbers, a negative index would sort behind the others. Equal
            // indexes keep the order of the column map.
            return static_cast<std::uint64_t>(a->second.index) < static_cast<std::uint64_t>(b->second.index);
        });
    }
    return at->second;
}

// For the target t1.a the forms "*", "t1.*" and "*.a" match, while "t2.*" and "*.b" do not.
bool matches_star(const identifier& r, const identifier& target) {
    if (r.table.empty() && r.column == "*") return true;
    if (r.column == "*" && r.table == target.table) return true;
    return r.table == "*" && r.column == target.column;
}

// Makes sure that an outer column used by a sub-select is among the pending expressions. A "$"
// column loses its table, and a table alias is replaced by the table's name: with trades known as
// t, the reference t.x becomes trades.x. Both happen before the comparison, so that different
// spellings of one column are recognised.
void register_outer_reference(query_context& context, identifier r) {
    if (!r.column.empty() && r.column.front() == '$') {
        r.table_identity = {};
        r.table.clear();
    } else {
        for (const auto& [table, alias] : context.from.table_aliases)
            if (alias == r.table) {
                r = identifier(table, r.column);
                break;
            }
    }
    for (const selected_entry& entry : context.pending_expressions) {
        // An entry for the same column name without a table is also enough, so no hidden entry is
        // added beside it.
        const auto* id = std::get_if<identifier>(&entry.expression);
        if (id != nullptr && (*id == r || (id->table.empty() && id->column == r.column))) return;
    }
    selected_entry hidden{{}, std::move(r)};
    // The hidden mark makes the naming step number this entry after the shown ones.
    hidden.hidden = true;
    context.pending_expressions.push_back(std::move(hidden));
}

}  // namespace

// The first item with an error ends the check, so at most one message is added.
mvl_error_t check_composed_transformations(const std::list<selected_entry>& items, bool has_order_by,
                                           query_context& context) {
    for (const selected_entry& item : items) {
        const mvl_error_t status = check_composed(item.expression, has_order_by, context);
        if (is_error(status)) return status;
    }
    return MVL_SUCCESS;
}

// Looks for a bare star as a whole item. "t1.*" or a star inside a larger expression does not
// count, so such items do not bring in the special columns by themselves.
bool selects_star(const std::list<selected_entry>& items) {
    return std::any_of(items.begin(), items.end(), [](const selected_entry& item) {
        const auto* id = std::get_if<identifier>(&item.expression);
        return id != nullptr && id->table.empty() && id->column == "*";
    });
}

// "SELECT a, $table, $timestamp" becomes $timestamp, $table, a, and "SELECT *" becomes $timestamp,
// $table, *. Without a star nothing is added; columns that were written are merely moved.
void place_special_columns(std::list<selected_entry>& items, query_context& context) {
    const bool star = selects_star(items);
    // Marks where $table belongs: at the front, or right behind $timestamp once that has been
    // placed.
    auto insertion = items.begin();
    if (auto ts = find_plain_select_item(items, "$timestamp"); ts != items.end()) {
        // Splicing relinks the node without copying it, and does nothing when the item is already
        // first.
        items.splice(items.begin(), items, ts);
        context.timestamp_selected = true;
        insertion = std::next(items.begin());
    } else if (star) {
        items.emplace_front(identifier("$timestamp"));
        context.timestamp_selected = true;
        insertion = std::next(items.begin());
    }
    if (auto table = find_plain_select_item(items, "$table"); table != items.end()) {
        if (table != insertion) items.splice(insertion, items, table);
        context.table_selected = true;
    } else if (star) {
        items.emplace(insertion, identifier("$table"));
        context.table_selected = true;
    }
}

bool is_star_reference(const identifier& id) noexcept {
    return id.column == "*" || id.table == "*";
}

// A star written inside a sub-select is not found, because the walk does not enter sub-selects.
bool contains_star_reference(const expression& e) {
    tree_walk::walk_stack<const expression*> pending;
    pending.push(&e);
    while (!pending.empty()) {
        const expression* x = pending.pop();
        if (const auto* id = std::get_if<identifier>(x)) {
            if (is_star_reference(*id)) return true;
            continue;
        }
        const auto operands = tree_walk::operands_of(*x);  // none for literals and sub-selects
        for (std::size_t i = operands.count; i-- > 0;) pending.push(operands.at[i]);
    }
    return false;
}

// The first callback decides for each node: an identifier is replaced or kept, a node without
// operands is kept, and an empty optional asks for the node to be rebuilt from its operands. A
// star that does not match the target survives, which expand_selection() relies on.
expression substitute_star_reference(const expression& e, const identifier& target) {
    return tree_walk::rebuild<expression>(
        e,
        [&](const expression& x) -> std::optional<expression> {
            if (const auto* id = std::get_if<identifier>(&x))
                return matches_star(*id, target) ? expression(target) : x;
            if (tree_walk::operands_of(x).count == 0) return x;
            return std::nullopt;
        },
        [](const expression&, const auto& handle, std::span<expression> operands) {
            return tree_walk::node_like(handle, operands);
        });
}

// Looks at the two ends of a sub-select's range, and there at plain identifiers; an end written as
// any other expression registers nothing.
void register_sub_select_columns(query_context& context, const expression& e) {
    tree_walk::walk_stack<const expression*> pending;
    pending.push(&e);
    while (!pending.empty()) {
        const expression* x = pending.pop();
        if (const auto* s = std::get_if<variant::recursive_wrapper<sub_select>>(x)) {
            if (const auto* begin = std::get_if<identifier>(&(*s)->range.begin))
                register_outer_reference(context, *begin);
            if (const auto* end = std::get_if<identifier>(&(*s)->range.end))
                register_outer_reference(context, *end);
            continue;
        }
        const auto operands = tree_walk::operands_of(*x);
        for (std::size_t i = operands.count; i-- > 0;) pending.push(operands.at[i]);
    }
}

// Items without a star come first in written order, and the expansions follow. With t1 holding a
// and x, the items "*, a" give a, t1.a, t1.x. The list is emptied at the start, so entries from
// before are lost. The pending pointers lead into items, which must stay unchanged during the
// call.
mvl_error_t expand_selection(const std::list<selected_entry>& items, query_context& context) {
    context.pending_expressions.clear();
    std::vector<const selected_entry*> pending;
    for (const selected_entry& item : items) {
        if (contains_star_reference(item.expression)) {
            pending.push_back(&item);
            continue;
        }
        register_sub_select_columns(context, item.expression);
        context.pending_expressions.push_back(item);
    }
    column_cache cache;
    cache.reserve(context.tables.size());
    for (const selected_entry* p : pending)
        for (const table_info& info : context.table_infos)
            for (const column_map::value_type* c : columns_by_index(cache, info)) {
                selected_entry e = *p;
                e.expression = substitute_star_reference(p->expression, column_of_table(info, c->first));
                // A star left over means that this column was not meant: "t1.*" tried on a column
                // of t2 remains "t1.*" and is dropped. An item that matches no column at all thus
                // disappears without an error.
                if (!contains_star_reference(e.expression))
                    context.pending_expressions.push_back(std::move(e));
            }
    return MVL_SUCCESS;
}

std::string expression_output_name(const selected_entry& entry, bool show_tables) {
    return entry.name.empty() ? to_string(entry.expression, show_tables) : entry.name;
}

// Entries with the same text share one position: "SELECT a, b, a" gives positions 0, 1, 0 and the
// output names a and b. A repeated text is an error when the later entry has an alias, as in "a AS
// v, b AS v". Entries named before such an error keep their positions.
mvl_error_t name_selected_expressions(join_type join, query_context& context) {
    context.output_names.reserve(context.output_names.size() + context.pending_expressions.size());
    const bool show_tables = join != join_type::none;
    std::unordered_map<std::string, std::uint32_t> positions;
    // Hidden entries take the positions after every shown one, so that a position written in
    // the query (ORDER BY 2) counts the shown columns only.
    for (const bool hidden : {false, true})
        for (selected_entry& entry : context.pending_expressions) {
            if (entry.hidden != hidden) continue;
            std::string text = expression_output_name(entry, show_tables);
            const auto at = positions.find(text);
            if (at == positions.end()) {
                // The position is the index its name is about to get in output_names, so it must
                // be read before the push.
                entry.position = static_cast<std::uint32_t>(context.output_names.size());
                context.output_names.push_back(text);
                positions.emplace(std::move(text), *entry.position);
                continue;
            }
            if (!entry.name.empty()) {
                context.messages.emplace_back("expression names shall be unique");
                return MVL_E_INVALID_QUERY;
            }
            entry.position = at->second;
        }
    return MVL_SUCCESS;
}

// Positions start again at 1 for each table, so equal columns of different tables share an output
// column. Three names over two tables give seven entries but four output names, $table included.
// Nothing is cleared, and as positions count from 0, output_names has to be empty on entry.
void select_fixed_columns(query_context& context, std::initializer_list<std::string_view> names) {
    context.pending_expressions.emplace_back(std::string{}, identifier("$table"), 0, false);
    for (const named_table& table : context.tables) {
        std::uint32_t position = 1;
        for (const std::string_view name : names)
            context.pending_expressions.emplace_back(
                std::string(name), column_of_table(table.key, std::string(name)), position++, false);
    }
    context.output_names.emplace_back("$table");
    for (const std::string_view name : names) context.output_names.emplace_back(name);
}

// Also enters the column's table into the context's table set. The output column is called "name"
// whatever the column itself is called.
void select_fixed_column(query_context& context, const identifier& column) {
    insert_table_name(context.tables, api::entry_key(column.table_identity, column.table));
    context.output_names.emplace_back("name");
    context.pending_expressions.emplace_back(std::string{}, column, 0, false);
}

void select_grants_columns(query_context& context) {
    select_fixed_columns(context, {"uid", "privileges", "inherited privileges"});
}

void plan_show_table_selection(query_context& context) {
    select_fixed_columns(context, {"column", "type", "no.", "shard size"});
}

}  // namespace mvl::query
