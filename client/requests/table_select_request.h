// The per-table SELECT request: one record per FROM table and statement run, built from the plan,
// and the fetch message (134) every node answers for the shards it owns.
//
// - select_row_limit(): the one rule for how many rows a node may cut at, on both roads (the
//   joined selection and the per-table requests). The nodes cut by time, so a limit is sent only
//   where time order is the result's order and each fetched row is one result row: no GROUP BY
//   request, no step after the fetch that drops, merges, reorders or folds rows (`reworked`: the
//   execute step says which), and either no ordering or exactly one ordering item, ascending, on
//   the first selected column, which is `$timestamp`. Then it is OFFSET + LIMIT, saturating at
//   2^64 - 1; otherwise, and with LIMIT 0, it is 0 (no limit), and the client's OFFSET and LIMIT
//   decide after its last step.
// - make_table_select_request(): throws std::out_of_range "key not found" when the plan has no
//   column requests for the table. A GROUP BY request copies the duration and the table's ranges;
//   a plain one leaves them zero and empty. The condition points at the plan's statement
//   condition as planned, uncopied (the plan outlives the request); the bytes of the table's part
//   of it, as the condition request's writer wrote them (a layer above this one), are handed in
//   by the caller and travel in the select body's value (none: no condition). The
//   keyed column slot names the plan's keyed column only when its code is not 21; code 21 leaves
//   it empty, GROUP BY or not. The columns a GROUP BY request groups by are the table's entry of
//   the plan's `group_by_columns`, copied (a plain request, or no entry: none). The second
//   column slot stays empty.
// - The 134 body from a request (table_select_payload()), by field of the message:
//     head          the table name (without a NUL)
//     columns       one per column request, in name order then kind: the column name and its
//                   detail item (type byte, value, symbol table name); trailer: the shard size
//     ranges        the statement's time ranges
//     varint64      the row limit
//     select body   value: the condition's bytes, else none; byte: the keyed column's aggregation code;
//     columns[0]: the keyed
//                   column (type, index, symbol table), columns[1]: the second slot; aggregations:
//                   one per column request, in the same order: kind, table name, column name, its
//                   arguments, the two detail pairs each packed as (first << 32 | second), and the
//                   detail item; groups: with GROUP BY columns one group named by the table,
//                   its members (index as eight raw bytes, column name) in index order, else
//                   none (byte 128); small numbers: the GROUP BY duration's years,
//                   months and days; numbers: its seconds and nanoseconds; keys: none.
//   Sorting the requests makes the bytes independent of the hash map's order.
// Plain values; one thread builds a request.
#pragma once

#include <tsl/robin_map.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/wire/column_request_key.h"
#include "client/wire/statement_messages.h"
#include "query/planner/table_info.h"
#include "query/tree/condition.h"
#include "runtime/time/calendar.h"

namespace mvl::query {

// What a column request asks of the nodes beside its key, copied unchanged from the plan.
struct column_request_details {
    std::array<std::uint32_t, 2> first{0, 0};
    std::array<std::uint32_t, 2> second{0, 0};
    std::uint8_t type = 255;
    std::uint64_t value = 0;
    std::optional<std::string> symbol_table;
    friend bool operator==(const column_request_details&, const column_request_details&) = default;
};

using column_request_map =
    tsl::robin_map<column_request_key, column_request_details, column_request_key_hash>;

struct ordering_item {
    std::uint64_t column_index = 0;  // position among the selected columns
    std::uint8_t direction = 0;      // 0 ascending
};

// The columns of one table a GROUP BY names: column index to column name, in index order, one
// per index.
using group_by_column_set = std::map<std::uint64_t, std::string>;

// The plan's fields a per-table request reads.
struct select_request_plan {
    std::unordered_map<std::string, column_request_map> tables;
    std::unordered_map<std::string, std::vector<mvl::time::interval>> group_by_ranges;
    mvl::time::duration group_by_duration;
    std::unordered_map<std::string, group_by_column_set> group_by_columns;
    std::optional<v0::conditional_expression> condition;
    std::uint8_t keyed_code = column_request_key::default_kind;
    std::string keyed_column;
    std::vector<mvl::time::interval> time_ranges;
    std::uint64_t limit = 0;
    std::uint64_t offset = 0;
    std::vector<ordering_item> ordering;
    bool timestamp_selected_first = false;
    // A step after the fetch drops, merges, reorders or folds rows: HAVING, an aggregation or
    // GROUP BY, an ASOF join, PIVOT, RESTRICT TO.
    bool rows_reworked = false;
};

struct select_column_slot {
    std::uint8_t type = 255;
    std::uint64_t index = 0;
    std::optional<std::string> symbol_table;
};

struct table_select_request {
    std::string_view table;
    table_info info;
    std::vector<mvl::time::interval> time_ranges;
    std::uint64_t row_limit = 0;
    const v0::conditional_expression* condition = nullptr;     // the plan's, which outlives the request
    std::optional<std::vector<std::uint8_t>> condition_bytes;  // as written into 134
    std::uint8_t keyed_code = column_request_key::default_kind;
    select_column_slot keyed;
    select_column_slot second;
    column_request_map columns;
    std::shared_ptr<void> shared;
    mvl::time::duration group_by_duration;
    std::vector<mvl::time::interval> group_by_ranges;
    std::optional<group_by_column_set> group_by_columns;  // none: no group map
};

std::uint64_t select_row_limit(std::uint64_t limit, std::uint64_t offset,
                               std::span<const ordering_item> ordering, bool timestamp_selected_first,
                               bool grouped, bool reworked) noexcept;

void make_table_select_request(table_select_request& request, std::string_view table, const table_info& info,
                               const select_request_plan& plan, bool group_by, std::shared_ptr<void> shared,
                               std::optional<std::vector<std::uint8_t>> condition_bytes = std::nullopt);

statement_payload table_select_payload(const table_select_request& request);

}  // namespace mvl::query
