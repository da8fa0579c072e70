// Whatever a peer sends, the node closes that connection and goes on serving.
#include <gtest/gtest.h>

#include "client/wire/frame.h"
#include "runtime/serialization/serialization_testing.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/raw_client.h"
#include "tests/cluster/testing_requests.h"

namespace mvl::testing::malformed_input_test {
namespace {

using serialization::testing::hex;

// Each row goes out on a fresh connection; the node must close it, log one incoming entry with the
// row's note and no decoded message, and send nothing. The bytes are 4 header bytes, the body
// length in 8 bytes with the low byte first, then the body: 2C 01 at offset 2 is version 300, and
// length 01 with body 11 asks for alternative 17.
TEST(StandinMalformedInput, EveryBadFrameClosesOnlyItsConnection) {
    struct row {
        const char* name;
        const char* bytes;
        const char* note;
    } rows[] = {
        {"bad magic", "15 0B 30 00 01 00 00 00 00 00 00 00 00", "bad header"},
        {"version 47", "14 0B 2F 00 01 00 00 00 00 00 00 00 00", "bad header"},
        {"version 300", "14 0B 2C 01 01 00 00 00 00 00 00 00 00", "bad header"},
        {"length 0", "14 0B 30 00 00 00 00 00 00 00 00 00", "length 0"},
        {"huge length", "14 0B 30 00 00 00 00 00 00 00 00 80", "frame above the input limit"},
        {"alternative 17", "14 0B 30 00 01 00 00 00 00 00 00 00 11", "unknown alternative"},
        {"alternative 200", "14 0B 30 00 01 00 00 00 00 00 00 00 C8", "unknown alternative"},
        {"ping with a byte left over", "14 0B 30 00 02 00 00 00 00 00 00 00 00 00", "body does not decode"},
        {"successor without its id", "14 0B 30 00 03 00 00 00 00 00 00 00 04 01 02", "body does not decode"},
        {"vector count beyond the bytes", "14 0B 30 00 03 00 00 00 00 00 00 00 09 FF 7F",
         "body does not decode"},
        {"ends inside a frame", "14 0B 30 00 40 00 00 00 00 00 00 00 04 01",
         "connection ended inside a frame"},
    };
    auto c = cluster::start(1);
    for (const auto& r : rows) {
        // The ping that ended the row before left its own entries. Both were logged before its
        // reply went out, so none arrives late after this; a client that disconnects between
        // frames adds no entry.
        c->node(0).log().clear();
        {
            raw_client client(c->node(0).endpoint());
            client.send(hex(r.bytes));
            // This header announces 0x40 = 64 body bytes but only 2 follow. Ending the send side
            // makes the node's body read fail; without it the node would go on waiting for the
            // other 62.
            if (std::string_view(r.name) == "ends inside a frame")
                client.socket().shutdown(boost::asio::socket_base::shutdown_send);
            EXPECT_TRUE(client.closed_by_peer()) << r.name;
        }
        ASSERT_TRUE(c->node(0).log().wait_for_size(1, std::chrono::milliseconds(2000))) << r.name;
        const auto in = c->node(0).log().entries(direction::in);
        ASSERT_EQ(in.size(), 1u) << r.name;
        EXPECT_EQ(in[0].note, r.note) << r.name;
        EXPECT_FALSE(in[0].message) << r.name;
        EXPECT_TRUE(c->node(0).log().entries(direction::out).empty()) << r.name;
        raw_client next(c->node(0).endpoint());
        protocol::message reply;
        EXPECT_TRUE(next.exchange(chord::chord_request_ping{}, reply)) << "after " << r.name;
    }
}

// The limit covers header and body together: 300 leaves 300 - 12 = 288 bytes for the body, so the
// first round is answered and the second, one byte longer, is closed on its header alone.
TEST(StandinMalformedInput, InputLimitTakesAFrameOfExactlyItsSizeAndNotOneByteMore) {
    cluster_options o;
    o.input_limit = 300;
    auto c = cluster::start(1, o);
    std::vector<std::shared_ptr<std::vector<std::uint8_t>>> keep;
    for (std::size_t extra : {0, 1}) {
        // A carrier request padded with a blob so that its frame is 300 + extra bytes.
        protocol::message m = carrier_request(2, {}, 0, keep);
        auto& r = std::get<chord::chord_carrier_request>(m);
        std::size_t size = 0;
        std::vector<std::uint8_t> padded;
        // Grows the blob byte by byte and builds the frame anew until it has exactly the wanted
        // size. Should the size ever step over the target, the bound of 310 ends the test instead
        // of looping on.
        for (std::size_t fill = 0; size != 300 + extra; ++fill) {
            padded.assign(3 + fill, 0);
            padded[0] = 2;
            r.payload = {padded.data(), padded.size()};
            serialization::output_buffers out;
            buffer scratch;
            protocol::write_frame(m, out, scratch);
            size = static_cast<std::size_t>(out.total_length());
            ASSERT_LE(size, 310u);
        }
        raw_client client(c->node(0).endpoint());
        protocol::message reply;
        if (extra == 0) {
            EXPECT_TRUE(client.exchange(m, reply));
            EXPECT_EQ(reply.index(), 10u);
        } else {
            client.send(m);
            EXPECT_TRUE(client.closed_by_peer());
        }
    }
}

}  // namespace
}  // namespace mvl::testing::malformed_input_test

namespace mvl::testing::malformed_input_test {
namespace {

TEST(StandinMalformedInput, AHandlerThatThrowsEndsOnlyItsConnection) {
    auto c = cluster::start(1);
    c->node(0).handlers().set(600, [](carrier_call&) -> carrier_answer { throw std::runtime_error("boom"); });
    std::vector<std::shared_ptr<std::vector<std::uint8_t>>> keep;
    {
        raw_client client(c->node(0).endpoint());
        client.send(protocol::message{carrier_request(600, {}, 0, keep)});
        EXPECT_TRUE(client.closed_by_peer());
    }
    // Two entries are due: the request, logged before its handler runs, and the one run() adds
    // when it catches the exception, which comes last and carries the message.
    ASSERT_TRUE(c->node(0).log().wait_for_size(2, std::chrono::milliseconds(2000)));
    EXPECT_EQ(c->node(0).log().entries().back().note, "request failed: boom");
    raw_client next(c->node(0).endpoint());
    protocol::message reply;
    EXPECT_TRUE(next.exchange(chord::chord_request_ping{}, reply));
}

}  // namespace
}  // namespace mvl::testing::malformed_input_test
