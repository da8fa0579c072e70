#include "query/execution/aggregation_execution.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>

#include "query/execution/column_fills.h"
#include "query/execution/materialized_operands.h"
#include "query/execution/scan_results.h"
#include "query/execution/select_executor.h"
#include "query/tree/join_kinds.h"
#include "query/tree/repeated_entries.h"
#include "query/tree/tree_inspections.h"

namespace mvl::query {

namespace {

// Left computed, an aggregation has no column to scan; its own columns are no group values. An
// aggregation the item reads twice (sum(k) * sum(k)) is one entry, folded once.
std::vector<column_request_key> requests_of(const expression& root) {
    std::vector<column_request_key> requests;
    std::unordered_set<column_request_key, column_request_key_hash> seen;
    walk_aggregated_columns(
        root,
        [&](column_request_key key) {
            if (seen.insert(key).second) requests.push_back(std::move(key));
            return MVL_SUCCESS;
        },
        [] { return false; });
    return requests;
}

bool names_from_table(const std::set<named_table>& tables, const std::string& name) {
    return std::any_of(tables.begin(), tables.end(),
                       [&](const named_table& t) { return t.key.alias == name; });
}

// The items a PIVOT made read the columns of one pivot value, a table of its own named by the
// value's text, which no FROM table is. The columns of one value hold rows of their own count
// and times (two pivoted tables may give it different columns), so each item is scanned alone,
// into time buckets only: the GROUP BY columns left are the FROM tables' own.
void scan_pivot_values(const scan_column_table& columns, const std::vector<scan_item>& items,
                       const std::set<named_table>& tables, const group_by_spec& group_by,
                       scan_state& state) {
    group_by_spec buckets;
    buckets.duration = group_by.duration;
    buckets.ranges = group_by.ranges;
    for (const scan_item& item : items) {
        const column_request_key* read = nullptr;
        bool from_table = false;
        for (const column_request_key& request : item.requests) {
            if (request.column.column.starts_with('$')) continue;
            from_table = from_table || names_from_table(tables, request.column.table);
            read = &request;
        }
        if (read == nullptr || from_table) continue;
        const std::vector<scan_item> alone{item};
        scan_tables({columns, alone, buckets, state},
                    api::entry_key(read->column.table_id, read->column.table));
    }
}

// Without GROUP BY columns each range, or each bucket of a duration, has its row whatever rows
// reached it, as the nodes give them. A PIVOT's rows are its values', an ASOF join's the joined
// rows.
bool rows_owed_by_time(const query_context& context) {
    return context.group_by_columns.empty() && context.pivot.column.empty() &&
           !is_asof_join(context.join.kind);
}

bool rows_per_range(const query_context& context) {
    const time::duration& d = context.group_by_duration;
    return rows_owed_by_time(context) && !d.has_calendar_part() && !d.has_clock_part();
}

// The column of every aggregation no row fed, so that the buckets of the ranges complete it.
void add_unfed_columns(const scan_state& state, statement_environment& environment) {
    for (const auto& [entry_key, reported] : state.scanned) {
        const auto& key = entry_key;  // clang 14 cannot capture a structured binding
        const bool fed = std::any_of(state.groups.begin(), state.groups.end(), [&](const auto& group) {
            return group.second.find(key) != group.second.end();
        });
        if (fed) continue;
        auto& held = environment.columns[reported];
        if (held) continue;
        held = std::make_shared<timestamped_column>(aggregated_rows);
        held->set_aggregation(static_cast<aggregation_type>(reported.kind));
    }
}

// Over one range no row kept leaves no group: the range's row is the empty states', as the
// nodes give it (count 0 beside nulls). So does a table no row was kept of beside another's
// rows: its entries hold the empty state in the range's group, as its columns the nodes send,
// each under the key its scan filed it with ("$multitables" for one several tables feed).
void add_empty_range_group(scan_state& state) {
    if (state.groups.size() > 1 || state.scanned.empty()) return;
    group_columns& columns = state.groups.empty() ? state.groups.try_emplace(scan_group_key{}).first.value()
                                                  : state.groups.begin().value();
    for (const auto& [entry_key, reported] : state.scanned)
        columns.try_emplace(entry_key, group_column_entry{reported, aggregation_state{}});
}

// Without GROUP BY a plain column keeps its rows beside the aggregations' rows, as the nodes
// send them: no group folds it. Its requests leave the scan and its received columns are taken
// out of `columns`, to be put back once the scan's results replace the rest.
scan_column_table take_plain_columns(std::vector<scan_item>& items, scan_column_table& columns) {
    std::vector<column_request_key> plain;
    for (scan_item& item : items)
        std::erase_if(item.requests, [&](const column_request_key& request) {
            if (request.kind != column_request_key::default_kind) return false;
            plain.push_back(request);
            return true;
        });
    scan_column_table taken;
    for (const auto& [key, column] : columns) {
        const column_request_key& held = key;  // a lambda cannot take a structured binding in clang 14
        const bool read = std::any_of(plain.begin(), plain.end(), [&](const column_request_key& request) {
            return request.column.column == held.column.column &&
                   (request.column.table.empty() || request.column.table == held.column.table);
        });
        if (read && key.kind == column_request_key::default_kind) taken.emplace(key, column);
    }
    return taken;
}

}  // namespace

std::vector<scan_item> scan_items_of(const std::list<selected_entry>& selected,
                                     const identifier* restriction) {
    std::vector<scan_item> items;
    items.reserve(selected.size());
    // An entry printing like an earlier one at its position would fold its rows into that
    // column a second time.
    repeated_entries scanned;
    for (const selected_entry& entry : selected) {
        if (scanned.repeats(entry)) continue;
        // The RESTRICT TO column nobody selected did its work before the scan: folded, its
        // values would only add rows without a shown cell.
        const auto* id = std::get_if<identifier>(&entry.expression);
        if (entry.hidden && restriction != nullptr && id != nullptr &&
            (restriction->table.empty() ? id->column == restriction->column : *id == *restriction))
            continue;
        items.push_back({entry.position.value_or(0), requests_of(entry.expression)});
    }
    return items;
}

group_by_spec scan_group_by_of(const query_context& context) {
    group_by_spec spec;
    spec.duration = context.group_by_duration;
    spec.ranges = context.time_ranges;
    // A PIVOT's rows are its values', never a range's.
    spec.by_range = rows_per_range(context) && context.time_ranges.size() > 1;
    for (const auto& [table, columns] : context.group_by_columns) {
        std::vector<std::string> names;
        names.reserve(columns.size());
        for (const indexed_column& column : columns) names.push_back(column.name);
        spec.columns.emplace_back(api::entry_key(table.table_identity, table.table), std::move(names));
    }
    return spec;
}

mvl_error_t execute_aggregation(statement_environment& environment, api::handle* client,
                                query_context& context) {
    const group_by_spec group_by = scan_group_by_of(context);
    // Over several ranges even no row received gives each range its row.
    if (environment.columns.empty() && !rows_owed_by_time(context)) return MVL_SUCCESS;
    std::list<selected_entry>& selected = context.pending_expressions;

    aggregation_operand_inputs inputs;
    inputs.environment = &environment;
    inputs.client = client;
    inputs.table_names = &context.from.table_aliases;
    // Without GROUP BY over several ranges, sum(a.v * 1) beside sum(v * 1) is a's row of each
    // range, as sum(a.v) beside sum(v) is, not one the merged one's row takes in.
    inputs.qualify_written_with_table = group_by.by_range;
    // An entry printing like an earlier one at its position reads that entry's materialized
    // operands: its own would be another column, folded into the result a second time.
    std::map<std::pair<std::uint32_t, std::string>, expression> prepared;
    for (selected_entry& entry : selected) {
        std::optional<std::pair<std::uint32_t, std::string>> text;
        if (entry.position) text.emplace(*entry.position, to_string(entry.expression, true));
        if (text)
            if (const auto earlier = prepared.find(*text); earlier != prepared.end()) {
                entry.expression = earlier->second;
                continue;
            }
        if (const mvl_error_t status = prepare_item_aggregations(inputs, entry.expression); is_error(status))
            return status;
        if (text) prepared.emplace(std::move(*text), entry.expression);
    }

    std::vector<scan_item> items =
        scan_items_of(selected, context.restriction_spans_tables ? &context.restriction_column : nullptr);
    const scan_column_table plain =
        rows_per_range(context) ? take_plain_columns(items, environment.columns) : scan_column_table();
    scan_state state;
    const bool joined = is_asof_join(context.join.kind);
    const scan_context scan{environment.columns, items, group_by, state,
                            !joined && context.tables.size() > 1 && !context.group_by_table};
    const bool pivoted = !joined && !context.pivot.column.empty();
    if (joined) {
        scan_tables(scan, api::entry_key());
    } else {
        std::vector<api::entry_key> tables;
        tables.reserve(context.tables.size());
        for (const named_table& table : context.tables) tables.push_back(table.key);
        scan_tables(scan, tables);
    }
    if (pivoted) scan_pivot_values(environment.columns, items, context.tables, group_by, state);
    if (rows_per_range(context) && !group_by.by_range) add_empty_range_group(state);
    environment.columns.clear();
    for (const auto& [key, column] : plain) environment.columns.emplace(key, column);
    if (rows_owed_by_time(context) && !rows_per_range(context)) add_unfed_columns(state, environment);

    // Only the one block of GROUP BY columns over several tables keys every group "$multitables";
    // over one table the added forms would show every column twice. By a duration alone or
    // without GROUP BY an entry several tables feed is one the items read unqualified (those
    // written with a table beside it are kept apart), so a form would only pair an aggregation it
    // cannot find with one it finds: a second row of NULL per bucket (count($multitables.k) +
    // count(..groupby2)). The PIVOT already merged its tables' columns by value.
    const bool one_block = !joined && !pivoted && context.tables.size() > 1 && !context.group_by_table &&
                           !context.group_by_columns.empty();
    if (one_block) merge_select_items(selected);
    const std::span<const time::interval> ranges =
        environment.time_ranges != nullptr ? std::span<const time::interval>(*environment.time_ranges)
                                           : std::span<const time::interval>();
    const bool value_buckets =
        pivoted && (group_by.duration.has_calendar_part() || group_by.duration.has_clock_part());
    return group_by.by_range ? transfer_range_results(state, ranges, environment)
                             : extract_scan_results(state, ranges, environment, one_block, value_buckets);
}

}  // namespace mvl::query
