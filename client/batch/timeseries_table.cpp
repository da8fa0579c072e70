#include "client/batch/timeseries_table.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <mutex>
#include <new>
#include <numeric>

#include "client/wire/shard_rows.h"

namespace mvl::client {

namespace {

constexpr std::int64_t int64_null = std::numeric_limits<std::int64_t>::min();

block_values empty_values(std::uint8_t kind) {
    switch (kind) {
        case block_kinds::double_values:
            return std::vector<double>{};
        case block_kinds::int64_values:
            return std::vector<std::int64_t>{};
        case block_kinds::timestamp_values:
            return std::vector<mvl::timespec>{};
        default:
            return std::vector<byte_range>{};
    }
}

template <class T>
T null_of() noexcept {
    if constexpr (std::is_same_v<T, double>)
        return std::bit_cast<double>(std::uint64_t{0x7FF8000000000000ull});
    if constexpr (std::is_same_v<T, std::int64_t>) return int64_null;
    if constexpr (std::is_same_v<T, mvl::timespec>) return mvl::timespec{int64_null, int64_null};
    if constexpr (std::is_same_v<T, byte_range>) return byte_range{};
}

void pad_values(block_values& values, std::size_t n) {
    std::visit([n](auto& v) { v.resize(n, null_of<typename std::decay_t<decltype(v)>::value_type>()); },
               values);
}

void clear_values(column_values& c) {
    c.offsets.clear();
    std::visit([](auto& v) { v.clear(); }, c.values);
}

// Stable order of the block's rows by offset, applied to every column; nothing moves when the
// rows are in order already (the common case of rows pushed in time order).
void sort_block(timeseries_table& block) {
    if (block.columns.empty()) return;
    const std::vector<std::int64_t>& offsets = block.columns.front().values.offsets;
    if (std::is_sorted(offsets.begin(), offsets.end())) return;
    std::vector<std::size_t> order(offsets.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return offsets[a] < offsets[b]; });
    for (timeseries_column& column : block.columns) {
        column_values& c = column.values;
        if (c.offsets.size() != order.size()) continue;  // a column outside the invariant stays as it is
        std::vector<std::int64_t> sorted_offsets(order.size());
        for (std::size_t i = 0; i < order.size(); ++i) sorted_offsets[i] = c.offsets[order[i]];
        c.offsets.swap(sorted_offsets);
        std::visit(
            [&](auto& v) {
                if (v.size() != order.size()) return;
                std::decay_t<decltype(v)> sorted(v.size());
                for (std::size_t i = 0; i < order.size(); ++i) sorted[i] = v[order[i]];
                v.swap(sorted);
            },
            c.values);
    }
}

// Blocks of batch tables that are gone, kept with their arrays' capacity for the next writer: a
// push of millions of rows would otherwise fill as many fresh pages again before it sends.
struct spare_block_pool {
    std::mutex lock;
    std::vector<block_ptr> blocks;
    std::size_t bytes = 0;
};

// Never destroyed: a batch table destroyed during exit may still give its blocks back.
spare_block_pool& spare_pool() noexcept {
    static spare_block_pool* const pool = new spare_block_pool;
    return *pool;
}

std::size_t capacity_bytes(const timeseries_table& block) noexcept {
    std::size_t total = 0;
    for (const timeseries_column& column : block.columns) {
        total += column.values.offsets.capacity() * sizeof(std::int64_t);
        total += std::visit(
            [](const auto& v) {
                return v.capacity() * sizeof(typename std::decay_t<decltype(v)>::value_type);
            },
            column.values.values);
    }
    return total;
}

block_ptr take_spare_block() noexcept {
    spare_block_pool& pool = spare_pool();
    const std::lock_guard guard(pool.lock);
    if (pool.blocks.empty()) return nullptr;
    block_ptr block = std::move(pool.blocks.back());
    pool.blocks.pop_back();
    const std::size_t bytes = capacity_bytes(*block);
    pool.bytes -= std::min(bytes, pool.bytes);
    return block;
}

bool is_empty_block(const timeseries_table& block) noexcept {
    return std::all_of(block.columns.begin(), block.columns.end(),
                       [](const timeseries_column& c) { return c.values.offsets.empty(); });
}

}  // namespace

std::uint8_t block_kind_of(std::uint8_t column_type) noexcept {
    switch (column_type) {
        case MVL_TS_COLUMN_DOUBLE:
            return block_kinds::double_values;
        case MVL_TS_COLUMN_INT64:
            return block_kinds::int64_values;
        case MVL_TS_COLUMN_TIMESTAMP:
            return block_kinds::timestamp_values;
        default:
            return block_kinds::byte_range_values;
    }
}

