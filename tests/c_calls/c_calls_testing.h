// Test support for the C calls: a stand-in cluster with a connected handle, tables seeded on the
// node that owns them, and the handle's last error text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/api.h"
#include "tests/requests/connected_cluster_testing.h"

namespace mvl::c_calls_testing {

inline testing::stored_table table_of(std::int64_t shard_ms, std::vector<testing::stored_column> columns) {
    testing::stored_table t;
    t.shard_size_ms = shard_ms;
    t.columns = std::move(columns);
    return t;
}

struct ring : testing::connected_cluster {
    explicit ring(std::size_t n = 1) : testing::connected_cluster(n) {}

    mvl_handle_t h() { return opened.h; }
    std::string last_error() { return handle().last_message(); }

    void add_table(const std::string& name, testing::stored_table table) {
        nodes->node(owner(name)).tables().put(name, std::move(table));
        seed_typed(name, testing::entry_types::table);
    }
    // Every column type once, shards of one second.
    void add_all_types_table(const std::string& name) {
        add_table(name, table_of(1000, {{"d", 0, ""},
                                        {"b", 1, ""},
                                        {"i", 2, ""},
                                        {"t", 3, ""},
                                        {"s", 4, ""},
                                        {"y", 5, "syms"},
                                        {"z", 5, "syms"}}));
    }
    std::size_t tracked() { return handle().objects().key_count(); }
};

inline mvl_ts_range range_of(std::int64_t begin_s, std::int64_t begin_ns, std::int64_t end_s,
                             std::int64_t end_ns) {
    return {{begin_s, begin_ns}, {end_s, end_ns}};
}

}  // namespace mvl::c_calls_testing
