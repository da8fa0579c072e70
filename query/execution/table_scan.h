// The client-side aggregation of a SELECT: the received plain columns of a table walked row by
// row, each row's value seeded as a one-value state and merged into its group, the group being
// the row's GROUP BY values and time bucket. Groups are shared by every scan of one statement,
// so rows of several tables that fall into one group merge into one result.
//
// - Scanned: the column requests of every select item, except columns named "$..." and columns
//   of another table than the scanned one; a request is read from the plain column
//   {21, table, column} of the column table and skipped when that is missing. The empty table
//   record stands for every table (a joined table).
// - GROUP BY columns are read under their table, else under "$multitables"; one missing from
//   both adds no value to the key.
// - The scan ends at the first cursor that reaches its column's end: columns of one table with
//   different row counts stop at the shortest.
// - Group key bytes: u32 total size | u8 count | per value a kind byte and its payload (2 int64,
//   3 double, 4 u32 length and bytes, 5 seconds and nanoseconds), host byte order, the layout of
//   the groups the nodes send. A statement without GROUP BY columns has no key bytes. A row's key
//   is built in a scratch buffer and copied into the state's arena only for a new group, so the
//   arena grows with the groups, not with the rows.
// - Bucket: null times without a duration; else range_bucket(row time, ranges, duration): cut
//   from the begin of the statement's range that holds the row, as the nodes cut theirs, the
//   time of the row of the last column cursor deciding. Without GROUP BY over several ranges
//   (`by_range`), the bucket is the range that holds the row, as the nodes fold each range apart;
//   so it is grouped by columns alone over several ranges, as the nodes group each range apart.
// - `scanned`: every aggregated entry a scan was asked for, once, in the order met, with the key
//   it reports, whether or not its column holds a row: a range no row reached still has its row.
// - An entry is filed once, from the request, where its cursors are built: with
//   `merges_tables`, one read without its table from two tables or more that hold the column is
//   "$multitables" in every group (a group only one table's rows reach too); any other keeps
//   its table. Merging goes through accumulate_aggregation(); plain columns (code 21) keep the
//   first row's value. A byte-string point of a string column (result type 5) is kept as a
//   string point.
// The scan reads the columns in place and does not change them; one thread per scan state.
#pragma once

#include <tsl/robin_map.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "client/wire/column_request_key.h"
#include "client/wire/group_key.h"
#include "query/execution/group_accumulator.h"
#include "query/execution/group_key_cells.h"
#include "query/planner/timestamped_column.h"
#include "runtime/memory/buffer_arena.h"
#include "runtime/names/entry_key.h"
#include "runtime/time/calendar.h"

namespace mvl::query {

using scan_column_table =
    tsl::robin_map<column_request_key, std::shared_ptr<timestamped_column>, column_request_key_hash>;

// One select item: its output position and the column requests its expression uses.
struct scan_item {
    std::uint32_t position = 0;
    std::vector<column_request_key> requests;
};

struct group_by_spec {
    time::duration duration;
    // The statement's time ranges, sorted by begin: the buckets are cut from their begins.
    std::span<const time::interval> ranges;
    bool by_range = false;
    // Table name -> its GROUP BY column names, in GROUP BY order.
    std::vector<std::pair<api::entry_key, std::vector<std::string>>> columns;
};

struct scan_group_key {
    mvl::timespec start = mvl::timespec::null();
    mvl::timespec end = mvl::timespec::null();
    group_key bytes = nullptr;
};
struct scan_group_key_hash {
    std::size_t operator()(const scan_group_key& key) const noexcept;
};
struct scan_group_key_equal {
    bool operator()(const scan_group_key& a, const scan_group_key& b) const noexcept {
        return a.start == b.start && a.end == b.end && group_key_equal{}(a.bytes, b.bytes);
    }
};

struct scan_state {
    mvl::buffer_arena arena{mvl::buffer_arena::default_first_block};
    using group_table =
        tsl::robin_map<scan_group_key, group_columns, scan_group_key_hash, scan_group_key_equal>;
    group_table groups;
    std::vector<std::pair<group_column_key, column_request_key>> scanned;
    // The GROUP BY columns selected plainly, whose cells the groups' keys give.
    group_key_cells key_cells;
};

struct scan_context {
    const scan_column_table& columns;
    const std::vector<scan_item>& items;
    const group_by_spec& group_by;
    scan_state& state;
    // The statement merges its tables' columns (several FROM tables, no GROUP BY "$table", no
    // ASOF join): an entry read without its table from two tables or more is "$multitables".
    bool merges_tables = false;
};

void scan_tables(const scan_context& context, const api::entry_key& table);
// The rows of every table folded in time order, whatever table holds them: an order-dependent
// state over several tables is the fold over all their rows. Equal times go in the order given.
void scan_tables(const scan_context& context, std::span<const api::entry_key> tables);

}  // namespace mvl::query