std::uint64_t block_size_estimate(std::size_t table_name_length, const timeseries_table& block) noexcept {
    std::uint64_t total = 132 + table_name_length;
    for (const timeseries_column& column : block.columns) {
        const column_values& c = column.values;
        const std::uint64_t n = c.offsets.size();
        std::uint64_t data = 0;
        switch (c.kind()) {
            case block_kinds::double_values:
            case block_kinds::int64_values:
                data = 16 * n;
                break;
            case block_kinds::timestamp_values:
                data = 24 * n;
                break;
            default:
                data = 8 * n;
                for (const byte_range& r : std::get<std::vector<byte_range>>(c.values)) data += r.length;
        }
        total += 56 + column.column_name.size() + data;
    }
    return total;
}

table_writer::table_writer(std::vector<batch_column_info> columns, std::uint64_t size_limit)
    : shard_size_(columns.empty() ? 0 : columns.front().shard_size_ms),
      size_limit_(size_limit),
      columns_(std::move(columns)),
      slots_(columns_.size(), nullptr) {}

std::size_t table_writer::table_name_length() const noexcept {
    return columns_.empty() ? 0 : columns_.front().table_name.size();
}

timeseries_column table_writer::make_column(const batch_column_info& info, std::int64_t start) const {
    timeseries_column column;
    column.column_index = info.column_index;
    column.column_name = info.column_name;
    column.values.shard_size_ms = shard_size_;
    column.values.shard_start_ms = start;
    column.values.values = empty_values(block_kind_of(info.column_type));
    return column;
}

void table_writer::add_column(const batch_column_info& column) {
    const bool known = std::any_of(columns_.begin(), columns_.end(), [&](const batch_column_info& c) {
        return c.column_index == column.column_index;
    });
    if (!known) {
        for (auto it = store_.shards.begin(); it != store_.shards.end(); ++it)
            for (const block_ptr& block : it.value())
                block->columns.push_back(make_column(column, block->shard_start_ms));
        columns_.push_back(column);
        slots_.push_back(nullptr);
    }
    if (current_) point_slots();
}

void table_writer::point_slots() {
    slots_.assign(columns_.size(), nullptr);
    const std::size_t n = std::min(slots_.size(), current_->columns.size());
    for (std::size_t i = 0; i < n; ++i) slots_[i] = &current_->columns[i].values;
}

void table_writer::complete_row() {
    const std::vector<std::int64_t>* longest = nullptr;
    for (column_values* slot : slots_)
        if (slot != nullptr && (longest == nullptr || slot->offsets.size() > longest->size()))
            longest = &slot->offsets;
    if (longest == nullptr) return;
    const std::size_t n = longest->size();
    for (column_values* slot : slots_) {
        if (slot == nullptr || slot->offsets.size() == n) continue;
        // Every column agreed up to its own count: the missing offsets are the longest one's tail.
        slot->offsets.insert(slot->offsets.end(),
                             longest->begin() + static_cast<std::ptrdiff_t>(slot->offsets.size()),
                             longest->end());
        pad_values(slot->values, n);
    }
}

void give_spare_blocks(std::vector<block_ptr>& blocks) noexcept {
    spare_block_pool& pool = spare_pool();
    for (block_ptr& block : blocks) {
        // A block a send still holds is left to it.
        if (!block || block.use_count() != 1) continue;
        for (timeseries_column& column : block->columns) clear_values(column.values);
        const std::size_t bytes = capacity_bytes(*block);
        const std::lock_guard guard(pool.lock);
        if (pool.bytes + bytes > spare_block_bytes) break;
        try {
            pool.blocks.push_back(std::move(block));
        } catch (const std::bad_alloc&) {
            break;
        }
        pool.bytes += bytes;
    }
    blocks.clear();
}

std::size_t spare_blocks_held() noexcept {
    spare_block_pool& pool = spare_pool();
    const std::lock_guard guard(pool.lock);
    return pool.blocks.size();
}

namespace {

void reserve_rows(timeseries_table& block, std::size_t rows) noexcept {
    if (rows == 0) return;
    try {
        for (timeseries_column& column : block.columns) {
            column.values.offsets.reserve(rows);
            std::visit([rows](auto& v) { v.reserve(rows); }, column.values.values);
        }
    } catch (const std::bad_alloc&) {
        // Only a hint: the rows still go in as they come.
    }
}

}  // namespace

void table_writer::fit_block(timeseries_table& block, std::int64_t start) const {
    if (block.columns.size() > columns_.size()) block.columns.resize(columns_.size());
    for (std::size_t i = 0; i < block.columns.size(); ++i) {
        timeseries_column& column = block.columns[i];
        const batch_column_info& info = columns_[i];
        column.column_index = info.column_index;
        column.column_name = info.column_name;
        if (column.values.kind() != block_kind_of(info.column_type))
            column.values.values = empty_values(block_kind_of(info.column_type));
        column.values.shard_size_ms = shard_size_;
        column.values.shard_start_ms = start;
        clear_values(column.values);
    }
    for (std::size_t i = block.columns.size(); i < columns_.size(); ++i)
        block.columns.push_back(make_column(columns_[i], start));
}

