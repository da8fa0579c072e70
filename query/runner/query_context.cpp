/*
 * Makes column references and manages the state a statement leaves in its query context. refresh()
 * points the environment at the context's larger members and copies the flags and truth values. A
 * later change to a pointed-to member therefore shows through, while a copied value stays as it
 * was until the next refresh().
 */
#include "query/runner/query_context.h"

namespace mvl::query {

namespace {

table_column_id to_column_id(const identifier& column) {
    return {column.table_identity, column.table, column.column};
}

identifier table_column_reference(const chord::entry_id& identity, const std::string& table,
                                  std::string column) {
    identifier id;
    id.table_identity = identity;
    id.table = table;
    id.column = std::move(column);
    return id;
}

}  // namespace

identifier column_of_table(const api::entry_key& table, std::string column) {
    return table_column_reference(table.id, table.alias, std::move(column));
}

identifier column_of_table(const table_info& table, std::string column) {
    return table_column_reference(table.table_identity, table.name, std::move(column));
}

// The set orders by name, then value, so probing with value 0 lands on the first entry of that
// name whatever its value. With ("t", 5) held, adding "t" finds that entry and returns false;
// adding "s" lands there too, but the names differ, so "s" goes in before it.
bool insert_table_name(std::set<named_table>& tables, api::entry_key key) {
    const auto at = tables.lower_bound(named_table{api::entry_key(key.id, key.alias), 0});
    if (at != tables.end() && at->key.alias == key.alias) return false;
    tables.insert(at, named_table{std::move(key), 0});
    return true;
}

void statement_environment::refresh(const query_context& context) {
    time_ranges = &context.time_ranges;
    timestamp_selected = context.timestamp_selected;
    table_selected = context.table_selected;
    group_by_duration = &context.group_by_duration;
    group_by_columns = &context.group_by_columns;
    group_by_table = context.group_by_table;
    single_qualifier = context.single_qualifier;
    // The nodes apply the PREWHERE of an ASOF join; the joined rows get its WHERE.
    node_truth = context.where_truth;
    restriction.kind = context.restriction_kind;
    restriction.column = to_column_id(context.restriction_column);
    // The key is reused from statement to statement, so arguments left by an earlier restriction
    // must go.
    restriction.arguments.clear();
    restriction_by = to_column_id(context.restriction_by_column);
    // The column ids above are filled even without a restriction; this flag tells whether they
    // count.
    restricted = context.restriction_kind != no_restriction;
    joined_truth = context.asof_where_truth;
    joined_condition = &context.asof_where_condition;
    having_truth = context.having_truth;
    having_condition = &context.having_condition;
    tables = &context.tables;
    table_infos = &context.table_infos;
    output_names = &context.output_names;
    selected = &context.pending_expressions;
    // What the previous statement received is not this one's.
    columns.clear();
    row_selections.clear();
    extracted_values = 0;
}

void forget_statement_tables(query_context& context) {
    context.tables.clear();
    context.table_infos.clear();
    context.from = {};
}

// The separator goes before every message but the first, so no messages give an empty string and
// there is no trailing newline.
std::string statement_environment::join_messages() const {
    std::string out;
    for (std::size_t i = 0; i < messages.size(); ++i) out.append(i == 0 ? "" : "\n").append(messages[i]);
    return out;
}

}  // namespace mvl::query
