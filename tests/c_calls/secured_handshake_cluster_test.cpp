// A node that closes the connection while a secured handshake waits for its answer: mvl_connect
// fails as a connection failure whose message names the handshake and the security settings,
// never as an internal failure. Without security the same node is a plain connection failure.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/api/handle_testing.h"
#include "client/network/loopback_node_testing.h"
#include "runtime/crypto/key_text.h"
#include "tests/support/secure_user.h"

namespace secured_handshake_cluster_test {

// Checks how mvl_connect reports a peer that takes the connection and then drops it. Each way of
// closing runs with and without the security options, on a new loopback peer and a new handle, so
// no case inherits state from another. The options go in before mvl_connect, since the handshake
// belongs to connecting; the status and last message it leaves are then compared.
enum class closing { at_once, after_the_request, reset_after_the_request };

// A loopback node that takes every connection and ends it as told.
mvl::network::testing::loopback_peer closing_node(closing how) {
    // The callback gets the socket of a taken connection and writes nothing to it, so the client
    // never receives an answer, whichever way the connection ends.
    return mvl::network::testing::loopback_peer([how](int fd) {
        if (how != closing::at_once) (void)mvl::network::testing::read_frame(fd);
        // Linger switched on with a zero timeout makes the close send a reset instead of an
        // orderly end of stream, so the client can meet a socket error rather than a plain end of
        // data.
        if (how == closing::reset_after_the_request) {
            const linger hard{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
    });
}

std::string uri_of(const mvl::network::testing::loopback_peer& node) {
    return "mvl://127.0.0.1:" + std::to_string(node.endpoint().port());
}

TEST(SecuredHandshake, ANodeClosingDuringItIsAConnectionFailureNamingSecurity) {
    // The peer never answers, so neither key is matched against anything; freshly generated pairs
    // are enough to make the handle attempt a handshake.
    mvl::crypto::key_pair cluster;
    mvl::crypto::key_pair user;
    mvl::crypto::generate_key_pair(cluster);
    mvl::crypto::generate_key_pair(user);
    const struct {
        const char* name;
        closing how;
    } cases[] = {{"closed at once", closing::at_once},
                 {"closed after the request", closing::after_the_request},
                 {"reset after the request", closing::reset_after_the_request}};
    for (const auto& c : cases) {
        for (const bool secured : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (secured ? ", secured" : ", not secured"));
            const auto node = closing_node(c.how);
            mvl::api::testing::opened_handle opened;
            ASSERT_EQ(mvl_option_set_timeout(opened.h, 3'000), MVL_SUCCESS);
            if (secured) {
                ASSERT_EQ(mvl_option_set_cluster_public_key(
                              opened.h, mvl::testing::key_text('P', cluster.public_key).c_str()),
                          MVL_SUCCESS);
                ASSERT_EQ(mvl_option_set_user_credentials(
                              opened.h, "dana", mvl::testing::key_text('S', user.secret_key).c_str()),
                          MVL_SUCCESS);
            }
            const mvl_error_t status = mvl_connect(opened.h, uri_of(node).c_str());
            const std::string message = opened.object().last_message();
            // Shows that the failure came from a connection the peer had taken, not from an
            // unreachable address. More than one is allowed, as connecting may try again.
            EXPECT_GE(node.connections(), 1);
            EXPECT_TRUE(MVL_ORIGIN(status) == MVL_ORIGIN_CONNECTION || status == MVL_E_LOGIN_FAILED)
                << std::hex << status << ": " << message;
            EXPECT_NE(status, MVL_E_INTERNAL_LOCAL);
            if (secured) {
                EXPECT_NE(message.find("secured handshake"), std::string::npos) << message;
                EXPECT_NE(message.find(uri_of(node)), std::string::npos) << message;
                EXPECT_NE(message.find("'dana'"), std::string::npos) << message;
            } else {
                EXPECT_EQ(message.find("handshake"), std::string::npos) << message;
            }
        }
    }
}

}  // namespace secured_handshake_cluster_test
