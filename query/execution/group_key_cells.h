// The cells of GROUP BY columns selected plainly, over several tables: a cell is the group key's
// value, so a group only records which tables' reports met it and the cell is made when the
// group's row is built. Held as an entry, each such column cost every group a full state and
// its key (a million groups over two key columns: about 300 MB).
// - find_or_add(): the index of a column as one table's groups carry it (the key's rank and the
//   column's type may differ from table to table), added on its first report; none past the
//   64 a group can record, which the caller then keeps as an ordinary entry.
// - for_each_cell(): a group's cells, one per column, each from the first report (in the order
//   reports were first seen) that met the group. `met_ones` visits the columns some report met;
//   otherwise the others, with the empty state. The rows are built with the met ones before the
//   group's entries and the rest after, so that an entry of the same column the group holds
//   empty (an entry another road filed) gives way to the key and never the other way round
//   (for_each_group_entry() in scan_results.h builds them so).
// - group_key_cell(): a GROUP BY column's value in a group, the key's value at its rank, a text
//   for a STRING or SYMBOL column.
// One thread fills and reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "client/wire/aggregation_state.h"
#include "client/wire/column_request_key.h"
#include "client/wire/group_key.h"
#include "query/execution/group_accumulator.h"

namespace mvl::query {

aggregation_state group_key_cell(group_key group, std::size_t rank, std::int8_t column_type);

struct key_cell_report {
    group_column_key entry_key;
    shared_request_key key;
    std::size_t rank = 0;
    std::int8_t type = -1;  // the column's schema type: a STRING or SYMBOL key gives texts
};

class group_key_cells {
public:
    static constexpr std::size_t most = 64;

    std::optional<std::size_t> find_or_add(const group_column_key& entry_key, const column_request_key& key,
                                           std::size_t rank, std::int8_t type);

    template <class Visit>
    void for_each_cell(group_key group, std::uint64_t met, bool met_ones, Visit visit) const {
        for (const std::size_t first : columns_) {
            const std::optional<std::size_t> report = first_met(first, met);
            if (report.has_value() != met_ones) continue;
            const key_cell_report& r = reports_[report.value_or(first)];
            visit(r.entry_key, group_column_entry{r.key, report ? met_cell(r, group) : aggregation_state{}});
        }
    }

private:
    std::optional<std::size_t> first_met(std::size_t column, std::uint64_t met) const noexcept;
    static aggregation_state met_cell(const key_cell_report& report, group_key group);

    std::vector<key_cell_report> reports_;
    std::vector<std::size_t> columns_;  // the first report of each column
};

}  // namespace mvl::query
