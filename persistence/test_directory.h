// Test support: a fresh temporary directory (removed with everything in it afterwards) and the
// node configuration of a small store rooted there.
#pragma once

#include "config/node_configuration.h"
#include "runtime/test_directory.h"

namespace mvl::persistence {

class test_directory : public testing::temp_directory {
public:
    config::node_configuration settings() const {
        config::node_configuration s;
        s.local.depot.rocksdb.root = path() / "node";
        s.local.depot.rocksdb.data_cache = 4194304;
        s.local.depot.rocksdb.table_mem_budget = 4194304;
        s.local.logger.log_directory = path() / "log";
        return s;
    }
};

}  // namespace mvl::persistence
