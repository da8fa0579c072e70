// The carrier request record as the transport sends it: golden bytes of whole message bodies
// (alternatives 8 and 9), how records and payloads fall into gather pieces, and the reader's
// refusals.
#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

#include "client/network/ring_state.h"
#include "client/wire/message.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/serialization/serialization_testing.h"

namespace {

using mvl::chord::chord_carrier_request;
using mvl::protocol::message;
using mvl::serialization::input_stream;
using mvl::serialization::output_buffers;
using mvl::serialization::testing::bytes;
using mvl::serialization::testing::hex;
using mvl::serialization::testing::to_hex;

// No space at either end, so the callers add their own separators: zeros(3) is "00 00 00".
std::string zeros(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += i ? " 00" : "00";
    return s;
}

mvl::chord::entry_id target_id() {
    mvl::chord::entry_id id;
    // Every byte differs, A0 up to BF, so a shifted or reversed id cannot pass for the right one.
    // The hex text below is written out by hand to keep the expected bytes independent of this
    // loop.
    for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(0xA0 + i);
    return id;
}
const char* const target_hex =
    "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF B0 B1 B2 B3 B4 B5 B6 B7 B8 B9 BA BB BC BD BE BF";

// A request to a node as the fan-outs build it: unset node, flags 0x08, marker 1, options 2.
chord_carrier_request node_request(std::uint64_t client_id, std::span<const std::uint8_t> payload) {
    chord_carrier_request r;
    r.id = target_id();
    r.client_id = client_id;
    r.options = 0x08;
    r.flag = 1;
    r.payload_kind = 2;
    // The record only views the payload, so the caller's bytes must outlive it.
    r.payload = payload;
    return r;
}

// The piece count is kept beside the bytes because flattening hides how the body was gathered.
struct written {
    bytes body;
    std::size_t pieces;
};

// The message body (alternative byte included) and its gather pieces, with the scratch sized
// from the message's own bound.
written write(const message& m) {
    const auto bound = mvl::protocol::serialized_size_bound(m);
    // One byte more than the message's bound, for the alternative byte written ahead of it; the
    // piece bound below gets the same allowance.
    mvl::buffer scratch(static_cast<std::size_t>(bound.bytes) + 1);
    output_buffers out;
    mvl::serialization::write_cursor cur(scratch.data(), scratch.size());
    mvl::serialization::write_u8(out, cur, static_cast<std::uint8_t>(m.index()));
    mvl::protocol::serialize_message(out, cur, m);
    EXPECT_LE(out.size(), bound.pieces + 1);
    // Flattening copies the pieces while the scratch and the message are alive, so the result
    // depends on neither.
    return {mvl::serialization::testing::flatten(out), out.size()};
}

TEST(CarrierRequest, NodeRequestWithEmptyPayloadIs112Bytes) {
    // After the alternative byte come 39 bytes of node (id 32, family 1, address and port 6), 32
    // of target id, 3 zeros, 32 zeros and 6 closing bytes, the last being the payload length: 39 +
    // 32 + 3 + 32 + 6 = 112.
    const std::string expected = "08 " + zeros(32) + " 80 00 00 00 00 00 00 " + target_hex + " 00 00 00 " +
                                 zeros(32) + " 00 08 00 01 02 00";
    const auto w = write(message(node_request(0, {})));
    EXPECT_EQ(to_hex(w.body), expected);
    EXPECT_EQ(w.body.size(), 1u + 112u);
    EXPECT_EQ(w.pieces, 1u) << "no payload piece for an empty payload";

    const bytes golden = hex(expected);
    input_stream in(golden.data(), golden.size());
    // Starts as another alternative, so index 8 below can only come from the reader.
    message back = mvl::chord::arc{};
    ASSERT_FALSE(mvl::protocol::read_message_body(in, back));
    ASSERT_EQ(back.index(), 8u);
    EXPECT_EQ(std::get<8>(back), node_request(0, {}));
    EXPECT_TRUE(mvl::chord::is_unset(std::get<8>(back).node.address));
    EXPECT_EQ(in.left, 0u);
}

TEST(CarrierRequest, ClientIdIsAVarint) {
    // 300 is 2 * 128 + 44: the low seven bits, 0x2C, go first with the continuation bit set,
    // giving AC, and then 02. That is one byte more than client id 0 takes, hence 113.
    const auto w = write(message(node_request(300, {})));
    const bytes b = w.body;
    // alternative byte, node information (39), target id (32), then the client id.
    EXPECT_EQ(b[72], 0xAC);
    EXPECT_EQ(b[73], 0x02);
    EXPECT_EQ(b.size(), 1u + 113u);
}

TEST(CarrierRequest, VectorOfRecordsTakesTwoPiecesPerPayload) {
    const std::uint8_t payload_a[] = {0x73, 0x00, 0x02};
    const std::uint8_t payload_b[] = {0x74, 0x00};
    const std::vector<chord_carrier_request> records{node_request(0, payload_a), node_request(1, payload_b)};
    const auto w = write(message(records));
    // A payload is gathered from where it lies and not copied into the scratch, so it cannot join
    // the fields before or after it: two records give 2 * 2 pieces.
    EXPECT_EQ(w.pieces, 4u);  // header+count+fields, payload, fields, payload
    const std::string record_a = zeros(32) + " 80 00 00 00 00 00 00 " + target_hex + " 00 00 00 " +
                                 zeros(32) + " 00 08 00 01 02 03 73 00 02";
    const std::string record_b = zeros(32) + " 80 00 00 00 00 00 00 " + target_hex + " 01 00 00 " +
                                 zeros(32) + " 00 08 00 01 02 02 74 00";
    EXPECT_EQ(to_hex(w.body), "09 02 " + record_a + " " + record_b);

    // Empty payloads add no piece, so the next record's fields merge with this one's.
    const std::vector<chord_carrier_request> empty{node_request(0, {}), node_request(1, {}),
                                                   node_request(2, {})};
    EXPECT_EQ(write(message(empty)).pieces, 1u);
}

TEST(CarrierRequest, RoundTripKeepsEveryFieldAndViewsThePayload) {
    const std::uint8_t payload[] = {1, 2, 3, 4};
    // The client id needs more than 32 bits, so a narrowing on either side would change it.
    chord_carrier_request r = node_request(0x123456789, payload);
    r.node = {target_id(), {boost::asio::ip::make_address("fe80::1:2"), 2836}};
    r.uuid = {7, 8, target_id(), 9};
    r.options = 0x38;
    const auto w = write(message(r));
    // read_carrier_request() expects the record alone, so the alternative byte is skipped.
    input_stream in(w.body.data() + 1, w.body.size() - 1);
    chord_carrier_request back;
    ASSERT_FALSE(mvl::chord::read_carrier_request(in, back));
    EXPECT_EQ(back, r);
    EXPECT_TRUE(back.node.address.address().is_v6());
    EXPECT_EQ(back.node.address.address().to_v6().scope_id(), 0u);
    // Equal addresses show that the payload read back is a view of the input's last four bytes, so
    // the input has to outlive the record.
    EXPECT_EQ(back.payload.data(), w.body.data() + w.body.size() - sizeof payload);
    EXPECT_EQ(in.left, 0u);
    // IPv6 records carry the family byte 4 and 16 address bytes.
    EXPECT_EQ(w.body[1 + 32], 0x04);
}

TEST(CarrierRequest, ReaderRefusesBadFamilyShortPayloadAndCutRecords) {
    const auto unexpected_byte =
        mvl::serialization::make_error(mvl::serialization::serialization_error::unexpected_byte);
    const auto unexpected_end =
        mvl::serialization::make_error(mvl::serialization::serialization_error::unexpected_end);

    bytes bad_family = write(message(node_request(0, {}))).body;
    // Without the alternative byte the record starts at index 0, which puts the family byte right
    // after the 32-byte node id, at index 32.
    bad_family.erase(bad_family.begin());
    bad_family[32] = 0x05;
    input_stream in_family(bad_family.data(), bad_family.size());
    chord_carrier_request r;
    EXPECT_EQ(mvl::chord::read_carrier_request(in_family, r), unexpected_byte);

    bytes long_payload = write(message(node_request(0, {}))).body;
    long_payload.erase(long_payload.begin());
    // With an empty payload the record's last byte is the payload length, so overwriting it
    // changes only the announced size.
    long_payload.back() = 0x05;  // five payload bytes announced, none there
    long_payload.push_back(0xEE);
    input_stream in_long(long_payload.data(), long_payload.size());
    EXPECT_EQ(mvl::chord::read_carrier_request(in_long, r), unexpected_end);

    const std::uint8_t payload[] = {9, 9};
    bytes whole = write(message(node_request(300, payload))).body;
    whole.erase(whole.begin());
    // Every proper prefix has to be refused, the empty one included. The record is 115 bytes, 112
    // plus one for the longer client id and two of payload, and one of the cuts falls between the
    // two bytes of that id.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        input_stream in(whole.data(), cut);
        chord_carrier_request partial;
        EXPECT_EQ(mvl::chord::read_carrier_request(in, partial), unexpected_end) << "cut at " << cut;
    }
}

