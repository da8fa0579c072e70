#include "query/shaping/sub_select_cells.h"

#include <utility>
#include <variant>

#include "runtime/time/duration_arithmetic.h"

namespace mvl::query {

namespace {

constexpr std::string_view timestamp_column = "$timestamp";

std::optional<std::uint32_t> position_of(const identifier& bound, const std::list<selected_entry>& items) {
    for (const selected_entry& item : items) {
        const auto* id = std::get_if<identifier>(&item.expression);
        if (id != nullptr && id->column == bound.column) return item.position;
    }
    return std::nullopt;
}

// The time point a row's cell holds; nullopt for a cell of another type.
std::optional<timespec> cell_time(std::span<const result_cell> row, std::optional<std::uint32_t> at) {
    if (!at || *at >= row.size()) return timespec::null();
    const result_cell& cell = row[*at];
    if (cell.type == MVL_QUERY_CELL_NULL) return timespec::null();
    if (cell.type != MVL_QUERY_CELL_TIMESTAMP) return std::nullopt;
    return timespec{cell.value.timestamp.tv_sec, cell.value.timestamp.tv_nsec};
}

}  // namespace

sub_select_column resolve_sub_select_column(const sub_select& s, const table_info_records& tables) {
    const table_info* table = find_table_info(tables, s.table);
    if (table == nullptr) return {MVL_E_INTERNAL_LOCAL, -1, std::nullopt};
    if (s.item.column.column == timestamp_column) return {MVL_SUCCESS, 3, std::nullopt};
    const column_info* column = find_column_info(*table, s.item.column.column);
    if (column == nullptr) return {MVL_E_INTERNAL_LOCAL, -1, std::nullopt};
    return {MVL_SUCCESS, column->type, column->symbol_table};
}

sub_select_bounds sub_select_bound_positions(const sub_select& s, const std::list<selected_entry>& items) {
    sub_select_bounds bounds;
    if (const auto* id = std::get_if<identifier>(&s.range.begin)) bounds.begin = position_of(*id, items);
    if (const auto* id = std::get_if<identifier>(&s.range.end)) bounds.end = position_of(*id, items);
    return bounds;
}

std::optional<time::interval> sub_select_range(const sub_select& s, std::span<const result_cell> row,
                                               const sub_select_bounds& bounds) {
    std::optional<timespec> begin = std::holds_alternative<timespec>(s.range.begin)
                                        ? std::get<timespec>(s.range.begin)
                                        : cell_time(row, bounds.begin);
    if (!begin) return std::nullopt;
    std::optional<timespec> end;
    if (const auto* t = std::get_if<timespec>(&s.range.end))
        end = *t;
    else if (const auto* d = std::get_if<time::duration>(&s.range.end))
        end = time::add_duration(*begin, *d);
    else
        end = cell_time(row, bounds.end);
    if (!end) return std::nullopt;
    if (*end < *begin) std::swap(*begin, *end);
    return time::interval{*begin, *end};
}

}  // namespace mvl::query
