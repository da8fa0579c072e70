/*
 * Drives a blocking client against a loopback peer whose lambda plays the node on a connected
 * socket, and checks what connect, exchange and disconnect leave behind. The first tests cover
 * plain TCP: timeouts, refusal and repeated calls. The others hand the client a user's credentials
 * and follow the secured session from the handshake, through sealed request and reply frames, to
 * the wiping of its keys. Faulty peers then send bad handshake replies, repeated frames or clear
 * text, and the client has to report an error instead of accepting them.
 */
#include "client/network/client.h"

#include <gtest/gtest.h>

#include "client/network/loopback_node_testing.h"
#include "runtime/errors/layer_categories.h"

namespace {

using namespace mvl;
using namespace mvl::network;
using namespace mvl::network::testing;

struct user {
    security_context security;
    std::vector<std::uint8_t> cluster_key;
    user(const node_credentials* node, const char* name = "alice") {
        security.user_name = name;
        crypto::generate_key_pair(security.user_keys);
        security.generate_exchange_keys();
        // A null node leaves cluster_key empty, which is how tests build credentials that cannot
        // start a secured handshake.
        if (node != nullptr) cluster_key.assign(node->cluster_public.begin(), node->cluster_public.end());
    }
    // The settings hold pointers into this object, so the user must outlive the client made from
    // them.
    client_settings settings(bool encrypt = false) const {
        client_settings s;
        s.timeout_ms = 5'000;
        s.encrypt = encrypt;
        s.security = &security;
        s.cluster_public_key = &cluster_key;
        return s;
    }
    const std::uint8_t* public_key() const { return security.user_keys.public_key.key.data(); }
};

bool all_zero(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return std::all_of(b, b + n, [](std::uint8_t x) { return x == 0; });
}

// The compared range runs from the start of the struct through the first byte of flag. Bytes after
// it, such as padding, are left out because nothing here fixes their value.
bool keys_wiped(const crypto::session_keys& k) {
    return all_zero(&k, offsetof(crypto::session_keys, flag) + 1);
}

TEST(NetworkClient, ZeroTimeoutFailsAfterTheTcpConnect) {
    loopback_peer peer([](int fd) { read_frame(fd); });
    boost::asio::io_context io;
    client_settings settings;
    settings.timeout_ms = 0;
    auto c = network::client::client::create(peer.endpoint(), io, settings, "zero");
    EXPECT_EQ(c->connect(), boost::system::errc::invalid_argument);
    EXPECT_FALSE(c->connected());
    // The socket is still open, so the error came after the TCP connection was made, not from a
    // failure to reach the peer.
    EXPECT_TRUE(c->get_session().is_open());
}

TEST(NetworkClient, RefusedConnectIsReportedWithItsContext) {
    // The inner block destroys the peer before the client connects. Its port was valid a moment
    // ago but no longer has a listener, hence the refusal.
    tcp_endpoint closed;
    {
        loopback_peer peer([](int) {}, 1, false);
        closed = peer.endpoint();
    }
    log_capture logs;
    boost::asio::io_context io;
    auto c = network::client::client::create(closed, io, client_settings{}, "refused probe");
    EXPECT_EQ(c->connect(), boost::asio::error::connection_refused);
    EXPECT_FALSE(c->connected());
    EXPECT_TRUE(logs.contains("source refused probe - client could not connect to 127.0.0.1:" +
                              std::to_string(closed.port()) + " (Connection refused), trying again"));
}

TEST(NetworkClient, ConnectIsBoundedByTheClientTimeout) {
    // A listener that never accepts, its queue filled: further handshakes are never answered.
    loopback_peer peer([](int) {}, 0, false);
    boost::asio::io_context io;
    client_settings settings;
    settings.timeout_ms = 100;
    // The earlier clients stay alive here so that their connections keep occupying the listener's
    // queue. Were they destroyed in each round, the queue might never fill.
    std::vector<client_ptr> fillers;
    boost::system::error_code last;
    // Stops at the first error, after 8 attempts at the latest. If all 8 succeed, last still holds
    // success and the expectation below fails.
    for (int i = 0; i < 8 && !last; ++i) {
        fillers.push_back(network::client::client::create(peer.endpoint(), io, settings, "filler"));
        last = fillers.back()->connect();
    }
    EXPECT_EQ(last, boost::system::errc::timed_out) << last.message();
}

TEST(NetworkClient, ConnectOnAConnectedClientAndDisconnectTwiceAreHarmless) {
    loopback_peer peer([](int fd) { read_frame(fd); });
    boost::asio::io_context io;
    auto c = network::client::client::create(peer.endpoint(), io, client_settings{}, "twice");
    ASSERT_FALSE(c->connect());
    // Remembers the socket so that the second connect can be shown to succeed without replacing
    // it.
    const auto socket = c->get_session().identity().first;
    EXPECT_FALSE(c->connect());
    EXPECT_EQ(c->get_session().identity().first, socket);
    c->disconnect();
    c->disconnect();
    EXPECT_FALSE(c->connected());
    EXPECT_EQ(c->get_session().remote_endpoint_text(), "socket closed");
}

TEST(NetworkClient, EncryptionWithoutKeysRefusesInsteadOfSendingPlain) {
    // Credentials without a cluster key, and no credentials at all: neither can seal.
    node_credentials node;
    user without_key(nullptr);
    user anonymous(&node);
    // The keys and the cluster key stay in place; only the missing name makes these credentials
    // unusable.
    anonymous.security.user_name.clear();
    for (const user* u : {&without_key, &anonymous}) {
        // The count is read after the inner block, once the client and then the peer are
        // destroyed, so it covers the whole life of the connection.
        std::atomic<std::size_t> received{0};
        {
            loopback_peer peer([&](int fd) {
                std::uint8_t b[64];
                ssize_t n;
                while ((n = ::recv(fd, b, sizeof b, 0)) > 0) received += static_cast<std::size_t>(n);
            });
            boost::asio::io_context io;
            auto c = network::client::client::create(peer.endpoint(), io, u->settings(true), "sealed only");
            EXPECT_EQ(c->connect(), crypto::make_error(crypto::crypto_error::security_disabled));
            EXPECT_FALSE(c->connected());
            protocol::message answer;
            const exchange_result r = c->exchange(protocol::message(chord::chord_request_ping{}), answer);
            EXPECT_EQ(r.error, crypto::make_error(crypto::crypto_error::security_disabled));
            // send clears the flag first and passes it to send_pieces only once a frame has been
            // built, so a refusal before that point leaves it false.
            EXPECT_FALSE(r.request_sent);
        }
        EXPECT_EQ(received.load(), 0u);
    }
}

TEST(SecureSession, CredentialsWithoutAClusterKeyStayPlainWhenEncryptionIsOff) {
    user bob(nullptr, "bob");
    loopback_peer peer([](int fd) {
        const bytes request = read_frame(fd);
        // The peer answers only a request that matches the clear frame byte for byte, so receiving
        // the value 4 also proves that the request was not sealed.
        if (request == plain_frame(protocol::message(chord::chord_request_ping{})))
            write_all(fd, plain_frame(reply_with_value(4)));
    });
    boost::asio::io_context io;
    auto c = network::client::client::create(peer.endpoint(), io, bob.settings(false), "plain");
    ASSERT_FALSE(c->connect());
    EXPECT_FALSE(c->keys_established());
    protocol::message answer;
    const exchange_result r = c->exchange(protocol::message(chord::chord_request_ping{}), answer);
    ASSERT_FALSE(r.error) << r.error.message();
    EXPECT_EQ(std::get<chord::chord_carrier_reply>(answer).result.value, 4);
}

TEST(SecureSession, HandshakeEstablishesKeysAndEveryFrameIsSealed) {
    node_credentials node;
    user alice(&node);
    crypto::session_keys node_keys;
    std::atomic<bool> request_opened{false};
    loopback_peer peer([&](int fd) {
        if (!serve_handshake(fd, node, alice.public_key(), node_keys)) return;
        // The reply value is ten times the request's number on this connection: 10 for the first,
        // 20 for the second, which the loop below expects in that order. An empty read ends the
        // serving.
        for (std::int64_t value = 1;; ++value) {
            const bytes request = read_frame(fd);
            if (request.empty()) return;
            const bytes plain = open_sealed_frame(node_keys, request);
            if (plain == message_plaintext(protocol::message(chord::chord_request_ping{})))
                request_opened = true;
            const bytes reply = message_plaintext(reply_with_value(value * 10));
            write_all(fd, blob_frame(sealed_bytes(node_keys, reply)));
        }
    });
    boost::asio::io_context io;
    // Encryption is not asked for here. Complete credentials alone must lead to a secured session,
    // which is why encrypt() is expected to be true after connect.
    auto c = network::client::client::create(peer.endpoint(), io, alice.settings(false), "secure");
    const auto connected = c->connect();
    ASSERT_FALSE(connected) << connected.message();
    EXPECT_TRUE(c->keys_established());
    EXPECT_TRUE(c->encrypt());
    // This is a copy, so it survives the sends that follow and the wipe at disconnect, and can be
    // compared with the nonce of the next connection.
    const auto first_nonce = c->keys().send_nonce;
    EXPECT_FALSE(all_zero(first_nonce.data(), first_nonce.size()));
    for (std::int64_t expected : {10, 20}) {
        protocol::message answer;
        const exchange_result r = c->exchange(protocol::message(chord::chord_request_ping{}), answer);
        ASSERT_FALSE(r.error) << r.error.message();
        // 10 is the position of chord_carrier_reply in the message variant. Checking it first
        // gives a readable failure where std::get would throw.
        ASSERT_EQ(answer.index(), 10u);
        EXPECT_EQ(std::get<chord::chord_carrier_reply>(answer).result.value, expected);
    }
    EXPECT_TRUE(request_opened);
    c->disconnect();
    EXPECT_TRUE(keys_wiped(c->keys()));
    EXPECT_FALSE(c->keys_established());
    // A new connection of the same client draws a new starting nonce.
    ASSERT_FALSE(c->connect());
    EXPECT_TRUE(c->keys_established());
    EXPECT_NE(c->keys().send_nonce, first_nonce);
}

TEST(SecureSession, RepliesThatDoNotAuthenticateFailTheHandshake) {
    node_credentials node;
    node_credentials impostor;
    user alice(&node);
    user mallory(&node, "mallory");
    // A row spoils one property of an otherwise valid reply: its length, its marker, the user key
    // it is sealed to or the cluster secret it is boxed with. The regular length is 248 bytes, so
    // -1 and +1 give the 247 and 249 of the names.
    struct row {
        const char* name;
        reply_faults faults;
    };
    std::string changed(protocol::handshake_marker);
    // Flips the lowest bit of the sixth character. The marker keeps its length, so the reply is
    // rejected for its content and not for its size.
    changed[5] ^= 1;
    const row rows[] = {
        {"247 bytes", {std::string(protocol::handshake_marker), -1, nullptr, nullptr}},
        {"249 bytes", {std::string(protocol::handshake_marker), +1, nullptr, nullptr}},
        {"changed marker", {changed, 0, nullptr, nullptr}},
        {"sealed to another user",
         {std::string(protocol::handshake_marker), 0, mallory.public_key(), nullptr}},
        {"boxed by another cluster key",
         {std::string(protocol::handshake_marker), 0, nullptr, impostor.cluster_secret.data()}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        crypto::session_keys node_keys;
        loopback_peer peer([&](int fd) {
            serve_handshake(fd, node, alice.public_key(), node_keys, r.faults);
            // Holds the peer's end open after the reply, so the client fails on the reply itself
            // and not on a closed connection.
            read_frame(fd);
        });
        boost::asio::io_context io;
        auto c = network::client::client::create(peer.endpoint(), io, alice.settings(true), "bad reply");
        // The same error is expected for every row, so a caller cannot tell which check failed.
        // is_permanent_error counts this code as permanent.
        EXPECT_EQ(c->connect(), crypto::make_error(crypto::crypto_error::authentication_failed));
        EXPECT_FALSE(c->connected());
        EXPECT_FALSE(c->keys_established());
        EXPECT_FALSE(c->get_session().is_open());
    }
}

TEST(SecureSession, ReplayedOrReorderedNodeFramesFailTheSession) {
    node_credentials node;
    user alice(&node);
    for (const bool reorder : {false, true}) {
        SCOPED_TRACE(reorder ? "reordered" : "replayed");
        crypto::session_keys node_keys;
        loopback_peer peer([&](int fd) {
            if (!serve_handshake(fd, node, alice.public_key(), node_keys)) return;
            // Both frames are sealed up front and in sequence, so first carries the earlier nonce
            // whichever is sent first. Each is a genuine frame under the session keys; only its
            // place in the stream can give it away.
            const bytes first = blob_frame(sealed_bytes(node_keys, message_plaintext(reply_with_value(1))));
            const bytes second = blob_frame(sealed_bytes(node_keys, message_plaintext(reply_with_value(2))));
            read_frame(fd);
            write_all(fd, reorder ? second : first);
            read_frame(fd);
            write_all(fd, reorder ? first : first);
            read_frame(fd);
        });
        boost::asio::io_context io;
        auto c = network::client::client::create(peer.endpoint(), io, alice.settings(true), "replay");
        ASSERT_FALSE(c->connect());
        protocol::message answer;
        // Passes in both cases: nonce_follows asks for a larger nonce, not for the next one, so
        // receiving second before first leaves a gap that is accepted.
        EXPECT_FALSE(c->exchange(protocol::message(chord::chord_request_ping{}), answer).error);
        // A replayed nonce equals the last one and a reordered one is below it, and nonce_follows
        // returns false for both. open_sealed then drops the opened text and disconnects, hence
        // the last expectation.
        const exchange_result r = c->exchange(protocol::message(chord::chord_request_ping{}), answer);
        EXPECT_EQ(r.error, crypto::make_error(crypto::crypto_error::authentication_failed));
        EXPECT_FALSE(c->connected());
    }
}

TEST(SecureSession, PlainReplyToASealedSessionIsRefused) {
    node_credentials node;
    user alice(&node);
    crypto::session_keys node_keys;
    loopback_peer peer([&](int fd) {
        if (!serve_handshake(fd, node, alice.public_key(), node_keys)) return;
        read_frame(fd);
        write_all(fd, plain_frame(reply_with_value(3)));
        read_frame(fd);
    });
    boost::asio::io_context io;
    auto c = network::client::client::create(peer.endpoint(), io, alice.settings(false), "downgrade");
    ASSERT_FALSE(c->connect());
    protocol::message answer;
    const exchange_result r = c->exchange(protocol::message(chord::chord_request_ping{}), answer);
    // Only the presence of an error is checked, because clear bytes read as a sealed frame can
    // fail at several steps: the length of the span, leftover bytes or the unsealing.
    EXPECT_TRUE(r.error);
    EXPECT_NE(answer.index(), 10u);
    // The clear reply must not switch the session back to clear text for later requests.
    EXPECT_TRUE(c->encrypt());
}

}  // namespace