TEST(CarrierRequest, VectorCountBeyondTenTimesTheBytesLeftIsRefusedFirst) {
    // One byte left allows a count of at most 10, so 11 is the smallest count over the bound.
    const bytes body = hex("09 0B 00");  // 11 records announced, one byte left
    input_stream in(body.data(), body.size());
    message m;
    EXPECT_EQ(mvl::protocol::read_message_body(in, m),
              mvl::serialization::make_error(mvl::serialization::serialization_error::unexpected_end));
}

TEST(GatherList, FixedListTakesContiguousPiecesButNoNinthSlot) {
    std::uint8_t bytes_[64] = {};
    mvl::serialization::static_output_buffers<8> fixed;
    for (int i = 0; i < 20; ++i) fixed.append(bytes_ + i, 1);  // contiguous: one piece
    EXPECT_EQ(fixed.size(), 1u);
    // The first piece covers offsets 0 to 19. These bytes lie at 23, 25 and so on up to 35, none
    // touching the one before, so seven new slots fill the list.
    for (int i = 1; i < 8; ++i) fixed.append(bytes_ + 21 + 2 * i, 1);  // gaps: new slots
    EXPECT_EQ(fixed.size(), 8u);
    // Offset 60 touches nothing and would need a ninth slot. The refused append must leave the
    // list as it was, which the next append relies on.
    EXPECT_THROW(fixed.append(bytes_ + 60, 1), std::bad_alloc);
    EXPECT_EQ(fixed.size(), 8u);
    // Offset 36 directly follows the last piece at 35, so it extends that piece and needs no slot
    // even in a full list.
    fixed.append(bytes_ + 36, 1);  // touches the last piece: still accepted
    EXPECT_EQ(fixed.size(), 8u);
}

}  // namespace
