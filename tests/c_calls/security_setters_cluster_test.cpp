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

// Encryption needs the user credentials and the cluster public key: without both nothing travels
// in clear, every call that would connect answers MVL_E_LOGIN_FAILED, and the handle's last
// error names what is missing. With both set, the same calls store what they write.
TEST(SecuritySetters, EncryptionWithoutTheSecuritySettingsNamesWhatIsMissing) {
    const std::string encryption_needs =
        "Login failed for the user: encryption (mvl_option_set_encryption) needs the user credentials "
        "(mvl_option_set_user_credentials) and the cluster public key (mvl_option_set_cluster_public_key), "
        "and "
        "the handle has ";
    struct row {
        const char* what;
        bool encrypt;
        bool credentials;
        bool cluster_key;
        std::string missing;  // the last error's text after "at CALL: "; empty when the calls succeed
    };
    const std::vector<row> rows = {
        {"encryption alone", true, false, false, encryption_needs + "neither."},
        {"encryption and credentials", true, true, false, encryption_needs + "no cluster public key."},
        {"encryption and the cluster key", true, false, true, encryption_needs + "no user credentials."},
        {"credentials alone", false, true, false,
         "Login failed for the user: the handle has user credentials but no cluster public key "
         "(mvl_option_set_cluster_public_key); set both or neither."},
        {"the cluster key alone", false, false, true,
         "Login failed for the user: the handle has a cluster public key but no user credentials "
         "(mvl_option_set_user_credentials); set both or neither."},
        {"encryption with both", true, true, true, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        secure_ring secure;  // its own handle is connected with both settings
        auto plain = mvl::testing::cluster::start(1);
        // Each call on a handle set as the row says: to the secure node when both settings are
        // there, else to a plain one (which would take requests in clear).
        mvl::testing::cluster& target = r.missing.empty() ? *secure.nodes : *plain;
        mvl::api::testing::opened_handle o;
        if (r.credentials) {
            ASSERT_EQ(o.object().set_user_credentials(
                          "dana", key_text('S', secure.dana.security.user_keys.secret_key)),
                      MVL_SUCCESS);
        }
        if (r.cluster_key) {
            ASSERT_EQ(o.object().set_cluster_public_key(secure.cluster_key()), MVL_SUCCESS);
        }
        if (r.encrypt) {
            ASSERT_EQ(mvl_option_set_encryption(o.h, MVL_CRYPT_AES_GCM_256), MVL_SUCCESS);
        }
        const std::size_t frames_before = target.node(0).log().entries(mvl::testing::direction::in).size();

        struct call {
            const char* name;
            std::function<mvl_error_t()> run;
        };
        const std::string uri = target.uri();
        const std::vector<call> calls = {
            {"mvl_connect", [&] { return mvl_connect(o.h, uri.c_str()); }},
            {"mvl_blob_put", [&] { return mvl_blob_put(o.h, "sealed", "xyz", 3, 0); }},
            {"mvl_query",
             [&] {
                 mvl_query_result_t* result = nullptr;
                 const mvl_error_t s = mvl_query(o.h, "CREATE TABLE t (v DOUBLE)", &result);
                 mvl_release(o.h, result);
                 return s;
             }},
        };
        for (const call& c : calls) {
            SCOPED_TRACE(c.name);
            const mvl_error_t status = c.run();
            if (r.missing.empty()) {
                EXPECT_EQ(status, MVL_SUCCESS) << o.object().last_message();
                continue;
            }
            EXPECT_EQ(status, MVL_E_LOGIN_FAILED);
            EXPECT_EQ(o.object().last_message(), std::string("at ") + c.name + ": " + r.missing);
        }
        const auto frames = target.node(0).log().entries(mvl::testing::direction::in);
        if (!r.missing.empty()) {
            EXPECT_EQ(frames.size(), frames_before) << "a request went out";
            continue;
        }
        const auto stored = target.node(0).store().find("sealed");
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(std::string(stored->content.begin(), stored->content.end()), "xyz");
        for (std::size_t i = frames_before; i < frames.size(); ++i) {
            if (frames[i].note.rfind("handshake", 0) != 0) {
                EXPECT_TRUE(frames[i].sealed) << "frame " << i << " in clear";
            }
        }
    }
}

}  // namespace security_setters_cluster_test
