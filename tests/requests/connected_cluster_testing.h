// Test support: a stand-in cluster and a handle connected to it, with helpers to seed and read
// the entries the nodes hold.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/api/handle_testing.h"
#include "runtime/names/entry_id.h"
#include "runtime/platform/endpoint_text.h"
#include "tests/cluster/cluster.h"

namespace mvl::testing {

struct connected_cluster {
    std::unique_ptr<testing::cluster> nodes;
    api::testing::opened_handle opened;

    explicit connected_cluster(std::size_t n, cluster_options options = {})
        : nodes(testing::cluster::start(n, std::move(options))) {
        const std::string uri = nodes->uri();
        EXPECT_EQ(mvl_connect(opened.h, uri.c_str()), MVL_SUCCESS);
    }

    api::handle& handle() { return opened.object(); }

    std::size_t owner(const std::string& alias) const {
        // The id covers the terminating NUL, hence size() + 1: "e" is hashed as two bytes. Without
        // it, entries would be seeded under another id.
        return nodes->owner_of(chord::make_id(alias.c_str(), alias.size() + 1));
    }
    void seed(const std::string& alias, stored_entry e) {
        nodes->node(owner(alias)).store().put(alias, std::move(e));
    }
    void seed_blob(const std::string& alias, const std::string& content) {
        stored_entry e;
        e.content.assign(content.begin(), content.end());
        seed(alias, e);
    }
    void seed_integer(const std::string& alias, std::int64_t value) {
        stored_entry e;
        e.type = entry_types::integer;
        e.value = value;
        seed(alias, e);
    }
    void seed_typed(const std::string& alias, std::uint8_t type) {
        stored_entry e;
        e.type = type;
        seed(alias, e);
    }
    // Sums the incoming log entries of every node since the start, so a test compares the totals
    // before and after a call.
    std::size_t requests_in() {
        std::size_t n = 0;
        for (std::size_t i = 0; i < nodes->size(); ++i)
            n += nodes->node(i).log().entries(direction::in).size();
        return n;
    }
};

}  // namespace mvl::testing
