// The descriptions of the source's tables (columns and shard size), loaded on first use and
// shared by every replication job, so that a table is asked for once rather than once per job.
//
// - Entries leave only through remove() (a removal of the table); a description is never
//   refreshed, so a column added on the source after the table was cached stays unknown.
// - Loads run under the shared lock: lookups and loads of other tables go on meanwhile. Two
//   jobs that miss one table at once may both load it; the first to insert wins, the other's
//   description is dropped.
// - What get() hands out is shared: it stays valid when the entry is removed meanwhile.
// Any thread. The loader is called from whichever thread misses, possibly several at once.
#pragma once

#include <oneapi/tbb/spin_rw_mutex.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mvl::replicate {

struct column_description {
    std::string name;
    std::int32_t type = -1;  // the C interface's column type code
    std::string symbol_table;
    friend bool operator==(const column_description&, const column_description&) = default;
};

struct table_description {
    std::vector<column_description> columns;  // in the source's order
    std::int64_t shard_size_ms = 0;
};

// Reads a table's description from the source; throws when it cannot.
class table_description_loader {
public:
    virtual ~table_description_loader() = default;
    virtual table_description load(const std::string& table) = 0;
};

class timeseries_cache {
public:
    // The loader outlives the cache.
    explicit timeseries_cache(table_description_loader& loader) : loader_(loader) {}
    timeseries_cache(const timeseries_cache&) = delete;
    timeseries_cache& operator=(const timeseries_cache&) = delete;

    std::shared_ptr<const table_description> get(const std::string& table);
    std::int64_t shard_size(const std::string& table) { return get(table)->shard_size_ms; }
    // The type of the first column of that exact name; unknown_column_error when there is none.
    std::int32_t column_type(const std::string& table, const std::string& column);
    void remove(const std::string& table);

private:
    table_description_loader& loader_;
    tbb::spin_rw_mutex mutex_;
    std::map<std::string, std::shared_ptr<const table_description>, std::less<>> tables_;
};

}  // namespace mvl::replicate