block_ptr table_writer::new_block(std::int64_t start) noexcept {
    try {
        block_ptr block;
        if (!store_.free_list.empty()) {
            block = std::move(store_.free_list.back());
            store_.free_list.pop_back();
        } else {
            block = take_spare_block();
        }
        if (!block) block = std::make_shared<timeseries_table>();
        // A block of another writer (or of this one before columns were added) takes this one's.
        fit_block(*block, start);
        reserve_rows(*block, rows_hint_);
        block->shard_size_ms = shard_size_;
        block->shard_start_ms = start;
        store_.shards[start].push_back(block);
        return block;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

mvl_error_t table_writer::start_row(const mvl::timespec& t) {
    if (current_) complete_row();
    // A row in the current shard, as most are: its offset without dividing by the shard's size.
    // (From 0 on shards start at whole multiples; below 0 the arithmetic truncates toward zero,
    // left to shard_key.)
    if (const std::int64_t ms = query::shard_milliseconds(t);
        current_ && estimate_ <= size_limit_ && ms >= 0 && shard_start_ >= 0 && ms >= shard_start_ &&
        ms - shard_start_ < shard_size_) {
        row_offset_ = query::shard_offset(t, ms - shard_start_);
        return MVL_SUCCESS;
    }
    const query::shard_position position = query::shard_key(t, &shard_size_);
    // Without a current block there is nothing to keep, whatever the start (a shard may start at
    // -1, the value a writer without rows holds).
    const bool new_shard = !current_ || position.start_ms != shard_start_;
    const bool full = estimate_ > size_limit_;
    const std::int64_t previous_start = shard_start_;
    row_offset_ = position.offset_ns;
    shard_start_ = position.start_ms;
    if (!new_shard && !full) return MVL_SUCCESS;
    // Rows in time order fill one block after another alike: the next new block is sized for as
    // many rows as the one left behind, instead of growing by doubling (copies, and pages touched
    // twice). Rows going back in time say nothing of the next block.
    if (current_ && (full || position.start_ms > previous_start) && !current_->columns.empty())
        rows_hint_ = current_->columns.front().values.offsets.size();

    block_ptr chosen;
    if (const auto it = store_.shards.find(position.start_ms); it != store_.shards.end()) {
        for (const block_ptr& block : it->second) {
            if (block->shard_start_ms == position.start_ms &&
                block_size_estimate(table_name_length(), *block) < size_limit_) {
                chosen = block;
                break;
            }
        }
    }
    if (!chosen || full) chosen = new_block(position.start_ms);
    if (!chosen) {
        current_.reset();
        return MVL_E_NO_MEMORY_LOCAL;
    }
    current_ = std::move(chosen);
    estimate_ = block_size_estimate(table_name_length(), *current_);
    point_slots();
    return MVL_SUCCESS;
}

void table_writer::finish() {
    if (current_) complete_row();
    for (auto it = store_.shards.begin(); it != store_.shards.end(); ++it)
        for (const block_ptr& block : it.value()) sort_block(*block);
}

void table_writer::prune() {
    for (auto it = store_.shards.begin(); it != store_.shards.end();) {
        std::vector<block_ptr>& blocks = it.value();
        std::vector<block_ptr> kept;
        kept.reserve(blocks.size());
        for (block_ptr& block : blocks) {
            if (is_empty_block(*block)) {
                // The writer must not go on filling a block the free list may hand out again:
                // its rows would be sent with no shard, or wiped by the next new_block.
                if (block == current_) forget_current_block();
                store_.free_list.push_back(std::move(block));
            } else
                kept.push_back(std::move(block));
        }
        if (kept.empty()) {
            it = store_.shards.erase(it);
        } else {
            blocks.swap(kept);
            ++it;
        }
    }
}

void table_writer::forget_current_block() noexcept {
    row_offset_ = no_row_offset;
    shard_start_ = -1;
    current_.reset();
    std::fill(slots_.begin(), slots_.end(), nullptr);
}

void table_writer::give_back_blocks() noexcept {
    forget_current_block();
    for (auto it = store_.shards.begin(); it != store_.shards.end(); ++it) give_spare_blocks(it.value());
    store_.shards.clear();
    give_spare_blocks(store_.free_list);
}

void table_writer::reset() {
    for (auto it = store_.shards.begin(); it != store_.shards.end(); ++it)
        for (block_ptr& block : it.value()) store_.free_list.push_back(std::move(block));
    store_.shards.clear();
    forget_current_block();
}

}  // namespace mvl::client
