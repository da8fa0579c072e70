// Security setters against a secure stand-in node: writing a setting that is already in place
// changes nothing, so the pooled connection stays in use; a real change makes the next call
// connect anew, under the new setting.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/api/handle_testing.h"
#include "tests/cluster/cluster.h"
#include "tests/support/secure_user.h"

namespace security_setters_cluster_test {

using mvl::testing::key_text;

struct secure_ring {
    mvl::testing::secure_user dana;
    mvl::crypto::key_pair erin;
    std::unique_ptr<mvl::testing::cluster> nodes;
    mvl::api::testing::opened_handle opened;

    secure_ring() {
        mvl::crypto::generate_key_pair(erin);
        dana.node.users["erin"] = erin.public_key.key;
        mvl::testing::cluster_options options;
        options.security = dana.node;
        nodes = mvl::testing::cluster::start(1, options);
        EXPECT_EQ(h().set_cluster_public_key(cluster_key()), MVL_SUCCESS);
        EXPECT_EQ(h().set_user_credentials("dana", key_text('S', dana.security.user_keys.secret_key)),
                  MVL_SUCCESS);
        EXPECT_EQ(mvl_connect(opened.h, nodes->uri().c_str()), MVL_SUCCESS);
    }
    mvl::api::handle& h() { return opened.object(); }
    std::string cluster_key() const { return key_text('P', dana.node.cluster_keys.public_key); }
};

TEST(SecuritySetters, OnlyARealChangeDropsThePooledConnections) {
    struct row {
        const char* what;
        std::function<mvl_error_t(secure_ring&)> set;
        bool reconnects;
    };
    const std::vector<row> rows = {
        {"the same cluster key", [](secure_ring& r) { return r.h().set_cluster_public_key(r.cluster_key()); },
         false},
        {"the same credentials",
         [](secure_ring& r) {
             return r.h().set_user_credentials("dana", key_text('S', r.dana.security.user_keys.secret_key));
         },
         false},
        {"another user",
         [](secure_ring& r) { return r.h().set_user_credentials("erin", key_text('S', r.erin.secret_key)); },
         true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        secure_ring ring;
        auto& node = ring.nodes->node(0);
        ASSERT_EQ(mvl_blob_put(ring.opened.h, "a", "x", 1, 0), MVL_SUCCESS) << ring.h().last_message();
        const std::size_t accepted = node.connections_accepted();
        ASSERT_EQ(r.set(ring), MVL_SUCCESS);
        ASSERT_EQ(mvl_blob_put(ring.opened.h, "b", "y", 1, 0), MVL_SUCCESS) << ring.h().last_message();
        EXPECT_EQ(node.connections_accepted() > accepted, r.reconnects);
        const auto b = node.store().find("b");
        ASSERT_TRUE(b.has_value());
        EXPECT_EQ(std::string(b->content.begin(), b->content.end()), "y");
    }
}

}  // namespace security_setters_cluster_test
