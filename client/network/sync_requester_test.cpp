/*
 * Runs the blocking requester against loopback nodes and checks what the caller gets back, what
 * the node saw and what stays in the pool. A scripted node records each frame and answers through
 * a function, while a fixture gives a test its own event loop, pool and requester. Retries are
 * told apart by counting: requests read by the node, connections opened and clients left idle. The
 * two encrypted tests build their peer by hand, since it must complete a handshake and seal its
 * answers.
 */
#include "client/network/sync_requester.h"

#include <gtest/gtest.h>

#include "client/network/loopback_node_testing.h"
#include "client/wire/carrier_payload.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/platform/endpoint_text.h"

// Named, so that its using-directives stay out of the other tests built in the same unit.
namespace sync_requester_test {
namespace {

using namespace mvl;
using namespace mvl::network;
using namespace mvl::network::testing;

// A node that answers each request of a connection with `reply(request frame)`, and closes the
// connection after `replies_per_connection` answers (0: never); an empty reply closes it at once.
struct scripted_node {
    std::function<bytes(const bytes&)> reply;
    int replies_per_connection = 0;
    std::atomic<int> requests{0};
    std::vector<bytes> frames;
    std::mutex lock;
    // Declared last because its handler uses the members above: they are built before the peer
    // starts and destroyed after it has gone.
    loopback_peer peer{[this](int fd) {
        for (int n = 0; replies_per_connection == 0 || n < replies_per_connection; ++n) {
            const bytes frame = read_frame(fd);
            // An empty frame is taken as the end of the connection; with replies_per_connection at
            // 0 the loop has no other end than this and an empty answer.
            if (frame.empty()) return;
            // Counted before the answer is made, so a request that is read and then dropped counts
            // as well.
            ++requests;
            {
                // Held only for the push: reply() may sleep, and a test reading frames should not
                // wait for it.
                std::lock_guard guard(lock);
                frames.push_back(frame);
            }
            const bytes answer = reply(frame);
            if (answer.empty()) return;  // closed on the request, unanswered
            write_all(fd, answer);
        }
    }};
    explicit scripted_node(std::function<bytes(const bytes&)> r, int per_connection = 0)
        : reply(std::move(r)), replies_per_connection(per_connection) {}
    chord::node_info node() const { return {chord::entry_id{7}, peer.endpoint()}; }
};

struct requester_fixture {
    // The order matters: the pool is built on the loop and the requester points at the pool, so
    // each is destroyed before what it uses.
    event_loop loop{"clibroker", 1};
    client_pool pool;
    sync_requester requester{pool};
    // Only the time-out is set; the other client settings keep their defaults. The long default
    // keeps a slow machine from failing tests that are not about time-outs.
    explicit requester_fixture(std::uint64_t timeout_ms = 5'000)
        : pool("sync", loop, [timeout_ms] {
              client_settings s;
              s.timeout_ms = timeout_ms;
              return s;
          }()) {}
};

bytes value_reply(std::int64_t value) {
    return plain_frame(reply_with_value(value));
}

TEST(SyncRequester, ReplicationFactorOutsideOneToFourBecomesOne) {
    // Each row is the value sent and the factor expected. 0x100000003 does not fit 32 bits; its
    // low half is 3, which lies in range and is accepted.
    const std::pair<std::int64_t, std::uint32_t> rows[] = {
        {4, 4}, {1, 1}, {5, 1}, {0, 1}, {0x100000003LL, 3}};
    for (const auto& [sent, expected] : rows) {
        SCOPED_TRACE(sent);
        // Made anew for each row, so that a message logged for one row cannot satisfy the check of
        // the next.
        log_capture logs;
        scripted_node node([value = sent](const bytes&) { return value_reply(value); });
        requester_fixture f;
        auto [ec, factor] = f.requester.get_replication_factor(node.node());
        ASSERT_FALSE(ec) << ec.message();
        EXPECT_EQ(factor, expected);
        // The message is expected exactly when the factor was replaced. The comparison narrows the
        // sent value first, so 0x100000003 counts as unchanged and must log nothing.
        EXPECT_EQ(logs.contains("4 invalid replication factor received"),
                  expected != static_cast<std::uint32_t>(sent));
        if (sent == 5) {
            EXPECT_TRUE(logs.contains("invalid replication factor received 5, setting to 1"));
        }
    }
}

TEST(SyncRequester, ConfigurationQueriesSendTheirKindInCarrierMessage23) {
    scripted_node node([](const bytes& frame) {
        // The kind is the last byte of the request: the payload ends the carrier request.
        const std::uint8_t kind = frame.back();
        // 1 shifted by 40 needs more than 32 bits, which shows that the buffer size is not
        // narrowed on its way to the caller.
        return value_reply(kind == 3 ? (1LL << 40) : kind == 5 ? 1 : 2);
    });
    requester_fixture f;
    auto [size_error, size] = f.requester.get_buffer_max_size(node.node());
    ASSERT_FALSE(size_error);
    EXPECT_EQ(size, 1ULL << 40);
    auto [profiling_error, profiling] = f.requester.get_profiling(node.node());
    ASSERT_FALSE(profiling_error);
    EXPECT_TRUE(profiling);
    // Both went over one pooled connection; the request is alternative 8 around message 23.
    EXPECT_EQ(node.peer.connections(), 1);
    // The node's handler appends to frames under this lock, so the test takes it before reading
    // them.
    std::lock_guard guard(node.lock);
    ASSERT_EQ(node.frames.size(), 2u);
    const bytes& first = node.frames[0];
    EXPECT_EQ(first[12], 8);
    // The last five bytes hold the whole payload and its length: 4 counts the two bytes of the
    // message id, the flag and the kind.
    const bytes tail(first.end() - 5, first.end());
    EXPECT_EQ(tail, (bytes{4, 23, 0, 0, 3})) << "payload length, message id 23, flag 0, kind 3";
    // A default endpoint has port 0, so another value shows that a successful request recorded its
    // connection's local end.
    EXPECT_NE(f.requester.local_endpoint().port(), 0);
}

TEST(SyncRequester, UnexpectedAlternativeOrCarrierErrorIsNotPooled) {
    chord::chord_carrier_reply failed;
    failed.result.error = kernel::make_error(kernel::kernel_error::access_denied);
    // The two rows fail at different depths: the uuid is rejected by the alternative check in
    // request(), while the carrier reply passes it and query_config() hands up the error inside.
    const std::pair<bytes, boost::system::error_code> rows[] = {
        {plain_frame(protocol::message(mvl::uuid{})),
         chord::make_error(chord::chord_error::unexpected_reply)},
        {plain_frame(protocol::message(failed)), kernel::make_error(kernel::kernel_error::access_denied)},
    };
    for (const auto& [reply, expected] : rows) {
        // The capture refers to an element of rows, which outlives the node made in this
        // iteration.
        scripted_node node([&answer = reply](const bytes&) { return answer; });
        requester_fixture f;
        auto [ec, factor] = f.requester.get_replication_factor(node.node());
        EXPECT_EQ(ec, expected) << ec.message();
        // A failed query gives 0, not the 1 that replaces a factor out of range, so the caller can
        // tell them apart.
        EXPECT_EQ(factor, 0u);
    }
    // A reply of another alternative leaves no client behind.
    scripted_node node([](const bytes&) { return plain_frame(protocol::message(mvl::uuid{})); });
    requester_fixture f;
    // The result is ignored on purpose: only the state of the pool afterwards is checked.
    f.requester.get_profiling(node.node());
    EXPECT_EQ(f.pool.idle_count(node.node().address), 0u);
}

chord::chord_carrier_request carrier_request(std::uint64_t payload_kind, const bytes& payload) {
    chord::chord_carrier_request r;
    r.flag = 1;
    r.payload_kind = payload_kind;
    r.payload = payload;
    return r;
}

// The one resend rule: a pooled connection the node closed while it was idle is seen before
// reuse, so the request goes once on a new connection whatever it does; one the node closes on
// the request itself is retried only when the request reads.
TEST(SyncRequester, PooledConnectionClosedByTheNodeIsRetriedOnlyForReadsOrUnsentRequestsNeverAfterATimeOut) {
    const bytes payload{2, 0, 0};
    // How the pooled connection fails the second request.
    enum class failure { closed_while_idle, closed_on_request, silent_on_request };
    struct row {
        const char* name;
        std::uint64_t payload_kind;
        failure how;
        bool succeeds;
        // Totals for the node over both requests of the row, the first successful one included.
        int requests;
        int connections;
    };
    // A read closed on the request: frame 1 is answered, frame 2 is read and dropped, and its
    // resend is frame 3 on a second connection, hence 3 and 2. The write stops after frame 2 on
    // its only connection, hence 2 and 1. When the connection closed while idle, the second
    // request reaches the node just once, so reads and writes alike give 2 and 2.
    const row rows[] = {
        {"read, closed while idle", mvl::client::payload_reads, failure::closed_while_idle, true, 2, 2},
        {"write, closed while idle", mvl::client::payload_writes, failure::closed_while_idle, true, 2, 2},
        {"read, closed on the request", mvl::client::payload_reads, failure::closed_on_request, true, 3, 2},
        {"write, closed on the request", mvl::client::payload_writes, failure::closed_on_request, false, 2,
         1},
        // A node too slow to answer is not cured by a new connection: sending again would only
        // spend a second time-out.
        {"read, unanswered past the time-out", mvl::client::payload_reads, failure::silent_on_request, false,
         2, 1},
        {"write, unanswered past the time-out", mvl::client::payload_writes, failure::silent_on_request,
         false, 2, 1},
    };
    // The silent node sleeps three times as long, 450 ms, so the client's time-out comes well
    // before the close.
    constexpr std::uint64_t short_timeout_ms = 150;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Shared through a pointer because std::function needs a copyable callable and an atomic
        // cannot be copied; copies of the lambda then keep one count, whichever connection a
        // request arrives on.
        auto answered = std::make_shared<std::atomic<int>>(0);
        // Closed while idle: every connection closes after one answer. On the request: the
        // second request is read and its connection closed unanswered. Silent: the second is
        // read and answered by a close only well past the client's time-out.
        scripted_node node(
            [answered, how = r.how](const bytes&) {
                // fetch_add() returns the count before the addition, so 1 marks the second
                // request. A resend sees 2 and is answered, which is how the retried read
                // succeeds.
                if (how != failure::closed_while_idle && answered->fetch_add(1) == 1) {
                    if (how == failure::silent_on_request)
                        std::this_thread::sleep_for(std::chrono::milliseconds(3 * short_timeout_ms));
                    return bytes{};
                }
                return value_reply(9);
            },
            r.how == failure::closed_while_idle ? 1 : 0);
        // Only the silent rows get the short time-out; in the others a time-out would hide the
        // failure under test.
        requester_fixture f(r.how == failure::silent_on_request ? short_timeout_ms : 5'000);
        const protocol::message request(carrier_request(r.payload_kind, payload));
        protocol::message reply;
        // This request opens the connection and leaves it in the pool; without it the second would
        // run on a fresh client, where may_resend() always says no.
        ASSERT_FALSE(f.requester.request(node.node().address, "client request", request, reply).error);
        EXPECT_EQ(f.pool.idle_count(node.node().address), 1u);
        // Let a close reach this side before the pooled connection is taken again.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto second = f.requester.request(node.node().address, "client request", request, reply);
        EXPECT_EQ(!second.error, r.succeeds) << second.error.message();
        if (r.how == failure::silent_on_request) {
            // The time-out must be reported as such, not as the close that the node makes later.
            EXPECT_EQ(second.error, boost::system::errc::timed_out) << second.error.message();
        }
        EXPECT_EQ(node.requests.load(), r.requests);
        EXPECT_EQ(node.peer.connections(), r.connections);
        // A retry that succeeds leaves one idle client, not two, although two connections were
        // opened; a failure leaves none.
        EXPECT_EQ(f.pool.idle_count(node.node().address), r.succeeds ? 1u : 0u);
    }
}

TEST(SyncRequester, FreshClientIsNotRetried) {
    tcp_endpoint closed;
    {
        // The peer lives only in this block. Its endpoint is copied out, and once the peer is gone
        // nothing listens there, so connecting is refused.
        loopback_peer gone([](int) {}, 1, false);
        closed = gone.endpoint();
    }
    log_capture logs;
    requester_fixture f;
    protocol::message reply;
    const auto r =
        f.requester.request(closed, "client request", protocol::message(chord::chord_request_ping{}), reply);
    EXPECT_EQ(r.error, boost::asio::error::connection_refused);
    // One failed connect and one failed request in the log show that there was no second attempt:
    // the client was not connected when it left the pool, so may_resend() answers false.
    EXPECT_EQ(logs.count("client could not connect to"), 1u);
    EXPECT_EQ(logs.count("could not receive response to synchronous request sent to " +
                         sys::endpoint_text(closed) + ": Connection refused"),
              1u);
    auto [unspecified, ec] =
        std::pair{tcp_endpoint(), f.requester.request(tcp_endpoint(), "client request",
                                                      protocol::message(chord::chord_request_ping{}), reply)};
    // A default endpoint names no node and fails with invalid_argument. Here ec is the requester's
    // whole result, hence the error member.
    EXPECT_EQ(ec.error, boost::system::errc::invalid_argument);
    (void)unspecified;
}

TEST(SyncRequester, SilentNodeTimesOutWithinTheClientTimeoutAndIsNotPooled) {
    std::atomic<bool> done{false};
    // The handler reads the request and keeps the connection open without answering, so that only
    // the client's own time-out can end the exchange. It refers to done, which is declared first
    // and so outlives the peer.
    loopback_peer silent([&](int fd) {
        read_frame(fd);
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    requester_fixture f(150);
    protocol::message reply;
    const auto r = f.requester.request(silent.endpoint(), "client request",
                                       protocol::message(chord::chord_request_ping{}), reply);
    // Releases the handler from its loop; otherwise it would keep sleeping while the peer is being
    // destroyed.
    done = true;
    EXPECT_EQ(r.error, boost::system::errc::timed_out);
    EXPECT_EQ(f.pool.idle_count(silent.endpoint()), 0u);
}

TEST(SyncRequester, ReadOnlyRequestsAreThoseThatLeaveTheNodeAsItWas) {
    const bytes payload{1};
    // The two lists differ in one kind. Kind 1 lacks the reads bit, so a single such entry turns
    // the whole list into a write; kind 6 has that bit beside another and still counts as a read.
    const std::pair<protocol::message, bool> rows[] = {
        {protocol::message(chord::chord_request_ping{}), true},
        {protocol::message(chord::chord_request_get_successor_of{}), true},
        {protocol::message(chord::chord_request_node_stop{}), false},
        {protocol::message(chord::chord_request_new_range{}), false},
        {protocol::message(carrier_request(mvl::client::payload_reads_entry, payload)), true},
        {protocol::message(carrier_request(mvl::client::payload_writes_entry, payload)), false},
        {protocol::message(std::vector{carrier_request(2, payload), carrier_request(1, payload)}), false},
        {protocol::message(std::vector{carrier_request(2, payload), carrier_request(6, payload)}), true},
    };
    for (const auto& [m, read_only] : rows) EXPECT_EQ(is_read_only_request(m), read_only) << m.index();
}

}  // namespace

namespace {

TEST(SyncRequester, SealedSessionAnswersTheConfigurationQuery) {
    node_credentials node;
    security_context security;
    security.user_name = "carol";
    crypto::generate_key_pair(security.user_keys);
    security.generate_exchange_keys();
    // The settings take a pointer to a vector, so the key is copied into a local one. Like
    // security, it is declared before the pool and so outlives the clients that use it.
    const std::vector<std::uint8_t> cluster_key(node.cluster_public.begin(), node.cluster_public.end());
    std::atomic<bool> opened{false};
    loopback_peer peer([&](int fd) {
        crypto::session_keys keys;
        // A failed handshake ends the handler without an answer, and the query then fails on the
        // client's side.
        if (!serve_handshake(fd, node, security.user_keys.public_key.key.data(), keys)) return;
        const bytes request = open_sealed_frame(keys, read_frame(fd));
        // The opened request is the carrier request itself: alternative 8, kind 2 at its end.
        if (request.empty() || request.front() != 8 || request.back() != 2) return;
        // Reached only when the request opened under the session keys and had the expected shape,
        // so the flag proves that the query travelled sealed.
        opened = true;
        write_all(fd, blob_frame(sealed_bytes(keys, message_plaintext(reply_with_value(3)))));
        // Waits for the client's next frame or its close, so that the handler does not end the
        // connection while the answer is still being read.
        read_frame(fd);
    });
    event_loop loop("clibroker", 1);
    client_settings settings;
    settings.encrypt = true;
    settings.security = &security;
    settings.cluster_public_key = &cluster_key;
    client_pool pool("sync", loop, settings);
    sync_requester requester(pool);
    auto [ec, factor] = requester.get_replication_factor({chord::entry_id{1}, peer.endpoint()});
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(factor, 3u);
    EXPECT_TRUE(opened);
}

}  // namespace

namespace {

TEST(SyncRequester, PooledSessionFailingAuthenticationIsNotRetried) {
    node_credentials node;
    security_context security;
    security.user_name = "frank";
    crypto::generate_key_pair(security.user_keys);
    security.generate_exchange_keys();
    const std::vector<std::uint8_t> cluster_key(node.cluster_public.begin(), node.cluster_public.end());
    // Counted over all connections of the peer, so a retry on a new connection would show up as a
    // third request.
    std::atomic<int> requests{0};
    loopback_peer peer([&](int fd) {
        crypto::session_keys keys;
        if (!serve_handshake(fd, node, security.user_keys.public_key.key.data(), keys)) return;
        // The second answer is sealed under keys of another session.
        crypto::session_keys stranger;
        // Fixed key and nonce bytes: they need only differ from the session's, so that the client
        // cannot authenticate what is sealed with them.
        const std::array<std::uint8_t, 32> k{9};
        const std::array<std::uint8_t, crypto::nonce_bytes> n{};
        stranger.set(k, k, n);
        for (;;) {
            if (read_frame(fd).empty()) return;
            // The first answer uses the right keys and lets the connection be pooled; from the
            // second on the stranger's keys are used.
            crypto::session_keys& sealing = ++requests == 1 ? keys : stranger;
            write_all(fd, blob_frame(sealed_bytes(sealing, message_plaintext(reply_with_value(1)))));
        }
    });
    event_loop loop("clibroker", 1);
    client_settings settings;
    settings.encrypt = true;
    settings.security = &security;
    settings.cluster_public_key = &cluster_key;
    client_pool pool("sync", loop, settings);
    sync_requester requester(pool);
    const chord::node_info target{chord::entry_id{1}, peer.endpoint()};
    // Puts an authenticated connection in the pool for the next query to reuse.
    ASSERT_FALSE(requester.get_profiling(target).first);
    const auto second = requester.get_profiling(target).first;
    // The query only reads, its connection was reused and the error is no time-out, so
    // is_permanent_error() alone keeps may_resend() from allowing a second send.
    EXPECT_EQ(second, crypto::make_error(crypto::crypto_error::authentication_failed));
    EXPECT_EQ(requests.load(), 2);
    EXPECT_EQ(peer.connections(), 1);
    // The client whose session failed authentication must not be left for a later request.
    EXPECT_EQ(pool.idle_count(peer.endpoint()), 0u);
}

}  // namespace

}  // namespace sync_requester_test
