// What a writer thread does with one routed message: the per-symbol tables and their rows.
//
// - Each stock has "{symbol}_orders" (11 columns) and "{symbol}_trades" (8 columns), created on the
//   stock's first directory message (the reading thread marks it `new_symbol`; a repeated locate
//   creates nothing), trades first, each tagged "nasdaq", "order"/"trade", "orders"/"trades" and
//   the symbol. A table that exists already is used as it is, untagged and uncounted; any other
//   creation failure goes to the error log with its text and counts as an error.
// - Every order kind (A F E C X D U) appends one orders row, every trade kind (P Q B) one trades
//   row, at the message's time; a cell the kind does not fill is its column's null. A row cut short
//   by an error is taken back.
// - table_writers: the run's table writers by table name, opened on a table's first row through
//   the session of the writer thread that owns the symbol. An opening the cluster refuses for the
//   table itself (an operation or input status: a missing column, another type) is an error once;
//   the table's later rows are dropped and counted, without asking again. Any other failed opening
//   leaves no entry, so a later row tries again. No row is written through a missing writer.
#pragma once

#include <tbb/concurrent_hash_map.h>

#include <array>
#include <memory>
#include <string>

#include "tools/import/itch_message.h"
#include "tools/import/session.h"
#include "tools/import/statistics.h"
#include "tools/import/table_writer.h"

namespace mvl::itch {

struct routed_message {
    std::string symbol;
    mvl_timespec_t timestamp{};
    message m;
    bool new_symbol = false;  // the first directory message of its locate
};

extern const std::array<column_spec, 11> orders_columns;
extern const std::array<column_spec, 8> trades_columns;

std::string orders_table_name(std::string_view symbol);
std::string trades_table_name(std::string_view symbol);

class table_writers {
public:
    // Null for a table refused before; throws what the opening throws.
    table_writer* find_or_open(const session& s, const std::string& table,
                               std::span<const column_spec> columns, writer_statistics& stats);
    // Pushes every table's pending rows and empties the map; each failure is counted and logged,
    // and the other tables are flushed all the same, until the cluster is lost: the rows left
    // are then dropped and counted, unsent.
    void flush_all(writer_statistics& stats, error_log& errors);
    std::size_t size() const { return map_.size(); }

private:
    tbb::concurrent_hash_map<std::string, std::unique_ptr<table_writer>> map_{100'000};
};

struct dispatch_context {
    const session& s;
    table_writers& writers;
    writer_statistics& stats;
    error_log& errors;
    std::int64_t shard_size_ms;
};

void dispatch_message(dispatch_context& c, const routed_message& r);

}  // namespace mvl::itch
