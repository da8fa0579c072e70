#include "query/planning/aggregation_planning.h"

#include <fmt/format.h>

#include <algorithm>
#include <list>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "client/wire/aggregation_kinds.h"
#include "client/wire/aggregation_merge.h"
#include "query/planning/select_planning.h"
#include "query/planning/selected_columns.h"
#include "query/planning/selection_planning.h"
#include "query/runner/query_context.h"
#include "query/tree/tree_inspections.h"
#include "query/tree/tree_printer.h"

namespace mvl::query {

namespace {

constexpr std::uint8_t adjacent_count_kind = 29;

// The statement's requests in the order first named, each with the first position given.
class request_list {
public:
    void add(column_request_key key, std::uint32_t position) {
        if (positions_.try_emplace(key, position).second) order_.push_back(std::move(key));
    }
    const std::vector<column_request_key>& order() const noexcept { return order_; }
    std::uint32_t position(const column_request_key& key) const { return positions_.at(key); }

private:
    std::unordered_map<column_request_key, std::uint32_t, column_request_key_hash> positions_;
    std::vector<column_request_key> order_;
};

struct aggregation_step {
    const ast::parsed_select& select;
    query_context& context;
    join_type join;
    bool grouped;
    request_list requests;
    // The nodes send rows only so that order-dependent states fold in time order.
    bool folds_in_order = false;

