// The cells of GROUP BY columns selected plainly, over several tables: a cell is the group key's
// value, so a group only records which tables' reports met it and the cell is made when the
// group's row is built. Held as an entry, each such column cost every group a full state and
// its key (a million groups over two key columns: about 300 MB).
// - find_or_add(): the index of a column as one table's buckets carry it (the key's rank and the
//   column's type may differ from table to table), added on its first report; none past the
//   64 a group can record, which the caller then keeps as an ordinary entry.
// - cell(): a group's cell of a column, from the first report (in the order the reports were
//   first seen) that met the group; none when no report did.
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

struct key_cell_report {
    group_column_key entry_key;
    shared_request_key key;
    std::size_t rank = 0;
    std::int8_t type = -1;
};

class group_key_cells {
public:
    static constexpr std::size_t most = 64;

    std::optional<std::size_t> find_or_add(std::uint32_t position, const column_request_key& key,
                                           std::size_t rank, std::int8_t type);

    // The distinct columns, each once, under the first report of it.
    std::vector<const key_cell_report*> columns() const;
    std::optional<aggregation_state> cell(const key_cell_report& column, group_key group,
                                          std::uint64_t met) const;

private:
    std::vector<key_cell_report> reports_;
};

}  // namespace mvl::query
