// Each worker thread's pair of connections (source, destination) and the table description cache
// that every worker shares, and the pool built over them.
//
// - The main environment takes the two connections given; it sets the source's client input
//   buffer to the destination cluster's input limit, so that no read brings more than one write
//   may carry. Worker environments connect like the main one (the buffer size goes with it).
// - The cache loads descriptions through a connection of its own, under its own lock: a
//   connection serves one thread at a time, and misses come from any worker.
// The pool and its environments: see thread_pool.h.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "tools/common/cluster.h"
#include "tools/replicate/thread_pool.h"
#include "tools/replicate/timeseries_cache.h"

namespace mvl::replicate {

// Reads descriptions from the source (shard size, then the extended columns).
class source_table_loader final : public table_description_loader {
public:
    explicit source_table_loader(const api::cluster& like);
    table_description load(const std::string& table) override;

private:
    std::mutex mutex_;
    api::cluster source_;
};

struct environment {
    api::cluster source;
    api::cluster destination;
    std::shared_ptr<timeseries_cache> cache;
};

using replication_pool = thread_pool<environment>;

// What the pool needs besides itself: the cache's loader outlives the pool's environments.
struct replication_workers {
    std::unique_ptr<source_table_loader> loader;
    std::unique_ptr<replication_pool> pool;
};

replication_workers make_replication_workers(api::cluster source, api::cluster destination,
                                             std::uint32_t max_threads);

}  // namespace mvl::replicate
