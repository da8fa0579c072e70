/*
 * Keeps the reports of plain GROUP BY columns and finds the one that gives a group its cell. A
 * report's index is also its bit in a group's mask of met reports, so reports are appended and
 * never moved or removed.
 */
#include "query/execution/group_key_cells.h"

#include <algorithm>

#include "query/execution/column_fills.h"

namespace mvl::query {

std::optional<std::size_t> group_key_cells::find_or_add(const group_column_key& entry_key,
                                                        const column_request_key& key, std::size_t rank,
                                                        std::int8_t type) {
    const auto same = [&](const key_cell_report& r) {
        return r.entry_key == entry_key && r.rank == rank && r.type == type &&
               r.key->column.table == key.column.table;
    };
    if (const auto found = std::find_if(reports_.begin(), reports_.end(), same); found != reports_.end())
        return static_cast<std::size_t>(found - reports_.begin());
    // The search comes first, so a column already reported is still found once all 64 bits are in
    // use.
    if (reports_.size() == most) return std::nullopt;
    // Must run before the push below, or the new report would match itself and its column would
    // never be listed.
    if (std::none_of(reports_.begin(), reports_.end(),
                     [&](const key_cell_report& r) { return r.entry_key == entry_key; }))
        columns_.push_back(reports_.size());
    reports_.push_back({entry_key, intern_request_key(key), rank, type});
    return reports_.size() - 1;
}

std::optional<std::size_t> group_key_cells::first_met(std::size_t column, std::uint64_t met) const noexcept {
    // With column A reported at indexes 0 and 2 and B at 1, a mask of 4 gives 2 for A and nothing
    // for B.
    for (std::size_t i = column; i < reports_.size(); ++i)
        if ((met >> i & 1U) != 0 && reports_[i].entry_key == reports_[column].entry_key) return i;
    return std::nullopt;
}

aggregation_state group_key_cell(group_key group, std::size_t rank, std::int8_t column_type) {
    return key_value_of_type(group_key_value_at(group, rank), column_type);
}

aggregation_state group_key_cells::met_cell(const key_cell_report& report, group_key group) {
    if (group == nullptr) return no_partial_result{};
    return group_key_cell(group, report.rank, report.type);
}

}  // namespace mvl::query
