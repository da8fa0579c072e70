// A handle of chosen settings connected to stand-in nodes that hold the pushed tables, for the
// tests of mvl_exp_batch_push through its C entry.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client/api.h"
#include "client/api/handle.h"
#include "tests/batch/pushed_tables_testing.h"
#include "tests/cluster/cluster.h"

namespace mvl::batch_testing {

struct push_cluster {
    std::unique_ptr<testing::cluster> nodes;
    std::unique_ptr<api::handle> h;

    explicit push_cluster(std::size_t n, api::handle_settings settings = {})
        : nodes(testing::cluster::start(n)), h(std::make_unique<api::handle>(settings)) {
        EXPECT_EQ(h->set_timeout(5'000), MVL_SUCCESS);
        EXPECT_EQ(mvl_connect(h->to_c(), nodes->uri().c_str()), MVL_SUCCESS);
    }
    mvl_handle_t c_handle() const { return h->to_c(); }

    std::size_t owner(const std::string& name) const {
        return nodes->owner_of(chord::make_id(name.c_str(), name.size() + 1));
    }
    void seed_table(const std::string& name, std::int64_t shard_ms,
                    std::vector<testing::stored_column> columns) {
        testing::stored_table t;
        t.shard_size_ms = shard_ms;
        t.columns = std::move(columns);
        nodes->node(owner(name)).tables().put(name, t);
    }
    // The stored form of five_column_table: the timestamp at index 0, then d, i, m, s, b.
    void seed_five_columns(const five_column_table& t) {
        seed_table(
            t.name, t.shard_ms,
            {{"$timestamp", 3, ""}, {"d", 0, ""}, {"i", 2, ""}, {"m", 3, ""}, {"s", 4, ""}, {"b", 1, ""}});
    }
    // Carrier requests of that message id all nodes received.
    std::size_t requests_of(std::uint16_t message_id) const {
        std::size_t n = 0;
        for (std::size_t i = 0; i < nodes->size(); ++i)
            for (const auto& e : nodes->node(i).log().entries(testing::direction::in))
                n += static_cast<std::size_t>(
                    std::count(e.message_ids.begin(), e.message_ids.end(), message_id));
        return n;
    }
    std::size_t requests_in() const {
        std::size_t n = 0;
        for (std::size_t i = 0; i < nodes->size(); ++i)
            n += nodes->node(i).log().entries(testing::direction::in).size();
        return n;
    }
};

// One row per second over `shards` shards of 1 s, so every node of three owns some buckets.
inline five_column_table spread_table(const std::string& name, std::int64_t shards = 24) {
    five_column_table t(name);
    for (std::int64_t s = 0; s < shards; ++s)
        t.add_row({s, 250}, static_cast<double>(s), s, {s, 1}, fmt::format("s{}", s), "b");
    t.seal();
    return t;
}

// The transactions some node still holds staged writes of.
inline std::size_t open_transactions(push_cluster& c) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < c.nodes->size(); ++i) n += c.nodes->node(i).shards().open_transactions();
    return n;
}

// Kept rows are sorted: none twice, each one of the rows written.
inline bool each_row_at_most_once(const std::vector<kept_row>& kept, const std::vector<kept_row>& written) {
    if (std::adjacent_find(kept.begin(), kept.end()) != kept.end()) return false;
    return std::includes(written.begin(), written.end(), kept.begin(), kept.end());
}

}  // namespace mvl::batch_testing
