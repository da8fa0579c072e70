// The hand-back of a symbol column's shard records (signed 64-bit codes, INT64_MIN for null):
// codes turned into the names of the column's symbol table.
//
// - collect_unknown_symbol_codes(): the distinct non-null codes the table's cache does not know
//   yet, resolved in one batch; nothing is sent when every code is known.
// - make_symbol_points_array(): as make_points_array() (no point: count 0, array untouched; a
//   supplied array too small: 0xC100000B with the needed count, nothing copied; else an array
//   tracked as "points range"), then the codes resolved. A null code gives a NULL name of length
//   0; the names live once each in a store tracked under the array as "resolved symbol names",
//   also for a caller's array (releasing it frees the names only). A code that stays without a
//   name is 0xB1000008 (the resolution logged it): no point is handed out with a wrong name. A
//   tracked array stays tracked on failure.
// - append_symbol_points(): every point onto a column of byte buffers: the code's name; a null
//   code is a null buffer; a code the table lacks is written in signed decimal. One buffer per
//   distinct name, shared by its rows.
// Calling thread; the symbol table's cache may be shared with other threads.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/requests/range_reads.h"
#include "client/requests/symbol_cache.h"
#include "query/planner/timestamped_column.h"

namespace mvl::client {

struct symbol_point {
    mvl::timespec timestamp;
    const char* name = nullptr;
    std::size_t name_length = 0;
};

// Node-based: the points keep the addresses of its names.
using resolved_symbol_names = std::unordered_set<std::string>;

using symbol_records = shard_records<protocol::int64_column_chunk>;

mvl_error_t collect_unknown_symbol_codes(symbol_table_ref& table, const symbol_records& records);

mvl_error_t make_symbol_points_array(api::handle& h, std::string_view symbol_table,
                                     const symbol_records& records, symbol_point*& points,
                                     std::size_t& count);

void append_symbol_points(const symbol_table_ref& table, const symbol_records& records,
                          query::timestamped_column& column);

}  // namespace mvl::client
