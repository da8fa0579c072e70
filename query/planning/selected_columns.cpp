/*
 * Binds selected entries to tables by editing context.pending_expressions in place.
 * resolving_tables() first picks the candidate tables, then one pass over the list checks an
 * entry, builds its qualified copies and swaps them in. The checks write into a local report whose
 * messages move to the context before their status is looked at, so a refusal reaches the caller
 * together with its text.
 */
#include "query/planning/selected_columns.h"

#include <fmt/format.h>

#include <iterator>
#include <list>
#include <vector>

#include "query/planner/planner_visitors.h"
#include "query/runner/query_context.h"
#include "query/tree/tree_printer.h"

namespace mvl::query {

namespace {

bool names_table(const identifier_set& side, const std::string& name) {
    return side.find(identifier(name)) != side.end();
}

// Clearing the report lets the next check reuse it without handing over the same messages twice.
void take_messages(planner_messages& report, query_context& context) {
    for (std::string& m : report.messages) context.messages.push_back(std::move(m));
    report.messages.clear();
}

}  // namespace

// A table that only a sub-select reads is not a source of the outer rows.
std::vector<const table_info*> resolving_tables(const query_context& context) {
    const from_tables& from = context.from;
    // With both FROM sides empty the membership test below is switched off, and any fetched table
    // with a free slot counts.
    const bool any_from = !from.left.tables.empty() || !from.right.tables.empty();
    std::vector<const table_info*> out;
    out.reserve(context.table_infos.size());
    for (const table_info& info : context.table_infos) {
        // The search gives the first key not below the name, which may belong to another table;
        // hence the comparison of the alias.
        const auto at = context.tables.lower_bound(named_table{api::entry_key(info.name), 0});
        if (at == context.tables.end() || at->key.alias != info.name || at->value != 0) continue;
        if (any_from && !names_table(from.left.tables, info.name) &&
            !names_table(from.right.tables, info.name))
            continue;
        out.push_back(&info);
    }
    return out;
}

mvl_error_t resolve_selected_columns(const ast::parsed_select& select, query_context& context) {
    const std::vector<const table_info*> tables = resolving_tables(context);
    // The FROM count takes precedence over the context's table set. One FROM table plus one that a
    // sub-select reads gives 1, so the rules for several tables do not apply.
    const std::size_t from_count = context.from.left.tables.size() + context.from.right.tables.size();
    const bool several_tables =
        !context.group_by_table && (from_count != 0 ? from_count : context.tables.size()) > 1;
    planner_messages report;
    auto& entries = context.pending_expressions;
    for (auto e = entries.begin(); e != entries.end();) {
        if (is_qualified_expression(e->expression)) {
            ++e;
            continue;
        }
        if (several_tables) {
            const mvl_error_t refused = check_transformation_columns(report, e->expression);
            take_messages(report, context);
            if (refused != MVL_SUCCESS) return refused;
            if (!select.pivot && has_unqualified_aggregation(e->expression)) {
                ++e;
                continue;
            }
        }
        const mvl_error_t operands = check_covariance_operands(report, e->expression);
        take_messages(report, context);
        if (operands != MVL_SUCCESS) return operands;

        std::list<selected_entry> copies;
        for (const table_info* table : tables) {
            auto [bound, qualified] = qualify_expression(*table, table->columns, e->expression);
            if (!bound) continue;
            // An unnamed entry must stay unnamed; a prefix alone would turn it into an aliased
            // one.
            std::string name = e->name.empty() ? std::string() : table->name + "." + e->name;
            copies.emplace_back(std::move(name), std::move(qualified), 0, e->hidden);
            copies.back().position = e->position;
        }
        if (copies.empty()) {
            context.messages.push_back(fmt::format(
                "Could not find column '{}'.", e->name.empty() ? to_string(e->expression, false) : e->name));
            return MVL_E_COLUMN_NOT_FOUND;
        }
        // The copies take the entry's place and are not visited again.
        const auto count = static_cast<std::ptrdiff_t>(copies.size());
        // splice() empties copies, so their number was taken before. erase() returns the first
        // copy, and stepping over count entries lands on the one that followed the original.
        entries.splice(std::next(e), copies);
        e = std::next(entries.erase(e), count);
    }
    return MVL_SUCCESS;
}

}  // namespace mvl::query
