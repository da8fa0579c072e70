/*
 * Turns the plan of a SELECT into a request for one table, and that request into the fields of the
 * fetch message. make_table_select_request copies the table's share of the plan and gets the row
 * limit from select_row_limit; table_select_payload later reads the finished request, not the
 * plan. The request still borrows from outside: its table name is a view and its condition a
 * pointer, so both sources must outlive it.
 */
#include "client/requests/table_select_request.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <tuple>

namespace mvl::query {

std::uint64_t select_row_limit(std::uint64_t limit, std::uint64_t offset,
                               std::span<const ordering_item> ordering, bool timestamp_selected_first,
                               bool grouped, bool reworked) noexcept {
    // Zero stands for no limit, so an offset given without a limit is not sent either.
    if (limit == 0 || grouped || reworked) return 0;
    // Only ascending time on its own keeps the nodes' cut the result's first rows.
    const bool time_order = ordering.empty() || (ordering.size() == 1 && ordering[0].column_index == 0 &&
                                                 ordering[0].direction == 0 && timestamp_selected_first);
    if (!time_order) return 0;
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // Comparing with max - limit avoids the wrap that adding first could cause. With limit max - 3
    // and offset 5, 5 > 3 gives max; with 10 and 5 the sum 15 is returned.
    return offset > max - limit ? max : offset + limit;
}

// Fields that do not apply are left as they are, not reset, so pass in a default-constructed
// request. The lookup that throws for an unknown table comes before the first write.
void make_table_select_request(table_select_request& request, std::string_view table, const table_info& info,
                               const select_request_plan& plan, bool group_by, std::shared_ptr<void> shared,
                               std::optional<std::vector<std::uint8_t>> condition_bytes) {
    const auto entry = plan.tables.find(std::string(table));
    if (entry == plan.tables.end()) throw std::out_of_range("key not found");
    request.columns = entry->second;
    if (group_by) {
        request.group_by_duration = plan.group_by_duration;
        if (const auto ranges = plan.group_by_ranges.find(std::string(table));
            ranges != plan.group_by_ranges.end())
            request.group_by_ranges = ranges->second;
        if (const auto columns = plan.group_by_columns.find(std::string(table));
            columns != plan.group_by_columns.end())
            request.group_by_columns = columns->second;
    }
    if (plan.condition) request.condition = &*plan.condition;
    request.condition_bytes = std::move(condition_bytes);
    // Code 21 is "no aggregation": the slot then names nothing, whatever the plan's column.
    if (plan.keyed_code != column_request_key::default_kind) {
        request.keyed_code = plan.keyed_code;
        // A column this table lacks keeps the code but leaves the slot at its defaults: code 3
        // then travels with type 255 and index 0.
        if (const auto column = info.columns.find(plan.keyed_column); column != info.columns.end()) {
            request.keyed.type = static_cast<std::uint8_t>(column->second.type);
            request.keyed.index = static_cast<std::uint64_t>(column->second.index);
            request.keyed.symbol_table = column->second.symbol_table;
        }
    }
    request.row_limit = select_row_limit(plan.limit, plan.offset, plan.ordering,
                                         plan.timestamp_selected_first, group_by, plan.rows_reworked);
    request.table = table;
    request.info = info;
    request.time_ranges = plan.time_ranges;
    request.shared = std::move(shared);
}

namespace {

statement_column_item select_item_of(const column_request_details& d) {
    return {d.type, d.value, d.symbol_table};
}

statement_column_item select_item_of(const select_column_slot& s) {
    return {s.type, s.index, s.symbol_table};
}

std::uint64_t packed_pair(const std::array<std::uint32_t, 2>& words) {
    // The widening has to come before the shift, since shifting a 32-bit value by 32 is undefined.
    // The pair {1, 2} becomes 2^32 + 2 = 4294967298.
    return (std::uint64_t{words[0]} << 32) | words[1];
}

}  // namespace

statement_payload table_select_payload(const table_select_request& request) {
    std::vector<const column_request_map::value_type*> order;
    order.reserve(request.columns.size());
    // The pointers refer to the map's own elements and hold because the map is not modified while
    // they are in use.
    for (const auto& slot : request.columns) order.push_back(&slot);
    std::sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
        return std::tie(a->first.column.column, a->first.kind, a->first.column.table) <
               std::tie(b->first.column.column, b->first.kind, b->first.column.table);
    });

    statement_payload p;
    p.head = std::string(request.table);
    p.columns_trailer = static_cast<std::uint64_t>(request.info.shard_size);
    for (const auto* slot : order) {
        const auto& [key, details] = *slot;
        // Each request adds one entry here and one aggregation below, so the two lists match by
        // position. A column asked for under kinds 4 and 21 appears twice, kind 4 first.
        p.columns.push_back({key.column.column, select_item_of(details)});
        statement_aggregation a;
        a.kind = key.kind;
        a.first = key.column.table;
        a.second = key.column.column;
        a.arguments.assign(key.arguments.begin(), key.arguments.end());
        a.numbers[0] = packed_pair(details.first);
        a.numbers[1] = packed_pair(details.second);
        a.column = select_item_of(details);
        p.select.aggregations.push_back(std::move(a));
    }
    for (const auto& r : request.time_ranges) p.ranges.push_back({r.begin, r.end});
    p.condition = request.condition_bytes;
    p.select_number = request.row_limit;
    p.select.byte = request.keyed_code;
    p.select.columns[0] = select_item_of(request.keyed);
    p.select.columns[1] = select_item_of(request.second);
    // Presence of the set decides, not its size: an empty set still gives one group without
    // members. The map iterates by index, so {5, s} and {2, a} go out as 2, then 5.
    if (request.group_by_columns) {
        statement_group group;
        group.name = std::string(request.table);
        for (const auto& [index, name] : *request.group_by_columns) group.members.push_back({index, name});
        p.select.groups = std::vector<statement_group>{std::move(group)};
    }
    p.select.small_numbers[0] = request.group_by_duration.years;
    p.select.small_numbers[1] = request.group_by_duration.months;
    p.select.small_numbers[2] = request.group_by_duration.days;
    p.select.numbers[0] = static_cast<std::uint64_t>(request.group_by_duration.seconds);
    p.select.numbers[1] = static_cast<std::uint64_t>(request.group_by_duration.nanoseconds);
    return p;
}

}  // namespace mvl::query
