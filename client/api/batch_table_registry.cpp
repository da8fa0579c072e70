/*
 * Keeps a map from table address to owner and a queue of orphaned addresses, oldest first, both
 * under one mutex. Orphaning a table stamps its map entry and its queue item with the same number.
 * Eviction compares the two, so an old queue item cannot erase a later use of the same address.
 */
#include "client/api/batch_table_registry.h"

namespace mvl::api {

batch_table_registry& batch_table_registry::instance() {
    // Never destroyed: a handle closed during the process's exit still finds it.
    static auto* registry = new batch_table_registry;
    return *registry;
}

void batch_table_registry::add(const void* table, handle* owner) {
    const std::lock_guard lock(mutex_);
    // Overwrites an orphaned entry too, which makes any queue item for this address stale.
    tables_[table] = {owner, 0};
}

void batch_table_registry::forget(const void* table) {
    const std::lock_guard lock(mutex_);
    const auto it = tables_.find(table);
    // An orphaned entry stays, so later calls on it still read as a closed handle.
    if (it != tables_.end() && it->second.orphaned == 0) tables_.erase(it);
}

void batch_table_registry::orphan_tables_of(const handle* owner) {
    const std::lock_guard lock(mutex_);
    for (auto& [table, e] : tables_) {
        if (e.orphaned != 0 || e.owner != owner) continue;
        e.owner = nullptr;
        // Numbers start at 1, because 0 means live.
        e.orphaned = ++orphan_count_;
        orphans_.emplace_back(table, e.orphaned);
    }
    while (orphans_.size() > kept_orphans) {
        const auto [table, order] = orphans_.front();
        orphans_.pop_front();
        // Unless a new table took the address since.
        if (const auto it = tables_.find(table); it != tables_.end() && it->second.orphaned == order)
            tables_.erase(it);
    }
}

batch_table_registry::found batch_table_registry::find(const void* table) const {
    const std::lock_guard lock(mutex_);
    const auto it = tables_.find(table);
    if (it == tables_.end()) return {};
    if (it->second.orphaned != 0) return {state::orphaned, nullptr};
    return {state::live, it->second.owner};
}

}  // namespace mvl::api
