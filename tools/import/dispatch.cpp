/*
 * Turns one routed message into table work: a directory message may create the symbol's two
 * tables, and order and trade messages become one row each. dispatch_message() picks the branch by
 * message kind, write_row() finds the table's writer, and the cell helpers append values in column
 * order. A writer is looked up first in the context's own opened_tables, then in the shared
 * table_writers map, which opens it on first use. Row and byte counts gather in the context and
 * reach the shared statistics only through publish(). Emptying the map in flush_all() changes its
 * generation, which makes a context forget the writer pointers it kept.
 */
#include "tools/import/dispatch.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <new>

#include "runtime/memory/heap_block.h"
#include "runtime/util/hash_map_walk.h"

namespace mvl::itch {

// Cells are appended by position, not by name: header_cells() fills the first two columns,
// order_cells() the next eight, and the attribution comes last. Moving or inserting a column here
// means changing those helpers in step.
const std::array<column_spec, 11> orders_columns = {{{"type", MVL_TS_COLUMN_INT64},
                                                     {"tracking_number", MVL_TS_COLUMN_INT64},
                                                     {"reference", MVL_TS_COLUMN_INT64},
                                                     {"original_reference", MVL_TS_COLUMN_INT64},
                                                     {"new_reference", MVL_TS_COLUMN_INT64},
                                                     {"is_buy", MVL_TS_COLUMN_INT64},
                                                     {"shares", MVL_TS_COLUMN_INT64},
                                                     {"match_number", MVL_TS_COLUMN_INT64},
                                                     {"price", MVL_TS_COLUMN_DOUBLE},
                                                     {"printable", MVL_TS_COLUMN_INT64},
                                                     {"attribution", MVL_TS_COLUMN_STRING}}};

// The price stands before the match number here, the reverse of the orders table, and
// trade_cells() follows this order.
const std::array<column_spec, 8> trades_columns = {{{"type", MVL_TS_COLUMN_INT64},
                                                    {"tracking_number", MVL_TS_COLUMN_INT64},
                                                    {"order_reference", MVL_TS_COLUMN_INT64},
                                                    {"buy_sell", MVL_TS_COLUMN_INT64},
                                                    {"shares", MVL_TS_COLUMN_INT64},
                                                    {"price", MVL_TS_COLUMN_DOUBLE},
                                                    {"match_number", MVL_TS_COLUMN_INT64},
                                                    {"cross_type", MVL_TS_COLUMN_INT64}}};

// The record is built in place in a raw block, so it has to go back through free_routed_message();
// a plain delete would hand the block to the wrong allocator.
routed_message* new_routed_message() {
    void* bytes = heap_block::allocate(sizeof(routed_message));
    if (bytes == nullptr) throw std::bad_alloc();
    return new (bytes) routed_message();
}

void free_routed_message(routed_message* m) noexcept {
    if (m == nullptr) return;
    // The block's release runs no destructor, so the symbol string and the message are destroyed
    // by hand first.
    m->~routed_message();
    heap_block::release(m);
}

void dispatch_context::publish() noexcept {
    // Zero counts skip the atomic add, so an idle publish leaves the shared counters' cache line
    // alone. Resetting `held` afterwards is what keeps a second call from adding the same rows
    // again.
    if (held.rows != 0) stats.rows.fetch_add(held.rows);
    if (held.processed_bytes != 0) stats.processed_bytes.fetch_add(held.processed_bytes);
    held = {};
}

std::string orders_table_name(std::string_view symbol) {
    return std::string(symbol) + "_orders";
}

std::string trades_table_name(std::string_view symbol) {
    return std::string(symbol) + "_trades";
}

namespace {

// The cluster's answer about the table itself (a missing column, another type): asking again for
// every row would only get the same answer. A connection or system failure may pass.
bool refuses_the_table(mvl_error_t status) noexcept {
    // A missing table or column counts as such a refusal, while a refused connection does not.
    const std::uint32_t origin = MVL_ORIGIN(status);
    return origin == MVL_ORIGIN_OPERATION || origin == MVL_ORIGIN_INPUT;
}

}  // namespace

// An entry has three states: absent (never asked, or a failure that may pass), present without a
// writer (refused), and present with one. The accessor keeps the entry locked for writing during
// the opening, so two threads asking for the same table cannot both open it.
table_writer* table_writers::find_or_open(const session& s, const std::string& table,
                                          std::span<const column_spec> columns, writer_statistics& stats) {
    decltype(map_)::accessor entry;
    // insert() returns false when the name was there already; an empty pointer then means an
    // earlier refusal, not a fresh entry.
    if (!map_.insert(entry, table) && !entry->second) return nullptr;  // refused before
    if (!entry->second) {
        try {
            entry->second = std::make_unique<table_writer>(s, table, columns, stats);
        } catch (const api_error& e) {
            // Kept without a writer: the table is refused once, its later rows dropped.
            if (!refuses_the_table(e.status())) map_.erase(entry);
            throw;
        } catch (...) {
            // A failure of another type, such as running out of memory, says nothing about the
            // table. An empty entry left behind would read as a refusal and drop its later rows.
            map_.erase(entry);
            throw;
        }
    }
    // The pointer outlives the accessor's lock because the map's entry owns the writer on the
    // heap; it stays good until flush_all() clears the map.
    return entry->second.get();
}

void table_writers::flush_all(writer_statistics& stats, error_log& errors) {
    for (auto& [name, writer] : rehashed_for_walk(map_)) {
        if (!writer) continue;
        // Asked again before each table, since the loss may show only while an earlier table of
        // this same walk is flushed.
        if (cluster_lost(stats)) {
            writer->give_up();
            continue;
        }
        try {
            writer->flush();
        } catch (const std::exception& e) {
            stats.errors.fetch_add(1);
            errors.push(e.what());
        }
    }
    // Destroys the writers, so pointers kept in an opened_tables dangle from here until the new
    // generation makes of() drop them. The generation is a plain integer, one more reason why no
    // writer thread may run meanwhile.
    map_.clear();
    map_.rehash(100'000);
    ++generation_;
}

opened_tables::pair& opened_tables::of(const std::string& symbol, std::uint64_t generation) {
    // The check comes before the lookup so that a pointer from an emptied map is never returned.
    // With 0 kept here and 1 in the map after a flush, the next row clears the pairs and starts
    // with null ones.
    if (generation != generation_) {
        tables_.clear();
        generation_ = generation;
    }
    return tables_[symbol];
}

namespace {

constexpr std::int64_t null_int = std::numeric_limits<std::int64_t>::min();
constexpr double null_double = std::numeric_limits<double>::quiet_NaN();

void create_table(dispatch_context& c, const std::string& name, std::span<const column_spec> columns,
                  const std::array<const char*, 4>& tags) {
    // The C calls take the name up to its first NUL byte: another table would be made.
    if (name.find('\0') != std::string::npos) {
        // For the symbol "ab\0c" both tables would otherwise be asked for as "ab". The check runs
        // once per table, so such a symbol logs two errors.
        c.stats.errors.fetch_add(1);
        c.errors.push(
            fmt::format("The table name {} holds a NUL byte: the table is not created, its rows are "
                        "not written",
                        printable_name(name)));
        return;
    }
    // Sized for the wider orders table; a longer column list would overrun it. For trades only the
    // first eight elements are filled, and the size passed along keeps the rest out of the call.
    std::array<mvl_ts_column_t, 11> plain{};
    for (std::size_t i = 0; i < columns.size(); ++i) plain[i] = {columns[i].name, columns[i].type};
    const mvl_error_t status =
        c.s.calls().ts_create(c.s.handle(), name.c_str(), c.shard_size_ms, plain.data(), columns.size());
    // Tested ahead of the general failure and before the tagging, so a table from an earlier run
    // keeps its tags and is neither an error nor a new table.
    if (status == MVL_E_ALIAS_ALREADY_EXISTS) return;
    if (status != MVL_SUCCESS) {
        c.stats.errors.fetch_add(1);
        c.errors.push(api_error(status, fmt::format("While creating table {}", printable_name(name))).what());
        return;
    }
    check(c.s.calls().attach_tags(c.s.handle(), name.c_str(), tags.data(), tags.size()),
          "while tagging table");
    c.stats.tables.fetch_add(1);
}

void create_symbol_tables(dispatch_context& c, const routed_message& r) {
    // A logged failure on the trades table returns normally from create_table(), so the orders
    // table is still tried.
    if (!r.new_symbol) return;
    create_table(c, trades_table_name(r.symbol), trades_columns,
                 {"nasdaq", "trade", "trades", r.symbol.c_str()});
    create_table(c, orders_table_name(r.symbol), orders_columns,
                 {"nasdaq", "order", "orders", r.symbol.c_str()});
}

// One row of the table: `fill` appends the kind's cells in column order.
template <class Fill>
void write_row(dispatch_context& c, const routed_message& r, bool orders, Fill&& fill) {
    opened_tables::pair& known = c.opened.of(r.symbol, c.writers.generation());
    // A reference to the kept slot itself, so the assignment below stores the writer for the next
    // row. A refusal or an exception leaves the slot null, and the next row asks the map again.
    table_writer*& kept = orders ? known.orders : known.trades;
    if (kept == nullptr)
        kept = orders ? c.writers.find_or_open(c.s, orders_table_name(r.symbol), orders_columns, c.stats)
                      : c.writers.find_or_open(c.s, trades_table_name(r.symbol), trades_columns, c.stats);
    table_writer* const opened = kept;
    if (opened == nullptr) {
        c.stats.dropped_rows.fetch_add(1);
        return;
    }
    table_writer& w = *opened;
    w.start_row(r.timestamp);
    // Made after start_row(), so there is a row to take back if `fill` throws; finish() is reached
    // only when all its cells went in.
    row_guard guard(w);
    fill(w);
    // Counted once whole: a row taken back is no row.
    ++c.held.rows;
    guard.finish();
}

std::string_view attribution_of(const std::array<char, 4>& a) {
    // Cuts at the first space: "AB  " gives "AB", four letters stay whole because substr() accepts
    // npos, and four spaces give an empty text. The view points into the message, which must
    // outlive it.
    const std::string_view text(a.data(), a.size());
    return text.substr(0, text.find(' '));
}

// The orders columns after "type" and "tracking_number".
void order_cells(table_writer& w, std::int64_t reference, std::int64_t original, std::int64_t fresh,
                 std::int64_t is_buy, std::int64_t shares, std::int64_t match, double price,
                 std::int64_t printable) {
    w.append_int64(reference);
    w.append_int64(original);
    w.append_int64(fresh);
    w.append_int64(is_buy);
    w.append_int64(shares);
    w.append_int64(match);
    w.append_double(price);
    w.append_int64(printable);
}

// Integers and doubles convert to one another silently, so arguments swapped by mistake at a call
// would still compile. Price and match number change places compared with order_cells().
void trade_cells(table_writer& w, std::int64_t reference, std::int64_t buy_sell, std::int64_t shares,
                 double price, std::int64_t match, std::int64_t cross_type) {
    w.append_int64(reference);
    w.append_int64(buy_sell);
    w.append_int64(shares);
    w.append_double(price);
    w.append_int64(match);
    w.append_int64(cross_type);
}

template <class Kind>
void header_cells(table_writer& w, const Kind& k) {
    // The kind's letter is stored as its number, so an add order's 'A' becomes 65.
    w.append_int64(Kind::code);
    w.append_uint16(k.tracking_number);
}

// Keeps all 64 bits where the column is signed: 2^64 - 1 is stored as -1, and casting back gives
// the original number.
std::int64_t bits(std::uint64_t v) {
    return static_cast<std::int64_t>(v);
}

}  // namespace

void dispatch_message(dispatch_context& c, const routed_message& r) {
    std::visit(
        [&]<class Kind>(const Kind& k) {
            // Counted ahead of the branches, so a message's bytes count even if its row is dropped
            // or its writing throws.
            if constexpr (std::is_base_of_v<header, Kind>) c.held.processed_bytes += Kind::size;
            if constexpr (std::is_same_v<Kind, stock_directory>) {
                create_symbol_tables(c, r);
            } else if constexpr (std::is_same_v<Kind, add_order> ||
                                 std::is_same_v<Kind, add_order_with_attribution>) {
                write_row(c, r, true, [&](table_writer& w) {
                    header_cells(w, k);
                    order_cells(w, bits(k.order_reference_number), null_int, null_int,
                                k.buy_sell_indicator == 'B', k.shares, null_int, k.price, null_int);
                    if constexpr (std::is_same_v<Kind, add_order_with_attribution>) {
                        const std::string_view a = attribution_of(k.attribution);
                        // The eleventh cell; the other order kinds stop earlier and leave this
                        // column to its null.
                        w.append_string(a.data(), a.size());
                    }
                });
            } else if constexpr (std::is_same_v<Kind, order_executed>) {
                write_row(c, r, true, [&](table_writer& w) {
                    header_cells(w, k);
                    order_cells(w, bits(k.order_reference_number), null_int, null_int, null_int,
                                k.executed_shares, bits(k.match_number), null_double, null_int);
                });
            } else if constexpr (std::is_same_v<Kind, order_executed_with_price>) {
                write_row(c, r, true, [&](table_writer& w) {
                    header_cells(w, k);
                    // Printable becomes 1 for 'Y' and 0 for any other letter; kinds without the
                    // flag store null, which keeps "no" and "not stated" apart.
                    order_cells(w, bits(k.order_reference_number), null_int, null_int, null_int,
                                k.executed_shares, bits(k.match_number), k.execution_price,
                                k.printable == 'Y');
                });
            } else if constexpr (std::is_same_v<Kind, order_cancel>) {
                write_row(c, r, true, [&](table_writer& w) {
                    header_cells(w, k);
                    order_cells(w, bits(k.order_reference_number), null_int, null_int, null_int,
                                k.cancelled_shares, null_int, null_double, null_int);
                });
            } else if constexpr (std::is_same_v<Kind, order_delete>) {
                write_row(c, r, true, [&](table_writer& w) {
                    header_cells(w, k);
                    // Stops after the third cell, and the columns behind it are left to their
                    // nulls.
                    w.append_int64(bits(k.order_reference_number));
                });
            } else if constexpr (std::is_same_v<Kind, order_replace>) {
                write_row(c, r, true, [&](table_writer& w) {
                    header_cells(w, k);
                    // A replacement fills the original and new references and leaves the plain one
                    // null, so a search by `reference` alone does not find it.
                    order_cells(w, null_int, bits(k.original_order_reference_number),
                                bits(k.new_order_reference_number), null_int, k.shares, null_int, k.price,
                                null_int);
                });
            } else if constexpr (std::is_same_v<Kind, trade_non_cross>) {
                write_row(c, r, false, [&](table_writer& w) {
                    header_cells(w, k);
                    // Buy is 0 and anything else 1, matching the buy_sell reference blobs. The
                    // orders table's is_buy runs the other way, with 1 for a buy.
                    trade_cells(w, bits(k.order_reference_number), k.buy_sell_indicator == 'B' ? 0 : 1,
                                k.shares, k.price, bits(k.match_number), null_int);
                });
            } else if constexpr (std::is_same_v<Kind, trade_cross>) {
                write_row(c, r, false, [&](table_writer& w) {
                    header_cells(w, k);
                    // The cast to signed char gives the same number whether plain char is signed
                    // or not on the platform.
                    trade_cells(w, null_int, null_int, bits(k.shares), k.cross_price, bits(k.match_number),
                                static_cast<signed char>(k.cross_type));
                });
            } else if constexpr (std::is_same_v<Kind, broken_trade>) {
                write_row(c, r, false, [&](table_writer& w) {
                    header_cells(w, k);
                    trade_cells(w, null_int, null_int, null_int, null_double, bits(k.match_number), null_int);
                });
            }
        },
        r.m);
}

}  // namespace mvl::itch
