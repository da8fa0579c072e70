// The pinned state of batch tables (batch_table.h): shards selected per table, column arrays
// handed out in place, and their push.
#include <algorithm>
#include <numeric>
#include <variant>

#include "client/batch/batch_table.h"
#include "client/wire/shard_rows.h"

namespace mvl::client {

namespace {

// The arrays of one column, resized; new elements are value-initialised (zero).
template <class Values>
void* resize_pinned(column_values& c, Values& values, std::size_t count) {
    c.offsets.resize(count);
    values.resize(count);
    return values.data();
}

// Each column in the order of its own offsets: pinned columns of one shard need not share rows,
// so a block-wide order (the row writer's) would move values of one column by another's offsets.
void sort_pinned_column(column_values& c) {
    if (std::is_sorted(c.offsets.begin(), c.offsets.end())) return;
    std::vector<std::size_t> order(c.offsets.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return c.offsets[a] < c.offsets[b]; });
    std::vector<std::int64_t> offsets(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) offsets[i] = c.offsets[order[i]];
    c.offsets.swap(offsets);
    std::visit(
        [&](auto& v) {
            std::decay_t<decltype(v)> sorted(v.size());
            for (std::size_t i = 0; i < order.size(); ++i) sorted[i] = v[order[i]];
            v.swap(sorted);
        },
        c.values);
}

}  // namespace

mvl_error_t batch_table::select_shard(std::size_t table, const mvl::timespec& t) {
    if (table >= writers_.size()) return MVL_E_OUT_OF_BOUNDS;
    if (pinned_.size() < writers_.size()) pinned_.resize(writers_.size());
    table_writer& w = writers_[table];
    pinned_table& p = pinned_[table];
    const std::int64_t duration = w.shard_size_ms();
    if (duration <= 0) return MVL_E_INVALID_ARGUMENT;
    const std::int64_t start = query::shard_key(t, &duration).start_ms;
    if (p.current && p.current_start == start) return MVL_SUCCESS;
    if (const auto it = p.shards.find(start); it != p.shards.end()) {
        p.current = it->second;
        p.current_start = start;
        return MVL_SUCCESS;
    }
    block_ptr block = w.add_block(start);
    if (!block) return MVL_E_NO_MEMORY_LOCAL;
    p.shards.emplace(start, block);
    p.current = std::move(block);
    p.current_start = start;
    return MVL_SUCCESS;
}

mvl_error_t batch_table::pin_column(std::size_t column, std::size_t count, const mvl::timespec& t,
                                    std::uint8_t kind, std::int64_t** offsets, void** values) {
    if (offsets == nullptr || values == nullptr) return MVL_E_INVALID_ARGUMENT;
    if (column >= column_map_.size()) return MVL_E_OUT_OF_BOUNDS;
    const auto [w, c] = column_map_[column];
    if (const mvl_error_t s = select_shard(w, t); s != MVL_SUCCESS) return s;
    timeseries_table& block = *pinned_[w].current;
    if (c >= block.columns.size()) return MVL_E_INCOMPATIBLE_TYPE;
    column_values& target = block.columns[c].values;
    if (target.kind() != kind) return MVL_E_INCOMPATIBLE_TYPE;
    void* data = std::visit([&](auto& v) { return resize_pinned(target, v, count); }, target.values);
    *offsets = target.offsets.data();
    *values = data;
    return MVL_SUCCESS;
}

bool batch_table::has_pins() const noexcept {
    if (std::any_of(pinned_.begin(), pinned_.end(), [](const pinned_table& p) { return !p.shards.empty(); }))
        return true;
    // Rows a node refused stay in the writers' blocks for the next push.
    return std::any_of(writers_.begin(), writers_.end(), [](const table_writer& w) {
        for (auto it = w.store().shards.begin(); it != w.store().shards.end(); ++it)
            for (const block_ptr& block : it.value())
                for (const timeseries_column& column : block->columns)
                    if (!column.values.offsets.empty()) return true;
        return false;
    });
}

mvl_error_t batch_table::push_pinned(write_counts& counts) {
    if (!has_pins()) return MVL_E_INVALID_ARGUMENT;
    for (pinned_table& p : pinned_)
        for (auto it = p.shards.begin(); it != p.shards.end(); ++it)
            for (timeseries_column& column : it.value()->columns) sort_pinned_column(column.values);
    // The arrays handed out end here whatever the outcome: blocks a failed push kept hold rows
    // that the next push sends, not arrays for the caller to write again.
    pinned_.clear();
    return send_rows(counts);
}

}  // namespace mvl::client
