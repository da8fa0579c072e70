/*
 * Answers the planner's questions by walking trees with an explicit stack, so that a long operator
 * chain does not use up the thread's own. The expression walks first ask extract_aggregated_column
 * about each node and go on to its operands only when it declines, so an aggregation over a column
 * counts as one unit. The condition walk instead carries down the kind of operator above each
 * column. The calendar filters are separate: they cut a statement's ranges under one common limit.
 */
#include "query/tree/tree_inspections.h"

#include <algorithm>
#include <boost/system/system_error.hpp>
#include <string>
#include <vector>

#include "client/wire/table_info_body.h"
#include "query/tree/node_handle_traits.h"
#include "query/tree/tree_walk.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/time/range_generator.h"

namespace mvl::query {

namespace {

// The identity goes along with the written names, so a request keeps the table its column was
// bound to.
table_column_id to_table_column(const identifier& column) {
    return {column.table_identity, column.table, column.column};
}

// For sum(a) + a + sum(b * 2) the set receives sum(a), a and b: the last aggregation has a
// computed operand, so the walk enters it and finds the plain column. The set drops repeated
// requests.
void collect(const expression& e, column_request_set& out) {
    tree_walk::walk_stack<const expression*> pending;
    pending.push(&e);
    while (!pending.empty()) {
        const expression* current = pending.pop();
        // A fresh key for each node, because the plain column case does not clear the arguments.
        column_request_key key;
        if (extract_aggregated_column(current, key)) {
            out.insert(std::move(key));
            // Going on to the operands here would also request the bare column of sum(a).
            continue;
        }
        const auto operands = tree_walk::operands_of(*current);  // none for a sub-select
        // Pushed right to left, so that the left operand is popped first.
        for (std::size_t i = operands.count; i-- > 0;) pending.push(operands.at[i]);
    }
}

// What an operator means for the columns directly below it. Only ordering is ever tested; the
// other values serve to replace an ordering inherited from higher up.
enum class role { ordering = 0, arithmetic = 1, logical = 2, equality = 3 };

// Pattern matches count as ordering, while equality and IN do not. An operator not listed, such as
// plus, falls to arithmetic.
role role_of(std::size_t index) {
    switch (index) {
        case condition_index::less:
        case condition_index::less_equal:
        case condition_index::greater:
        case condition_index::greater_equal:
        case condition_index::match:
        case condition_index::no_match:
        case condition_index::insensitive_match:
        case condition_index::no_insensitive_match:
            return role::ordering;
        case condition_index::and_:
        case condition_index::or_:
        case condition_index::not_:
            return role::logical;
        case condition_index::equal:
        case condition_index::not_equal:
        case condition_index::in_:
            return role::equality;
        default:
            return role::arithmetic;
    }
}

// Left operand before right, so that the first unknown column met is the one reported.
boost::system::error_code collect_symbols(const v0::conditional_expression& c,
                                          const std::vector<table_column_entry>& columns,
                                          std::vector<symbol_reference>& out) {
    // With s < 'x' the column s is seen under ordering; with (s + 1) < 2 it is seen under
    // arithmetic, because the plus is nearer.
    struct frame {
        const v0::conditional_expression* tree;
        role current;  // set by the nearest node above
    };
    tree_walk::walk_stack<frame> pending;
    // A condition that is just a column has no operator above it, and starting as logical keeps it
    // from counting as ordered.
    pending.push({&c, role::logical});
    while (!pending.empty()) {
        const frame f = pending.pop();
        if (const auto* id = std::get_if<identifier>(f.tree)) {
            // The binary search needs the list sorted by name in std::string order; otherwise a
            // column that exists may be reported as unknown.
            const auto it = std::lower_bound(
                columns.begin(), columns.end(), id->column,
                [](const table_column_entry& e, const std::string& n) { return e.name < n; });
            // lower_bound gives the first name not less than the wanted one, which may be a
            // different name or the end; the end has to be tested before the name is read.
            if (it == columns.end() || it->name != id->column)
                return kernel::make_error(kernel::kernel_error::no_such_column);
            symbol_reference ref;
            if (it->type == symbol_column_type && f.current == role::ordering && it->symtable)
                ref.symtable = it->symtable;
            // Added even without a symbol table, so that positions in the result keep matching the
            // order of the column references.
            out.push_back(std::move(ref));
            continue;
        }
        const role r = role_of(f.tree->index());
        const auto operands = tree_walk::operands_of(*f.tree);
        for (std::size_t i = operands.count; i-- > 0;) pending.push({operands.at[i], r});
    }
    return {};
}

}  // namespace

// The key is written only after all checks have passed, so a caller may try one expression after
// another with the same key.
bool extract_aggregated_column(const expression* e, column_request_key& key) {
    if (e == nullptr) return false;
    if (const auto* column = std::get_if<identifier>(e)) {
        key.kind = column_request_key::default_kind;
        key.column = to_table_column(*column);
        return true;
    }
    const auto* node = std::get_if<unary_node<aggregation_op>>(e);
    if (node == nullptr) return false;
    // Only a direct column qualifies: sum(a) does, sum(a + b) does not, and neither does an
    // aggregation of an aggregation.
    const auto* column = std::get_if<identifier>(&(*node)->operand);
    if (column == nullptr) return false;
    key.kind = static_cast<std::uint8_t>((*node)->op.kind);
    key.column = to_table_column(*column);
    // A key used before may still hold the arguments of another aggregation, and these would make
    // it a different request.
    key.arguments.clear();
    for (const auto& p : (*node)->op.parameters) {
        // Each parameter keeps its position and its alternative; only the integer changes type. A
        // moving average of a over 10 gets the column a and the one argument 10 as a signed
        // integer.
        switch (p.index()) {
            case 0:
                key.arguments.emplace_back(std::in_place_index<0>, static_cast<std::int64_t>(std::get<0>(p)));
                break;
            case 1:
                key.arguments.emplace_back(std::in_place_index<1>, std::get<1>(p));
                break;
            default:
                key.arguments.emplace_back(std::in_place_index<2>, std::get<2>(p));
                break;
        }
    }
    return true;
}

bool is_constant_expression(const expression& e) {
    // A work list, not recursion: operator chains fold into trees as deep as they are long, and a
    // SELECT without FROM is checked right after parsing, before anything bounds its size.
    tree_walk::walk_stack<const expression*> pending;
    pending.push(&e);
    while (!pending.empty()) {
        const expression* current = pending.pop();
        // Filled but not used: only the answer whether this node selects a column matters here.
        column_request_key key;
        if (extract_aggregated_column(current, key)) return false;
        const auto operands = tree_walk::operands_of(*current);                       // none for a sub-select
        for (std::size_t i = operands.count; i-- > 0;) pending.push(operands.at[i]);  // left first
    }
    // Reached also for an aggregation over constants: sum(1 + 2) is no column request, and its
    // operands hold none.
    return true;
}

column_request_set collect_column_requests(const expression& e) {
    column_request_set out;
    collect(e, out);
    return out;
}

// On an unknown column the references met before it stay in the result, so the error has to be
// looked at before the list is taken as complete.
symbol_references collect_symbol_references(const v0::conditional_expression& c,
                                            const std::vector<table_column_entry>& columns) {
    symbol_references result;
    result.error = collect_symbols(c, columns, result.references);
    return result;
}

// An empty result can mean that there was no filter, or that no range or part of one was left; the
// caller has to look at the spec to tell these apart.
std::vector<time::interval> apply_time_range_generators(const time_ranges_spec& spec) {
    std::vector<time::interval> out;
    if (spec.months.empty() && spec.weekdays.empty() && spec.hours.empty() &&
        spec.datepart.part == time::datepart::none)
        return out;
    // Full spans stand in for absent month and weekday filters and keep everything, so a statement
    // with only a weekday filter still passes through all twelve months. Hours and datepart are
    // handed over as they are, even when empty.
    const std::vector<time::month_range> all_months{{1, 12}};
    const std::vector<time::weekday_range> all_weekdays{{0, 6}};
    const time::range_generator filter(spec.months.empty() ? all_months : spec.months,
                                       spec.weekdays.empty() ? all_weekdays : spec.weekdays, spec.hours,
                                       spec.datepart);
    try {
        for (const auto& range : spec.ranges) {
            // One cap for the whole list, so that many ranges cannot add up past it either.
            auto parts = filter.generate(range, time::max_generated_intervals - out.size());
            // The next limit shrinks by what is added here. This relies on generate returning no
            // more than its limit, because the difference is unsigned and would wrap if the list
            // outgrew the cap.
            out.insert(out.end(), parts.begin(), parts.end());
        }
    } catch (const time::too_many_intervals&) {
        // Turned into a query error so that the statement fails as a whole; the ranges gathered so
        // far are dropped rather than returned as a partial answer.
        throw boost::system::system_error(make_error(query_error::malformed),
                                          "the calendar filters make more than " +
                                              std::to_string(time::max_generated_intervals) +
                                              " time ranges; narrow the time range or the filters");
    }
    return out;
}

}  // namespace mvl::query