    bool asof() const noexcept { return is_asof_join(join); }
};

// A PIVOT splits plain rows by value and folds each value's rows into its aggregations
// afterwards, so the nodes send the rows. An ASOF join refuses aggregations whatever the PIVOT.
bool pivot_aggregates(const aggregation_step& s) {
    if (!s.select.pivot || s.asof()) return false;
    const std::list<selected_entry>& selected = s.context.pending_expressions;
    return std::any_of(selected.begin(), selected.end(), [](const selected_entry& e) {
        return e.expression.index() == expression_index::aggregation_op;
    });
}

// Whether the selection aggregates a column with a state that depends on the order of its rows.
bool aggregates_in_row_order(const aggregation_step& s) {
    for (const selected_entry& e : s.context.pending_expressions) {
        const bool found = walk_aggregated_columns(
            e.expression,
            [](const column_request_key& key) {
                const auto rule = accumulator_kind_of(static_cast<aggregation_type>(key.kind));
                return key.kind != column_request_key::default_kind && rule && depends_on_row_order(*rule);
            },
            [] { return true; });
        if (found) return true;
    }
    return false;
}

// A node's state of such an aggregation over the rows a condition keeps, or over a group, covers
// its own shards, interleaved with other nodes' shards, and no merge can join those states in
// time order: the nodes send the rows and the client folds them, into the buckets the nodes would
// cut. The states of several tables overlap in time whatever they cover, so over several tables
// too. Over whole ranges of one table (no condition, no group), of any length, the states are
// asked for in pieces of whole shards instead, until each piece's rows lie on one node
// (shard_pieces.h).
bool folds_rows_in_order(const aggregation_step& s) {
    const query_context& c = s.context;
    const bool rows_decide = c.where_truth == 3 || c.restriction_kind != no_restriction;
    return !s.asof() && (s.grouped || rows_decide || c.tables.size() > 1) && aggregates_in_row_order(s);
}

bool has_group_by(const query_context& c) {
    const time::duration& d = c.group_by_duration;
    return !c.group_by_columns.empty() || d.has_calendar_part() || d.has_clock_part();
}

mvl_error_t check_asof_unqualified_expressions(aggregation_step& s) {
    if (!s.asof() || s.select.pivot) return MVL_SUCCESS;
    std::unordered_set<std::uint32_t> seen;
    for (const selected_entry& e : s.context.pending_expressions) {
        if (!e.position || seen.insert(*e.position).second) continue;
        if (std::holds_alternative<identifier>(e.expression)) continue;
        s.context.messages.push_back(fmt::format(
            "ASOF JOIN with unqualified columns does not work with complex expressions (see '{}')",
            to_string(e.expression, false)));
        return MVL_E_INVALID_QUERY;
    }
    return MVL_SUCCESS;
}

bool grouped_by_column(const query_context& c, const table_column_id& column) {
    if (!column.table.empty()) {
        identifier table;
        table.table = column.table;
        const auto at = c.group_by_columns.find(table);
        if (at == c.group_by_columns.end()) return false;
        for (const indexed_column& g : at->second)
            if (g.name == column.column) return true;
        return false;
    }
    for (const auto& [table, columns] : c.group_by_columns)
        for (const indexed_column& g : columns)
            if (g.name == column.column) return true;
    return false;
}

mvl_error_t check_column_aggregation(aggregation_step& s, const column_request_key& key) {
    if (!key.column.column.empty() && key.column.column.front() == '$') return MVL_SUCCESS;
    if (key.kind == column_request_key::default_kind) {
        if (s.grouped && !grouped_by_column(s.context, key.column)) {
            s.context.messages.emplace_back(
                "GROUP BY clause with duration expects an aggregation function applied to columns.");
            return MVL_E_INVALID_QUERY;
        }
        return MVL_SUCCESS;
    }
    if (s.context.restriction_spans_tables) s.context.aggregate_locally = true;
    return MVL_SUCCESS;
}

// The walk goes left to right, so that a repeated request's first position and the first
// refusal do not depend on hashing.
mvl_error_t check_selected_aggregations(aggregation_step& s, const expression& root) {
    return walk_aggregated_columns(
        root, [&](column_request_key key) { return check_column_aggregation(s, key); },
        [&] {
            // The nodes cannot aggregate a computed value per group, nor per range: over the
            // whole column it would fold every range into one row. Over the rows a RESTRICT TO
            // kept, the client folds it as it folds the columns.
            const bool per_range = s.context.time_ranges.size() > 1 && !s.asof() && !s.select.pivot;
            if (s.grouped || per_range || s.context.restriction_spans_tables)
                s.context.aggregate_locally = true;
            return false;
        });
}

void collect_expression_requests(aggregation_step& s, const expression& root, std::uint32_t position) {
    walk_aggregated_columns(
        root,
        [&](column_request_key key) {
            if (key.column.table.empty() && !key.column.column.empty() && key.column.column.front() == '$')
                return MVL_SUCCESS;
            s.requests.add(std::move(key), position);
            return MVL_SUCCESS;
        },
        [] { return true; });  // the operand's columns are asked for
}

mvl_error_t request_all_table_columns(aggregation_step& s, const std::string& name) {
    const table_info* table = find_table_info(s.context.table_infos, name);
    if (table == nullptr) {
        s.context.messages.push_back(fmt::format("Cannot find table information for {}", name));
        return MVL_E_INTERNAL_LOCAL;
    }
    std::vector<const column_map::value_type*> columns;
    for (const auto& c : table->columns) columns.push_back(&c);
    std::stable_sort(columns.begin(), columns.end(), [](const auto* a, const auto* b) {
        return static_cast<std::uint64_t>(a->second.index) < static_cast<std::uint64_t>(b->second.index);
    });
    for (const auto* c : columns) {
        column_request_key key;
        key.column = table_column_id{table->table_identity, table->name, c->first};
        s.requests.add(std::move(key), no_output_position);
    }
    return MVL_SUCCESS;
}

std::string side_table_name(const identifier_set& side) {
    if (side.empty()) return {};
    const identifier& first = *side.begin();
    return first.column;
}

// Every column of the driving side: it gives a joined row per row, which its columns count where
// several share a time (the planned timeline holds each time once), whichever of them the
// selection names; a WHERE that depends on the rows reads them too.
mvl_error_t add_asof_driving_columns(aggregation_step& s) {
    const auto kind = static_cast<std::uint8_t>(s.join);
    if (kind == 4 || kind == 6)
        if (const mvl_error_t status =
                request_all_table_columns(s, side_table_name(s.context.from.left.tables));
            status != MVL_SUCCESS)
            return status;
    if (kind == 5 || kind == 6)
        return request_all_table_columns(s, side_table_name(s.context.from.right.tables));
    return MVL_SUCCESS;
}

// The column a request asks the nodes for, which must take `folded`, the aggregation it feeds:
// the request's own when the nodes aggregate, the client's fold over the plain column otherwise.
mvl_error_t plan_folded_request(query_context& context, const column_request_key& folded,
                                const column_request_key& request, std::uint32_t position,
                                const table_info& table) {
    const column_info* column = find_column_info(table, request.column.column);
    if (column == nullptr) {
        context.messages.push_back(fmt::format("Could not find column '{}'.", request.column.column));
        return MVL_E_COLUMN_NOT_FOUND;
    }
    if (!aggregation_supported(folded.kind, static_cast<std::uint8_t>(column->type))) {
        context.messages.push_back(
            fmt::format("Unsupported aggregation: {}.", print_aggregated_column(folded, true)));
        return MVL_E_INCOMPATIBLE_TYPE;
    }
    table_column_requests& planned = context.columns_by_table[table_key{table.table_identity, table.name}];
    planned.try_emplace(request, planned_column_request{position, *column});
    return MVL_SUCCESS;
}

column_request_key of_table(column_request_key key, const table_info& table) {
    key.column = table_column_id{table.table_identity, table.name, key.column.column};
    return key;
}

mvl_error_t plan_request(aggregation_step& s, const column_request_key& folded) {
    query_context& c = s.context;
    const std::uint32_t position = s.requests.position(folded);
    if (folded.column.table.empty() && folded.column.column == "*") {
        c.messages.emplace_back("Unexpanded '*' function. Please report a bug.");
        return MVL_E_INTERNAL_LOCAL;
    }
    // Aggregated on the client: the nodes send the plain column.
    column_request_key request = folded;
    if (c.aggregate_locally) {
        request.kind = column_request_key::default_kind;
        request.arguments.clear();
    }
    // Folded on the client for its order or not, the rows of several tables have no one order.
    const bool adjacency =
        request.kind == adjacent_count_kind || (s.folds_in_order && folded.kind == adjacent_count_kind);
    if (adjacency && c.tables.size() > 1) {
        c.messages.emplace_back("Unsupported adjacent_count aggregation across multiple tables.");
        return MVL_E_NOT_IMPLEMENTED;
    }
    if (request.kind != column_request_key::default_kind && s.asof()) {
        c.messages.emplace_back("ASOF joins are currently not supported with aggregations.");
        return MVL_E_NOT_IMPLEMENTED;
    }
    if (request.column.table.empty()) {
        for (const table_info* table : resolving_tables(c)) {
            if (const mvl_error_t status = plan_folded_request(c, of_table(folded, *table),
                                                               of_table(request, *table), position, *table);
                status != MVL_SUCCESS)
                return status;
        }
        return MVL_SUCCESS;
    }
    const table_info* table = find_table_info(c.table_infos, request.column.table);
    if (table == nullptr) {
        c.messages.push_back(fmt::format("Could not find table '{}' (looking for qualified column '{}.{}').",
                                         request.column.table, request.column.table, request.column.column));
        return MVL_E_ALIAS_NOT_FOUND;
    }
    return plan_folded_request(c, folded, request, position, *table);
}

// A statement that reads no stored column (`$timestamp`, `$table`, literals) owes one row per
// stored row that its WHERE keeps: a table gives its rows their times through its first column,
// read by name, as ALTER TABLE's fill reads a table's rows, under a hidden entry that leaves the
// result. Returns that column's request key and the entry's position.
std::pair<column_request_key, std::uint32_t> add_row_column(query_context& c, const table_info& table) {
    const std::string& first = table.columns.begin()->first;
    selected_entry hidden(std::string{}, column_of_table(table, first),
                          static_cast<std::uint32_t>(c.output_names.size()), true);
    c.output_names.push_back(expression_output_name(hidden, true));
    column_request_key key;
    key.column = table_column_id{table.table_identity, table.name, first};
    const std::uint32_t position = *hidden.position;
    c.pending_expressions.push_back(std::move(hidden));
    return {std::move(key), position};
}

// Each FROM table reads its row column. Grouped, pivoted and joined statements have rows of their
// own.
mvl_error_t plan_row_columns(aggregation_step& s) {
    query_context& c = s.context;
    if (!c.columns_by_table.empty() || s.grouped || s.select.pivot || s.asof() ||
        c.pending_expressions.empty())
        return MVL_SUCCESS;
    // The FROM tables only: a sub-select's table is read by the sub-select.
    for (const table_info* table : resolving_tables(c)) {
        if (table->columns.empty()) continue;
        const auto [key, position] = add_row_column(c, *table);
        if (const mvl_error_t status = plan_column_request(c, key, position, *table); status != MVL_SUCCESS)
            return status;
    }
    return MVL_SUCCESS;
}

// A left or right ASOF join gives a joined row per row of its driving side; a selection that names
// no stored column has no column to hold them, so the driving table's row column does.
void add_asof_row_column(aggregation_step& s) {
    const auto kind = static_cast<std::uint8_t>(s.join);
    if ((kind != 4 && kind != 5) || !s.requests.order().empty() || s.context.pending_expressions.empty())
        return;
    const query_context& c = s.context;
    const table_info* table =
        find_table_info(c.table_infos, side_table_name(kind == 4 ? c.from.left.tables : c.from.right.tables));
    if (table == nullptr || table->columns.empty()) return;
    auto [key, position] = add_row_column(s.context, *table);
    s.requests.add(std::move(key), position);
}

}  // namespace

mvl_error_t plan_column_request(query_context& context, const column_request_key& request,
                                std::uint32_t position, const table_info& table) {
    return plan_folded_request(context, request, request, position, table);
}

mvl_error_t plan_aggregations(const ast::parsed_select& select, query_context& context) {
    aggregation_step s{select, context, select.from.kind, has_group_by(context), {}};
    if (const mvl_error_t status = check_asof_unqualified_expressions(s); status != MVL_SUCCESS)
        return status;
    const bool locally_anyway =
        (s.grouped && (s.asof() || context.restriction_spans_tables)) || pivot_aggregates(s);
    s.folds_in_order = !locally_anyway && folds_rows_in_order(s);
    context.aggregate_locally = locally_anyway || s.folds_in_order;
    for (const selected_entry& e : context.pending_expressions) {
        if (e.hidden) continue;
        if (const mvl_error_t status = check_selected_aggregations(s, e.expression); status != MVL_SUCCESS)
            return status;
    }
    for (const selected_entry& e : context.pending_expressions)
        collect_expression_requests(s, e.expression, e.position.value_or(0));
    if (s.asof()) {
        add_asof_row_column(s);
        if (const mvl_error_t status = add_asof_driving_columns(s); status != MVL_SUCCESS) return status;
    }
    context.columns_by_table.clear();
    context.columns_by_table.reserve(context.tables.size());
    for (const column_request_key& request : s.requests.order())
        if (const mvl_error_t status = plan_request(s, request); status != MVL_SUCCESS) return status;
    return plan_row_columns(s);
}

}  // namespace mvl::query
