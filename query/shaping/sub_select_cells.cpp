/*
 * Fills sub-select cells in a result whose outer rows are already built. For each sub-select item,
 * its column is resolved, its bounds are matched to output positions, and every row's cells at
 * those positions give a time range. The ranges go out as one batch, and the answers come back by
 * index, so a side list maps each request to its row. Bound cells must therefore hold their values
 * before run_sub_selects is called.
 */
#include "query/shaping/sub_select_cells.h"

#include <fmt/format.h>

#include <utility>
#include <variant>

#include "query/planner/timestamped_column.h"
#include "query/shaping/row_assembly.h"
#include "runtime/time/duration_arithmetic.h"

namespace mvl::query {

namespace {

constexpr std::string_view timestamp_column = "$timestamp";

// The first match ends the search, even when that item has no position, in which case the result
// is nullopt. Only an item that is itself an identifier matches, not one nested inside a larger
// expression.
std::optional<std::uint32_t> position_of(const identifier& bound, const std::list<selected_entry>& items) {
    for (const selected_entry& item : items) {
        const auto* id = std::get_if<identifier>(&item.expression);
        if (id != nullptr && id->column == bound.column) return item.position;
    }
    return std::nullopt;
}

// The time point a row's cell holds; nullopt for a cell of another type.
std::optional<timespec> cell_time(std::span<const result_cell> row, std::optional<std::uint32_t> at) {
    // Null time and nullopt differ for the caller: a null time still forms a range, while nullopt
    // refuses the row. A missing position or one past the row's end counts as null.
    if (!at || *at >= row.size()) return timespec::null();
    const result_cell& cell = row[*at];
    if (cell.type == MVL_QUERY_CELL_NULL) return timespec::null();
    if (cell.type != MVL_QUERY_CELL_TIMESTAMP) return std::nullopt;
    return timespec{cell.value.timestamp.tv_sec, cell.value.timestamp.tv_nsec};
}

}  // namespace

// The table is looked up first, so an unknown table fails even for "$timestamp". On failure the
// type stays -1, so check the status before using it.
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

// The begin is settled first because a duration end is added to it. Either end being nullopt
// refuses the whole range.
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
    // Constants 200 s and 100 s give the interval 100 s to 200 s. The swap comes after the
    // duration is added, so the duration counts from the begin as written.
    if (*end < *begin) std::swap(*begin, *end);
    return time::interval{*begin, *end};
}

namespace {

using sub_select_node = variant::recursive_wrapper<sub_select>;

mvl_error_t fill_sub_select(query_result& result, const sub_select& s, std::uint32_t position,
                            const std::list<selected_entry>& items, const table_info_records& tables,
                            const table_value_request& request, std::vector<std::string>& messages) {
    const sub_select_column column = resolve_sub_select_column(s, tables);
    if (column.status != MVL_SUCCESS) return column.status;
    // Placed after the column check, so an unknown column is reported even when there are no rows.
    if (result.rows.empty()) return MVL_SUCCESS;
    const sub_select_bounds bounds = sub_select_bound_positions(s, items);
    const auto code = static_cast<aggregation_type>(s.item.kind);
    std::vector<client::range_aggregation> asked;
    // Grows in step with `asked`. With three rows and row 1 refused, it holds {0, 2}, so the
    // second answer goes to row 2.
    std::vector<std::size_t> rows;  // the row each request is for
    asked.reserve(result.rows.size());
    rows.reserve(result.rows.size());
    std::size_t refused = 0;
    for (std::size_t r = 0; r < result.rows.size(); ++r) {
        const std::optional<time::interval> range = sub_select_range(s, result.rows[r], bounds);
        if (!range) {
            ++refused;
            continue;
        }
        asked.push_back({*range, code});
        rows.push_back(r);
    }
    // Reported before the early return below, so the message appears even when every row was
    // refused.
    if (refused != 0)
        messages.push_back(fmt::format("{} rows of the sub-select on '{}' have a bound that is no time point",
                                       refused, s.table));
    if (asked.empty()) return MVL_SUCCESS;
    const client::aggregate_outcome out =
        request(s.table, s.item.column.column, static_cast<std::uint8_t>(column.type), asked);
    if (out.status != MVL_SUCCESS) return out.status;
    // Answers are matched by index, so a short reply can't be assigned to rows reliably.
    if (out.states.size() < asked.size()) return MVL_E_INVALID_REPLY;
    std::vector<result_cell> cells;
    cells.reserve(asked.size());
    for (const aggregation_state& state : out.states) {
        result_cell cell = to_result_cell(state, code);
        if (cell.type == MVL_QUERY_CELL_BLOB && column.type == 4) cell.type = MVL_QUERY_CELL_STRING;
        // `out` is destroyed on return while the cell stays in the result, so its bytes must come
        // from the result's pool. Both types are tested because the line above may have turned a
        // blob into a string.
        if (cell.type == MVL_QUERY_CELL_BLOB || cell.type == MVL_QUERY_CELL_STRING)
            cell.value.bytes.data = result.pool.intern(cell.value.bytes.data, cell.value.bytes.length);
        cells.push_back(cell);
        // Surplus states are ignored; without this stop, `rows[i]` below would run past its end.
        if (cells.size() == asked.size()) break;
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // The row is a view, so assigning through it changes the result itself.
        const result_rows::row row = result.rows[rows[i]];
        if (position < row.size()) row[position] = cells[i];
    }
    return MVL_SUCCESS;
}

}  // namespace

// Items run in list order and the first failure stops the loop; items filled before it keep their
// cells.
mvl_error_t run_sub_selects(query_result& result, const std::list<selected_entry>& items,
                            const table_info_records& tables, const table_value_request& request,
                            std::vector<std::string>& messages) {
    for (const selected_entry& item : items) {
        if (classify_expression(item.expression) != item_class::sub_select) continue;
        const auto* s = std::get_if<sub_select_node>(&item.expression);
        // An item without an output position has no cell to fill, so it is an internal error.
        if (s == nullptr || !item.position) return MVL_E_INTERNAL_LOCAL;
        if (const mvl_error_t status =
                fill_sub_select(result, **s, *item.position, items, tables, request, messages);
            status != MVL_SUCCESS)
            return status;
    }
    return MVL_SUCCESS;
}

}  // namespace mvl::query
