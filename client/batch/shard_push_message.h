// One shard push message: the rows of one table that fall into one shard, column by column, with
// what the node needs to place them, and the part that depends on the push mode.
//
// - The message views the caller's arrays and the push plan, so it must not outlive them.
// - Column block kinds: 0 int64 (int64 and symbol codes), 1 double, 2 byte ranges (blob and
//   string), 3 timestamps. The kind follows the schema's column type.
// - Mode part: 0 {fast flag, options} (transactional, fast, and truncate shards without
//   pieces), 1 {truncate pieces} (truncate shards with pieces), 2 {options} (asynchronous).
// - A symbol column takes its codes from the cursor of its column index; a column without a
//   cursor, or with fewer codes left than the shard's rows, fails the message with 0xE3000002
//   (its rows would otherwise be written without values).
// Single-threaded; the cursors belong to one push.
#pragma once

#include <tsl/robin_map.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client/api.h"
#include "client/batch/push_plan.h"
#include "client/batch/strided_rows.h"
#include "runtime/names/entry_key.h"

namespace mvl::client {

// The push modes of mvl_exp_batch_push.
enum class batch_push_mode : std::uint32_t { transactional = 0, truncate = 1, fast = 2, async = 3 };

struct symbol_code_cursor {
    const std::int64_t* next = nullptr;
    const std::int64_t* end = nullptr;
};
// By the column's schema index.
using symbol_code_cursors = tsl::robin_map<std::int64_t, symbol_code_cursor>;
// The code lists the push is given: (column index, one code per row of its table, in row order).
using symbol_code_lists = std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>>;

symbol_code_cursors make_symbol_code_cursors(const symbol_code_lists& lists);

// Fixed-width values may be one member of the caller's row records; byte ranges are dense.
using column_values_view = std::variant<strided_span<std::int64_t>, strided_span<double>,
                                        std::span<const mvl_string_t>, strided_span<mvl_timespec_t>>;

struct column_block {
    column_values_view values;
    std::uint8_t kind() const noexcept { return static_cast<std::uint8_t>(values.index()); }
    std::size_t count() const noexcept {
        return std::visit([](const auto& v) { return v.size(); }, values);
    }
};

struct fast_options {
    bool fast = false;
    std::uint8_t options = 0;
};
struct truncate_pieces {
    std::span<const time::interval> pieces;
};
struct async_options {
    std::uint8_t options = 0;
};
using mode_part = std::variant<fast_options, truncate_pieces, async_options>;

struct shard_push_message {
    std::string_view table_name;  // the caller's bytes, a trailing NUL kept
    api::entry_key bucket;        // "..ts.{table}.bkt.{start}" (the table without a trailing NUL)
    std::int64_t shard_size_ms = 0;
    std::int64_t shard_start_ms = 0;
    std::span<const std::string_view> column_names;
    std::span<const std::int64_t> column_indexes;
    std::span<const std::int64_t> row_offsets;
    // When row_offsets is empty: the rows' times, whose offsets from the shard's start are
    // written as the message is written (no array of them is made first).
    struct row_times {
        strided_span<mvl_timespec_t> times;
        std::int64_t start_ms = 0;
    } offsets_from;
    std::vector<column_block> blocks;
    std::vector<std::int64_t> where_duplicate;
    mode_part mode;

    std::size_t row_count() const noexcept {
        return row_offsets.empty() ? offsets_from.times.size() : row_offsets.size();
    }
};

// What one shard record of a table needs besides the message's own fields.
struct shard_message_source {
    const mvl_exp_batch_push_table* table = nullptr;
    const mvl_exp_batch_push_table_schema* schema = nullptr;
    const table_plan* plan = nullptr;
    std::span<const std::int64_t> row_offsets;  // the record's offsets, or none (offsets_from then)
    std::size_t first_row = 0;                  // the record's first row within its table
    std::span<const std::int64_t> where_duplicate;
    std::size_t row_stride = 0;  // bytes from a row's values to the next's; 0: dense columns
};

struct built_shard_message {
    shard_push_message message;
    mvl_error_t status = MVL_SUCCESS;
};

// Builds the message of one record; the range position advances by the pieces the message
// takes (truncate mode), the symbol cursors by the rows it takes.
built_shard_message make_shard_push_message(const shard_message_source& source, const shard_slot& slot,
                                            batch_push_mode mode, symbol_code_cursors& cursors,
                                            std::span<const time::interval> ranges,
                                            std::size_t& range_position);

}  // namespace mvl::client
