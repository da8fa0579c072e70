// Test support: the node configuration of a small store rooted in a test's directory.
#pragma once

#include <filesystem>

#include "config/node_configuration.h"

namespace mvl::persistence {

inline config::node_configuration small_store_settings(const std::filesystem::path& root) {
    config::node_configuration s;
    s.local.depot.rocksdb.root = root / "node";
    s.local.depot.rocksdb.data_cache = 4194304;
    s.local.depot.rocksdb.table_mem_budget = 4194304;
    s.local.logger.log_directory = root / "log";
    return s;
}

}  // namespace mvl::persistence
