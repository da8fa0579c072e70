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
#include <unordered_map>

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

// Records are made on the reading thread and freed on a writer thread: TBB's scalable allocator
// takes such frees without the one lock that the reader's and every writer's malloc would share.
routed_message* new_routed_message();
void free_routed_message(routed_message* m) noexcept;
struct routed_message_free {
    void operator()(routed_message* m) const noexcept { free_routed_message(m); }
};
using routed_message_ptr = std::unique_ptr<routed_message, routed_message_free>;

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
    // Changes each time the map is emptied (only while no writer thread runs), so a table
    // writer kept from an earlier value is known gone.
    std::uint64_t generation() const noexcept { return generation_; }

private:
    tbb::concurrent_hash_map<std::string, std::unique_ptr<table_writer>> map_{100'000};
    std::uint64_t generation_ = 0;
};

// The table writers one writer thread opened, by symbol: a row finds its table without the
// shared map's locks. Only opened ones are kept, so a table refused or failed is asked of the
// map again; all are forgotten once the map is emptied.
class opened_tables {
public:
    struct pair {
        table_writer* orders = nullptr;
        table_writer* trades = nullptr;
    };
    pair& of(const std::string& symbol, std::uint64_t generation);

private:
    std::unordered_map<std::string, pair> tables_;
    std::uint64_t generation_ = 0;
};

// What a writer adds to `rows` and `processed_bytes`, held on its own thread and added to the
// shared counters by publish(): added for every message, the counters' cache line would pass
// between the writers' cores on every row.
struct writer_counts {
    std::uint64_t rows = 0;
    std::uint64_t processed_bytes = 0;
};

struct dispatch_context {
    dispatch_context(const session& s, table_writers& writers, writer_statistics& stats, error_log& errors,
                     std::int64_t shard_size_ms)
        : s(s), writers(writers), stats(stats), errors(errors), shard_size_ms(shard_size_ms) {}
    // Adds the counts held since the last call to the shared counters.
    void publish() noexcept;

    const session& s;
    table_writers& writers;
    writer_statistics& stats;
    error_log& errors;
    std::int64_t shard_size_ms;
    writer_counts held;
    opened_tables opened;
};

void dispatch_message(dispatch_context& c, const routed_message& r);

}  // namespace mvl::itch
