// Test support for the C calls: a stand-in cluster with a connected handle, tables seeded on the
// node that owns them, and the handle's last error text.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "client/api.h"
#include "client/api/handle.h"
#include "runtime/errors/layer_categories.h"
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

// The next `times` requests of the message id, cluster-wide, are answered with a conflict.
inline void conflict_on(testing::connected_cluster& r, std::uint16_t id, int times) {
    auto left = std::make_shared<std::atomic<int>>(times);
    for (std::size_t i = 0; i < r.nodes->size(); ++i) {
        testing::node& n = r.nodes->node(i);
        testing::carrier_handler original = n.handlers().find(id);
        n.handlers().set(id, [left, original](testing::carrier_call& call) {
            if (left->fetch_sub(1) > 0)
                return testing::fail(kernel::make_error(kernel::kernel_error::conflict));
            return original(call);
        });
    }
}

// One node and a handle connected to it with a reconnection budget.
struct budgeted_node {
    explicit budgeted_node(std::uint64_t budget_ms)
        : nodes(testing::cluster::start(1)), h(settings(budget_ms)) {
        EXPECT_EQ(mvl_connect(h.to_c(), nodes->uri().c_str()), MVL_SUCCESS);
    }
    static api::handle_settings settings(std::uint64_t budget_ms) {
        api::handle_settings s;
        s.reconnection_budget_ms = budget_ms;
        return s;
    }
    // The node answers the next request of the message id with a temporary failure of the
    // connection class.
    void fail_once(std::uint16_t message_id) {
        nodes->node(0).faults().add(
            {testing::fault_kind::error_result, testing::fault_trigger::on_message(message_id, 1), 11});
    }
    std::unique_ptr<testing::cluster> nodes;
    api::handle h;
};

// How many requests of the message id the nodes received.
inline std::size_t received(testing::connected_cluster& r, std::uint16_t id) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < r.nodes->size(); ++i)
        for (const auto& e : r.nodes->node(i).log().entries(testing::direction::in))
            for (std::uint16_t m : e.message_ids) n += m == id;
    return n;
}

}  // namespace mvl::c_calls_testing
