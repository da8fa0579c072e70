// Shard blocks of a batch table: each table writer files every row into the shard its timestamp
// falls in and, within a shard, into blocks of bounded estimated size.
//
// - A block (timeseries_table, always held by shared pointer) holds one column per column of the
//   table, each with its row offsets (ns from the shard start) and its values side by side.
//   Column kinds: 0 double, 1 int64, 2 timestamp, 3 byte range (the caller's bytes, not copied);
//   nulls are the quiet NaN, INT64_MIN, {INT64_MIN, INT64_MIN} and the null range.
// - Shard position: mvl::query::shard_key, truncating toward zero.
// - Row start completes the previous row: every column set less often than the most-set one is
//   padded with nulls at the missing offsets, so all columns of a block hold the same offsets.
//   Padding appends the missing offsets (all columns agree up to there), which keeps a row start
//   proportional to the row, not to the block.
// - Block size estimate: 132 + table name length + per column (56 + name length + 16 per double or
//   int64, 24 per timestamp, 8 per byte range plus its length). A block is reused while its
//   estimate is below the limit; a running estimate above the limit starts a new block.
// - A new block reserves room for as many rows as the block last left for a later shard (or
//   left full) held: rows in time order fill blocks alike.
// - Blocks go to the free list when pruned (empty) or reset (after a push) and are reused with
//   their vectors' capacity. A writer that is done gives its blocks back (give_back_blocks) to a
//   process-wide pool of spare blocks, at most 256 MiB of capacity, from which any writer takes
//   its new blocks before it allocates any: pushes of batch tables made one after another fill
//   pages already mapped.
// A writer is used by one thread at a time.
#pragma once

#include <tsl/robin_map.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "client/api.h"
#include "runtime/time/time_point.h"

namespace mvl::client {

struct batch_column_info {
    std::string table_name;
    std::string column_name;
    std::int64_t shard_size_ms = 0;
    std::uint8_t column_type = 0;  // 0 double, 1 blob, 2 int64, 3 timestamp, 4 string, 5 symbol
    std::int64_t column_index = 0;
    std::optional<std::string> symbol_table;
};

struct byte_range {
    const void* data = nullptr;
    std::size_t length = 0;
};

namespace block_kinds {
inline constexpr std::uint8_t double_values = 0;
inline constexpr std::uint8_t int64_values = 1;
inline constexpr std::uint8_t timestamp_values = 2;
inline constexpr std::uint8_t byte_range_values = 3;
}  // namespace block_kinds

// The block kind of a column type (1, 4 and 5 all hold byte ranges).
std::uint8_t block_kind_of(std::uint8_t column_type) noexcept;

using block_values = std::variant<std::vector<double>, std::vector<std::int64_t>, std::vector<mvl::timespec>,
                                  std::vector<byte_range>>;

struct column_values {
    std::int64_t shard_size_ms = 0;
    std::int64_t shard_start_ms = 0;
    std::vector<std::int64_t> offsets;
    block_values values;
    std::uint8_t kind() const noexcept { return static_cast<std::uint8_t>(values.index()); }
    std::size_t value_count() const noexcept {
        return std::visit([](const auto& v) { return v.size(); }, values);
    }
};

struct timeseries_column {
    std::int64_t column_index = 0;
    std::string column_name;
    column_values values;
};

struct timeseries_table {
    std::int64_t shard_size_ms = 0;
    std::int64_t shard_start_ms = 0;
    std::vector<timeseries_column> columns;
};

using block_ptr = std::shared_ptr<timeseries_table>;

std::uint64_t block_size_estimate(std::size_t table_name_length, const timeseries_table& block) noexcept;

// Into the pool of spare blocks, emptied, while it has room; blocks something else still holds
// are not taken. The vector is left empty.
inline constexpr std::size_t spare_block_bytes = std::size_t{256} << 20;
void give_spare_blocks(std::vector<block_ptr>& blocks) noexcept;
std::size_t spare_blocks_held() noexcept;

struct shard_store {
    tsl::robin_map<std::int64_t, std::vector<block_ptr>> shards;
    std::vector<block_ptr> free_list;
};

class table_writer {
public:
    static constexpr std::int64_t no_row_offset = -1'000'000;

    table_writer(std::vector<batch_column_info> columns, std::uint64_t size_limit);

    // Adds the column to every block unless a column of the same index is there; refreshes the
    // value slots either way.
    void add_column(const batch_column_info& column);
    // 0, or 0xE3000003 when no block can be had (the slots are left as they were).
    mvl_error_t start_row(const mvl::timespec& t);
    // One value of the current row into value slot `slot`: 0xC1000019 for a slot that does not
    // exist, 0xB1000022 before the first row or for a value of another kind. The running estimate
    // grows by 16 (24 for a timestamp) either way once the slot exists.
    template <class Value>
    mvl_error_t set_value(std::size_t slot, const Value& value);

    // A new empty block of the shard starting at `start`, filed in the store; null without memory.
    block_ptr add_block(std::int64_t start) noexcept { return new_block(start); }

    void finish();
    void prune();
    void reset();
    // Every block to the pool of spare blocks; the writer is left without rows or blocks.
    void give_back_blocks() noexcept;

    const std::vector<batch_column_info>& columns() const noexcept { return columns_; }
    const shard_store& store() const noexcept { return store_; }
    shard_store& store() noexcept { return store_; }
    const block_ptr& current_block() const noexcept { return current_; }
    std::int64_t current_row_offset() const noexcept { return row_offset_; }
    std::int64_t current_shard_start() const noexcept { return shard_start_; }
    std::uint64_t running_estimate() const noexcept { return estimate_; }
    std::uint64_t size_limit() const noexcept { return size_limit_; }
    std::int64_t shard_size_ms() const noexcept { return shard_size_; }

private:
    std::size_t table_name_length() const noexcept;
    void complete_row();
    void point_slots();
    block_ptr new_block(std::int64_t start) noexcept;
    // The block's columns made this writer's, empty, for a shard starting at `start`.
    void fit_block(timeseries_table& block, std::int64_t start) const;
    // No current block and no row started, as a fresh writer.
    void forget_current_block() noexcept;
    timeseries_column make_column(const batch_column_info& info, std::int64_t start) const;

    std::int64_t row_offset_ = no_row_offset;
    std::int64_t shard_start_ = -1;
    std::int64_t shard_size_ = 0;
    block_ptr current_;
    std::uint64_t estimate_ = 0;
    std::uint64_t size_limit_ = 0;
    std::size_t rows_hint_ = 0;  // rows of the block last left for a later shard, or full
    shard_store store_;
    std::vector<batch_column_info> columns_;
    std::vector<column_values*> slots_;
};

template <class Value>
mvl_error_t table_writer::set_value(std::size_t slot, const Value& value) {
    using vector_type = std::vector<Value>;
    if (slot >= slots_.size()) return MVL_E_OUT_OF_BOUNDS;
    estimate_ += std::is_same_v<Value, mvl::timespec> ? 24 : 16;
    column_values* target = slots_[slot];
    if (target == nullptr) return MVL_E_INCOMPATIBLE_TYPE;
    auto* values = std::get_if<vector_type>(&target->values);
    if (values == nullptr) return MVL_E_INCOMPATIBLE_TYPE;
    target->offsets.push_back(row_offset_);
    values->push_back(value);
    return MVL_SUCCESS;
}

}  // namespace mvl::client
