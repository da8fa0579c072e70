#include "query/execution/group_key_cells.h"

#include <algorithm>

#include "query/execution/column_fills.h"

namespace mvl::query {

std::optional<std::size_t> group_key_cells::find_or_add(std::uint32_t position, const column_request_key& key,
                                                        std::size_t rank, std::int8_t type) {
    const auto same = [&](const key_cell_report& r) {
        return r.entry_key.position == position && r.entry_key.kind == key.kind && r.rank == rank &&
               r.type == type && r.key->column.table == key.column.table &&
               r.entry_key.column == key.column.column;
    };
    if (const auto found = std::find_if(reports_.begin(), reports_.end(), same); found != reports_.end())
        return static_cast<std::size_t>(found - reports_.begin());
    if (reports_.size() == most) return std::nullopt;
    reports_.push_back({group_column_key_of(position, key), intern_request_key(key), rank, type});
    return reports_.size() - 1;
}

std::vector<const key_cell_report*> group_key_cells::columns() const {
    std::vector<const key_cell_report*> out;
    for (const key_cell_report& r : reports_)
        if (std::none_of(out.begin(), out.end(),
                         [&](const key_cell_report* o) { return o->entry_key == r.entry_key; }))
            out.push_back(&r);
    return out;
}

std::optional<aggregation_state> group_key_cells::cell(const key_cell_report& column, group_key group,
                                                       std::uint64_t met) const {
    for (std::size_t i = 0; i < reports_.size(); ++i)
        if ((met >> i & 1U) != 0 && reports_[i].entry_key == column.entry_key)
            return key_value_of_type(group_key_value_at(group, reports_[i].rank), reports_[i].type);
    return std::nullopt;
}

}  // namespace mvl::query
