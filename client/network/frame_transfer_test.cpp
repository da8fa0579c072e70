/*
 * Runs a network client against in-process loopback peers and checks how whole frames are sent,
 * received, limited and refused. In the transfer tests a peer is started with a serve function, a
 * client is made for its endpoint and connected, one exchange or more runs, and then the result,
 * the connection state and sometimes the log are checked. Serve functions run on the peer's own
 * threads and capture test locals by reference, so those locals are declared before the peer,
 * whose destructor joins the threads. The last test opens no connection and checks a table of
 * error classifications.
 */
#include <gtest/gtest.h>

#include <thread>

#include "client/network/client.h"
#include "client/network/connection_error.h"
#include "client/network/frame_buffer_sizing.h"
#include "client/network/loopback_node_testing.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/memory/huge_block_cache.h"
#include "runtime/util/format_scaled.h"

namespace {

using namespace mvl;
using namespace mvl::network;
using namespace mvl::network::testing;
using boost::system::error_code;

// The client comes back unconnected; each test calls connect() itself, where a false error_code
// means success. The defaults accept up to 1 MiB of input and wait 5 seconds, so tests about
// limits, large replies or timeouts pass their own values.
client_ptr make_client(const tcp_endpoint& endpoint, boost::asio::io_context& io,
                       std::uint64_t limit = 1 << 20, std::uint64_t timeout_ms = 5'000) {
    client_settings settings;
    settings.timeout_ms = timeout_ms;
    settings.input_size_limit = limit;
    // The last argument turns up in the client's log lines: the closed-connection test looks for
    // "context test exchange", so the two texts must change together.
    return network::client::client::create(endpoint, io, settings, "test exchange");
}

// Serves one request on the connection with `answer`, which writes whatever it likes.
loopback_peer::serve_function answer_once(std::function<void(int)> answer) {
    // The request is read to its end before anything is answered, and a connection that ends early
    // gets no answer. Once this function returns the peer closes the descriptor, so a client sees
    // the end of the stream right after the reply.
    return [answer](int fd) {
        if (!read_frame(fd).empty()) answer(fd);
    };
}

// The header is 12 bytes (magic 2, version 2, length 8), so with 5-byte writes it spans three of
// them: 5, 5, then 2 bytes that travel with the first 3 of the body.
TEST(FrameTransfer, ReplyArrivingInPiecesShorterThanTheHeaderIsFramed) {
    const bytes reply = plain_frame(reply_with_value(77));
    loopback_peer peer(answer_once([&](int fd) {
        for (std::size_t i = 0; i < reply.size(); i += 5) {
            write_all(fd, reply.data() + i, std::min<std::size_t>(5, reply.size() - i));
            // Without the pause the kernel could join the small writes and the client might get
            // the whole header in one read.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }));
    boost::asio::io_context io;
    auto c = make_client(peer.endpoint(), io);
    ASSERT_FALSE(c->connect());
    protocol::message answer;
    const exchange_result r = c->exchange(protocol::message(chord::chord_request_ping{}), answer);
    ASSERT_FALSE(r.error) << r.error.message();
    ASSERT_TRUE(r.buffer);
    EXPECT_TRUE(r.request_sent);
    // Alternative 10 is the carrier reply. The fatal check comes first because std::get throws
    // when the variant holds another alternative.
    ASSERT_EQ(answer.index(), 10u);
    EXPECT_EQ(std::get<chord::chord_carrier_reply>(answer).result.value, 77);
}

// Sends `request`, a frame of more pieces than one sendmsg call takes, to a node that answers
// once; `got` is the frame the node read.
void exchange_long_frame(const protocol::message& request, bytes& got) {
    serialization::output_buffers pieces;
    mvl::buffer scratch;
    // Serialised here only to count the pieces: if the format ever needed 128 or fewer, the test
    // would stop instead of passing without a second send.
    ASSERT_FALSE(protocol::write_frame(request, pieces, scratch));
    ASSERT_GT(pieces.size(), 128u);
    // The peer is local to this function on purpose: its destructor joins the thread that writes
    // `got`, so the caller reads it only after that write is over.
    loopback_peer peer([&](int fd) {
        got = read_frame(fd);
        write_all(fd, plain_frame(reply_with_value(5)));
    });
    boost::asio::io_context io;
    auto c = make_client(peer.endpoint(), io);
    ASSERT_FALSE(c->connect());
    protocol::message answer;
    const exchange_result r = c->exchange(request, answer);
    ASSERT_FALSE(r.error) << r.error.message();
}

TEST(FrameTransfer, FrameOfMoreGatherPiecesThanOneSendTakesGoesOutWhole) {
    // A hundred carrier requests, two pieces each (their fields and their payload), make a frame
    // of about 200 pieces: more than one sendmsg call takes, so the send goes round again.
    std::vector<bytes> payloads;
    std::vector<chord::chord_carrier_request> requests(100);
    // Sizes run from 40 to 139 bytes and each payload repeats its own index, so a lost, doubled or
    // swapped piece changes the bytes the node reads.
    for (std::size_t i = 0; i < requests.size(); ++i)
        payloads.emplace_back(40 + i, static_cast<std::uint8_t>(i));
    for (std::size_t i = 0; i < requests.size(); ++i) {
        requests[i].client_id = i;
        requests[i].flag = 1;
        requests[i].payload = payloads[i];
    }
    const protocol::message request(requests);
    bytes got;
    exchange_long_frame(request, got);
    // plain_frame builds the header by hand and flattens the body into one run, so this compares
    // the header as well as the order of the pieces.
    EXPECT_EQ(got, plain_frame(request));
}

TEST(FrameTransfer, PayloadOfTwoHundredPiecesGoesOutAsTheSameBytesAsOneRun) {
    // One carrier request whose payload is 200 pieces of the caller's arrays, beside the same
    // request with the payload in one run: the node must read the same frame.
    std::vector<bytes> arrays;
    // Lengths cycle through 3 to 19 (i = 16 gives 19, i = 17 gives 3 again) and the fill values 0
    // to 199 are all different, which makes any misplaced piece visible.
    for (std::size_t i = 0; i < 200; ++i) arrays.emplace_back(3 + i % 17, static_cast<std::uint8_t>(i));
    std::vector<serialization::piece> pieces;
    bytes flat;
    for (const bytes& a : arrays) {
        pieces.emplace_back(a.data(), a.size());
        flat.insert(flat.end(), a.begin(), a.end());
    }
    chord::chord_carrier_request gathered;
    gathered.client_id = 4;
    gathered.flag = 1;
    gathered.payload_kind = 1;
    gathered.payload_pieces = pieces;
    chord::chord_carrier_request one_run = gathered;
    // The copy took the piece list along; it is cleared so that `flat` alone carries the payload.
    one_run.payload_pieces = {};
    one_run.payload = flat;
    // Equality is expected to depend on the payload's bytes and not on how they are split.
    EXPECT_EQ(gathered, one_run);
    bytes got;
    exchange_long_frame(protocol::message(std::vector<chord::chord_carrier_request>{gathered}), got);
    EXPECT_EQ(got, plain_frame(protocol::message(std::vector<chord::chord_carrier_request>{one_run})));
}

TEST(FrameTransfer, FrameAtTheInputLimitIsAcceptedAndOneByteMoreIsRefused) {
    // A blob reply whose whole frame is exactly `size` bytes.
    const auto frame_of_size = [](std::size_t size) {
        // Takes off the 12 header bytes and the varint length, which is 3 bytes for blobs of
        // 16,384 to 2,097,151. For 40,000 the blob is 39,985, and 12 + 3 + 39,985 gives 40,000
        // again.
        const std::size_t blob = size - 12 - 3;  // three varint bytes for these sizes
        return blob_frame(bytes(blob, 0x5A));
    };
    constexpr std::size_t limit = 40'000;
    for (const std::size_t size : {limit, limit + 1}) {
        log_capture logs(log::level::warning);
        const bytes reply = frame_of_size(size);
        ASSERT_EQ(reply.size(), size);
        loopback_peer peer(answer_once([&](int fd) { write_all(fd, reply); }));
        boost::asio::io_context io;
        auto c = make_client(peer.endpoint(), io, limit);
        ASSERT_FALSE(c->connect());
        const bytes request{1, 2, 3};
        std::span<const std::uint8_t> view;
        const exchange_result r = c->exchange(std::span<const std::uint8_t>(request), view);
        if (size == limit) {
            ASSERT_FALSE(r.error) << r.error.message();
            // The view covers the blob alone, without header or length: 39,985 bytes here.
            EXPECT_EQ(view.size(), size - 15);
            EXPECT_TRUE(std::all_of(view.begin(), view.end(), [](std::uint8_t b) { return b == 0x5A; }));
            EXPECT_FALSE(logs.contains("configured maximum"));
        } else {
            // A refusal hands back no buffer and drops the connection, unlike a decode failure,
            // which keeps both.
            EXPECT_EQ(r.error, make_error(network_error::input_buffer_too_small));
            EXPECT_FALSE(r.buffer);
            EXPECT_FALSE(c->connected());
            EXPECT_TRUE(logs.contains("3 received a " + util::format_scaled(limit + 1, 1024, "B") +
                                      " request - the configured maximum is " +
                                      util::format_scaled(limit, 1024, "B")))
                << ::testing::PrintToString(logs.lines());
        }
    }
}

TEST(FrameTransfer, ReplyOfAMebibyteOrMoreIsReceivedIntoABlockTheCacheKeeps) {
    // The sizes straddle the threshold once framing is added: the first blob gains 12 + 3 bytes
    // and ends one byte below large_frame_bytes, the second ends 15 above it.
    for (const std::size_t blob : {large_frame_bytes - 16, large_frame_bytes, 3 * large_frame_bytes}) {
        SCOPED_TRACE(blob);
        const bytes reply = blob_frame(bytes(blob, 0xA5));
        loopback_peer peer(answer_once([&](int fd) { write_all(fd, reply); }));
        boost::asio::io_context io;
        // The default limit of 1 MiB would refuse the larger replies before the cache came into
        // play, hence 16 MiB.
        auto c = make_client(peer.endpoint(), io, std::uint64_t{16} << 20);
        ASSERT_FALSE(c->connect());
        // Blocks left by an earlier round or test would be counted below, so the cache starts
        // empty.
        huge_block_cache::release();
        {
            // The inner scope ends the life of the result, and with it the buffer behind `view`,
            // before the cache is counted.
            const bytes request{1, 2, 3};
            std::span<const std::uint8_t> view;
            const exchange_result r = c->exchange(std::span<const std::uint8_t>(request), view);
            ASSERT_FALSE(r.error) << r.error.message();
            ASSERT_EQ(view.size(), blob);
            EXPECT_TRUE(std::all_of(view.begin(), view.end(), [](std::uint8_t b) { return b == 0xA5; }));
        }
        // The frame freed: from a mebibyte its block waits in the cache for the next frame.
        EXPECT_EQ(huge_block_cache::cached_blocks(), reply.size() >= large_frame_bytes ? 1u : 0u);
    }
    // The last round leaves a block cached; it is given back so that later tests do not inherit
    // it.
    huge_block_cache::release();
}

TEST(FrameTransfer, TheScratchOfALargeRequestGoesOnceItIsSent) {
    // A hundred thousand requests' fields are written into the session's scratch: kept, they would stay
    // with the pooled session after the exchange.
    std::vector<chord::chord_carrier_request> requests(100'000);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        requests[i].client_id = i;
        requests[i].flag = 1;
    }
    const protocol::message request(std::move(requests));
    std::size_t frames = 0;
    // Serves up to two requests on one connection and stops early if it closes. The counter
    // outlives the peer because it is declared before it.
    loopback_peer peer([&](int fd) {
        for (; frames < 2 && !read_frame(fd).empty(); ++frames)
            write_all(fd, plain_frame(reply_with_value(5)));
    });
    boost::asio::io_context io;
    auto c = make_client(peer.endpoint(), io);
    ASSERT_FALSE(c->connect());
    // The second round shows that the session can still build and send the same large frame after
    // giving up its scratch.
    for (int round = 0; round < 2; ++round) {
        protocol::message answer;
        const exchange_result r = c->exchange(request, answer);
        ASSERT_FALSE(r.error) << r.error.message();
        ASSERT_EQ(answer.index(), 10u);
        EXPECT_EQ(std::get<chord::chord_carrier_reply>(answer).result.value, 5);
        EXPECT_LT(c->get_session().frame_scratch.size(), buffer::large_block_bytes) << round;
    }
}

TEST(FrameTransfer, MalformedRepliesFailWithTheirErrors) {
    struct row {
        const char* name;
        bytes reply;
        error_code expected;
        bool keeps_connection;  // a decode failure leaves the socket to the caller
    };
    const bytes ping_reply = plain_frame(reply_with_value(1));
    // Byte 4 is the lowest byte of the little-endian length. Raising it by one and appending a
    // byte keeps header and size in agreement, so the frame arrives whole but one byte is left
    // after the message is decoded. The increment does not carry, so the body length must not end
    // in 0xFF.
    bytes truncated_body = ping_reply;  // announces more than the message holds
    truncated_body[4] += 1;
    truncated_body.push_back(0);
    // Two rows expect the same invalid_header but differ in the connection: an empty body keeps
    // it, a wrong magic drops it. The error code alone therefore does not tell a caller whether
    // the client is still connected.
    const row rows[] = {
        {"zero length", header(0), protocol::make_error(protocol::protocol_error::invalid_header), true},
        {"bad magic", concat({header(1, 0x0B15), {0}}),
         protocol::make_error(protocol::protocol_error::invalid_header), false},
        {"older protocol", concat({header(1, 0x0B14, 47), {0}}),
         protocol::make_error(protocol::protocol_error::invalid_version), false},
        {"spurious byte", truncated_body, make_error(network_error::spurious_data), true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        loopback_peer peer(answer_once([&](int fd) { write_all(fd, r.reply); }));
        boost::asio::io_context io;
        auto c = make_client(peer.endpoint(), io);
        ASSERT_FALSE(c->connect());
        protocol::message answer;
        const exchange_result result = c->exchange(protocol::message(chord::chord_request_ping{}), answer);
        EXPECT_EQ(result.error, r.expected) << result.error.message();
        // This is the client's own state: it is expected to stay connected after a decode failure
        // even though the peer closes its end once it has replied.
        EXPECT_EQ(c->connected(), r.keeps_connection);
        // Whatever was decoded stays backed by the buffer handed back with it.
        if (r.keeps_connection) {
            EXPECT_TRUE(result.buffer);
        }
    }
}

TEST(FrameTransfer, PeerClosingMidFrameIsAClosedConnectionAndDisconnects) {
    const bytes reply = plain_frame(reply_with_value(5));
    // Holds back the last three bytes; the close that follows the return then reaches the client
    // while it still waits for the rest of the frame.
    loopback_peer peer(answer_once([&](int fd) { write_all(fd, reply.data(), reply.size() - 3); }));
    log_capture logs;
    boost::asio::io_context io;
    auto c = make_client(peer.endpoint(), io);
    ASSERT_FALSE(c->connect());
    protocol::message answer;
    const exchange_result r = c->exchange(protocol::message(chord::chord_request_ping{}), answer);
    EXPECT_EQ(r.error, make_error(network_error::closed_by_peer));
    EXPECT_TRUE(is_connection_error(r.error));
    EXPECT_FALSE(c->connected());
    EXPECT_TRUE(logs.contains("could not receive: session gracefully closed by peer"));
    EXPECT_TRUE(
        logs.contains("context test exchange - could not receive the data: session gracefully closed"));
}

TEST(FrameTransfer, SilentNodeTimesOutWithinTheClientTimeout) {
    // Written by the test thread and read by the peer's, hence atomic.
    std::atomic<bool> done{false};
    loopback_peer peer([&](int fd) {
        read_frame(fd);
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    boost::asio::io_context io;
    auto c = make_client(peer.endpoint(), io, 1 << 20, 150);
    ASSERT_FALSE(c->connect());
    protocol::message answer;
    const exchange_result r = c->exchange(protocol::message(chord::chord_request_ping{}), answer);
    // Must be set before the peer is destroyed: its destructor joins the serving thread, whose
    // loop looks only at this flag and is not woken by the socket's shutdown.
    done = true;
    EXPECT_EQ(r.error, boost::system::errc::timed_out) << r.error.message();
    // The node read the request and only the reply is missing, so the caller learns that the
    // request went out despite the error.
    EXPECT_TRUE(r.request_sent);
    // With the connection dropped, a late reply cannot be taken for the answer to a later request.
    EXPECT_FALSE(c->connected());
}

TEST(FrameTransfer, PermanentErrorsAreThoseANewConnectionCannotCure) {
    namespace errc = boost::system::errc;
    // The empty error_code counts as permanent too, since there is nothing for a new connection to
    // cure. Protocol errors in the table are permanent, while a reset, a timeout, an end of
    // stream, an oversized reply and a truncated decode are not.
    const std::pair<error_code, bool> rows[] = {
        {error_code(), true},
        {boost::asio::error::operation_aborted, true},
        {boost::asio::error::operation_not_supported, true},
        {boost::asio::error::no_permission, true},
        {boost::asio::error::address_family_not_supported, true},
        {errc::make_error_code(errc::not_enough_memory), true},
        {errc::make_error_code(errc::invalid_argument), true},
        {crypto::make_error(crypto::crypto_error::authentication_failed), true},
        {crypto::make_error(crypto::crypto_error::invalid_key), true},
        {protocol::make_error(protocol::protocol_error::invalid_version), true},
        {protocol::make_error(protocol::protocol_error::not_implemented), true},
        {protocol::make_error(protocol::protocol_error::invalid_header), true},
        {boost::asio::error::connection_reset, false},
        {errc::make_error_code(errc::timed_out), false},
        {boost::asio::error::eof, false},
        {make_error(network_error::input_buffer_too_small), false},
        {serialization::make_error(serialization::serialization_error::unexpected_end), false},
    };
    for (const auto& [ec, permanent] : rows) EXPECT_EQ(is_permanent_error(ec), permanent) << ec.message();
}

}  // namespace
