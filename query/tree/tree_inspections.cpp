#include "query/tree/tree_inspections.h"

#include <algorithm>
#include <vector>

#include "client/wire/table_info_body.h"
#include "query/tree/node_handle_traits.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/time/range_generator.h"

namespace mvl::query {

namespace {

table_column_id to_table_column(const identifier& column) {
    return {column.table_identity, column.table, column.column};
}

void collect(const expression& e, column_request_set& out) {
    column_request_key key;
    if (extract_aggregated_column(&e, key)) {
        out.insert(std::move(key));
        return;
    }
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (is_node_handle_v<V> && !std::is_same_v<V, variant::recursive_wrapper<sub_select>>) {
                if constexpr (requires { v->operand; }) {
                    collect(v->operand, out);
                } else {
                    collect(v->left, out);
                    collect(v->right, out);
                }
            }
        },
        e);
}

enum class role { ordering = 0, arithmetic = 1, logical = 2, equality = 3 };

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

boost::system::error_code collect_symbols(const v0::conditional_expression& c,
                                          const std::vector<table_column_entry>& columns, role current,
                                          std::vector<symbol_reference>& out) {
    if (const auto* id = std::get_if<identifier>(&c)) {
        const auto it =
            std::lower_bound(columns.begin(), columns.end(), id->column,
                             [](const table_column_entry& e, const std::string& n) { return e.name < n; });
        if (it == columns.end() || it->name != id->column)
            return kernel::make_error(kernel::kernel_error::no_such_column);
        symbol_reference ref;
        if (it->type == symbol_column_type && current == role::ordering && it->symtable)
            ref.symtable = it->symtable;
        out.push_back(std::move(ref));
        return {};
    }
    const role r = role_of(c.index());
    return std::visit(
        [&](const auto& v) -> boost::system::error_code {
            using V = std::decay_t<decltype(v)>;
            if constexpr (!is_node_handle_v<V>) {
                return {};
            } else if constexpr (requires { v->operand; }) {
                return collect_symbols(v->operand, columns, r, out);
            } else {
                if (auto ec = collect_symbols(v->left, columns, r, out)) return ec;
                return collect_symbols(v->right, columns, r, out);
            }
        },
        c);
}

}  // namespace

bool extract_aggregated_column(const expression* e, column_request_key& key) {
    if (e == nullptr) return false;
    if (const auto* column = std::get_if<identifier>(e)) {
        key.kind = column_request_key::default_kind;
        key.column = to_table_column(*column);
        return true;
    }
    const auto* node = std::get_if<unary_node<aggregation_op>>(e);
    if (node == nullptr) return false;
    const auto* column = std::get_if<identifier>(&(*node)->operand);
    if (column == nullptr) return false;
    key.kind = static_cast<std::uint8_t>((*node)->op.kind);
    key.column = to_table_column(*column);
    key.arguments.clear();
    for (const auto& p : (*node)->op.parameters) {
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
    std::vector<const expression*> pending{&e};
    while (!pending.empty()) {
        const expression* current = pending.back();
        pending.pop_back();
        column_request_key key;
        if (extract_aggregated_column(current, key)) return false;
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (!is_node_handle_v<V> ||
                              std::is_same_v<V, variant::recursive_wrapper<sub_select>>) {
                    return;
                } else if constexpr (requires { v->operand; }) {
                    pending.push_back(&v->operand);
                } else {
                    pending.push_back(&v->right);
                    pending.push_back(&v->left);  // the left operand is looked at first
                }
            },
            *current);
    }
    return true;
}

column_request_set collect_column_requests(const expression& e) {
    column_request_set out;
    collect(e, out);
    return out;
}

symbol_references collect_symbol_references(const v0::conditional_expression& c,
                                            const std::vector<table_column_entry>& columns) {
    symbol_references result;
    result.error = collect_symbols(c, columns, role::logical, result.references);
    return result;
}

std::vector<time::interval> apply_time_range_generators(const time_ranges_spec& spec) {
    std::vector<time::interval> out;
    if (spec.months.empty() && spec.weekdays.empty() && spec.hours.empty() &&
        spec.datepart.part == time::datepart::none)
        return out;
    const std::vector<time::month_range> all_months{{1, 12}};
    const std::vector<time::weekday_range> all_weekdays{{0, 6}};
    const time::range_generator filter(spec.months.empty() ? all_months : spec.months,
                                       spec.weekdays.empty() ? all_weekdays : spec.weekdays, spec.hours,
                                       spec.datepart);
    for (const auto& range : spec.ranges) {
        auto parts = filter.generate(range);
        out.insert(out.end(), parts.begin(), parts.end());
    }
    return out;
}

}  // namespace mvl::query
