/*
 * Serves table descriptions from a map under a reader-writer lock: get() fills it on a miss,
 * column_type() goes through get(), and remove() drops an entry so that the next get() loads it
 * again.
 */
#include "tools/replicate/timeseries_cache.h"

#include "runtime/log/log.h"
#include "tools/replicate/replicate_errors.h"

namespace mvl::replicate {

std::shared_ptr<const table_description> timeseries_cache::get(const std::string& table) {
    tbb::spin_rw_mutex::scoped_lock lock(mutex_, /*write=*/false);
    if (auto found = tables_.find(table); found != tables_.end()) return found->second;
    // When the load throws, nothing has been inserted and the lock is released on the way out, so
    // the next call tries again.
    auto loaded = std::make_shared<const table_description>(loader_.load(table));
    if (!lock.upgrade_to_writer()) {
        // The lock was let go for a moment: another job may have inserted the table meanwhile.
        if (auto found = tables_.find(table); found != tables_.end()) return found->second;
    }
    tables_.emplace(table, loaded);
    mvl::log::log(mvl::log::level::debug, "Added table {} to the cache.", table);
    return loaded;
}

std::int32_t timeseries_cache::column_type(const std::string& table, const std::string& column) {
    // Holding the pointer keeps the columns alive through the loop even if another thread removes
    // the table.
    const std::shared_ptr<const table_description> description = get(table);
    for (const column_description& c : description->columns)
        if (c.name == column) return c.type;
    throw unknown_column_error(table, column);
}

void timeseries_cache::remove(const std::string& table) {
    tbb::spin_rw_mutex::scoped_lock lock(mutex_, /*write=*/true);
    tables_.erase(table);
    mvl::log::log(mvl::log::level::debug, "Removed table {} from the cache.", table);
}

}  // namespace mvl::replicate
