// mvl::client::batch_table: the row-oriented writer. Columns are bound once by (table, column)
// name, rows are added as a timestamp and values for some bound columns, and push() sends them
// all, one message 128 per block.
//
// - init(): names are checked first (empty 0xC2000018, over 1024 characters 0xC2000035, ".."
//   0xC200001D), then the tables' columns are fetched (table_columns.h): a table the fetch lacks
//   is 0xB1000008, a column it lacks 0xB1000039. Nothing changes unless all of it succeeds; a
//   later init binds more columns behind the earlier ones. One table writer per table.
// - start_row() starts the row in every table; setters take the bound column's index: an index
//   out of range is 0xC1000019, a value before the first row or of another kind 0xB1000022.
//   Symbol, blob and string columns are set with set_bytes(); the bytes are the caller's and
//   must stay valid until push() returns.
// - push() (INSERT's road): no bound column is 0xC2000018; no row, 0 with nothing sent. Symbol
//   columns' names become codes (missing names created, the empty name the null code), then the
//   shard sender sends every table. On success the rows are gone and the bindings stay. On
//   failure only the rows a node refused stay, symbol columns with their names, so a second push
//   sends them: no row twice, no symbol column empty. A failure after some rows may have been
//   stored is 0xB200002C (write_counts.h), so the caller knows not to write them again.
// - Pinned state (the C interface's column-by-column road): pin_column() makes the shard holding
//   a time point the current shard of the column's table (select_shard) and hands out the
//   column's offset and value arrays in that shard, resized to the count: kept elements keep
//   their contents, new ones are zero, never stale bytes of a recycled block. The first selection
//   of a shard after a push takes a fresh block, so rows a failed push kept are never
//   overwritten; selecting it again reuses that block. push_pinned() sorts each pinned column by
//   its own offsets and sends as push() does, with the shard sender's status, adding the blocks'
//   outcomes to `counts`; it sends the pinned rows and those a failed push kept, and is
//   0xC2000018 when there are none.
//   Rows and pins are not mixed in one batch table.
// One thread at a time; the handle may be shared.
#pragma once

#include <tsl/robin_map.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/api/handle.h"
#include "client/batch/timeseries_table.h"
#include "client/batch/write_counts.h"

namespace mvl::client {

struct pushed_symbols;

struct batch_column_spec {
    const char* table_name = nullptr;
    const char* column_name = nullptr;
    std::int32_t unused = 0;
};

class batch_table {
public:
    explicit batch_table(api::handle& h) : handle_(&h) {}
    // The writers' blocks go to the pool of spare blocks (timeseries_table.h).
    ~batch_table();
    batch_table(const batch_table&) = delete;
    batch_table& operator=(const batch_table&) = delete;

    mvl_error_t init(std::span<const batch_column_spec> specs);
    mvl_error_t start_row(const mvl::timespec& t);
    mvl_error_t set_double(std::size_t column, double value);
    mvl_error_t set_int64(std::size_t column, std::int64_t value);
    mvl_error_t set_timestamp(std::size_t column, const mvl::timespec& value);
    mvl_error_t set_bytes(std::size_t column, const void* data, std::size_t length);
    // `partial`, when given, gets the counts line of a push that may have stored part of its rows.
    mvl_error_t push(std::string* partial = nullptr);

    // The kind a pin asks for is a block kind (timeseries_table.h). 0xC2000018 for a null output,
    // 0xC1000019 for an index not bound, 0xE3000003 without memory for the shard, 0xB1000022 for
    // a column of another kind (nothing resized).
    mvl_error_t pin_column(std::size_t column, std::size_t count, const mvl::timespec& t, std::uint8_t kind,
                           std::int64_t** offsets, void** values);
    // The shard holding t becomes the current pinned shard of table writer `table`.
    mvl_error_t select_shard(std::size_t table, const mvl::timespec& t);
    mvl_error_t push_pinned(write_counts& counts);
    // `send` through the handle's retry policy, run again while a node refuses: each run sends
    // only rows no node took yet. 0xB200002C when rows may be stored and the push failed or
    // left rows in doubt (`partial`, when given, gets the counts line); the attempt running
    // around it is marked not repeatable when anything may be stored. A run that failed on the
    // connection with rows left in doubt is not run again: no reconnection pass.
    mvl_error_t send_until_taken(std::string_view call, const std::function<mvl_error_t(write_counts&)>& send,
                                 std::string* partial = nullptr);
    bool has_pins() const noexcept;
    api::handle* owner() const noexcept { return handle_; }

    std::uint32_t magic() const noexcept { return magic_.value(); }
    const std::vector<batch_column_info>& bound_columns() const noexcept { return bound_; }
    const std::vector<table_writer>& writers() const noexcept { return writers_; }
    std::uint64_t size_limit() const noexcept { return size_limit_; }

private:
    // push() without the status of a partial write; `counts` gets what the sends left.
    mvl_error_t send_rows(write_counts& counts);
    template <class Value>
    mvl_error_t set(std::size_t column, const Value& value);
    void lay_out(std::vector<batch_column_info> added,
                 const tsl::robin_map<std::string, std::vector<batch_column_info>>& fetched);

    struct pinned_table {
        std::int64_t current_start = 0;
        block_ptr current;
        tsl::robin_map<std::int64_t, block_ptr> shards;
    };

    api::magic_word magic_;
    api::handle* handle_;
    mvl::timespec row_time_;
    std::uint64_t size_limit_ = 0;
    std::vector<batch_column_info> bound_;
    std::vector<table_writer> writers_;
    tsl::robin_map<std::string, std::uint32_t> table_index_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> column_map_;
    std::vector<pinned_table> pinned_;              // one per writer, grown on the first pin
    std::shared_ptr<pushed_symbols> symbol_names_;  // the names earlier pushes mapped to codes
};

}  // namespace mvl::client
