/*
 * Writes chord_carrier_request records to bytes and checks what read_carrier_request makes of
 * them. One test reads each record from its exact bytes and again with zeros after it, expecting
 * the same fields and the same number of bytes consumed. The other splices a bad field into a
 * known encoding, then checks the error and which fields were filled before it.
 */
#include "client/wire/carrier.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

#include "runtime/serialization/serialization_testing.h"

namespace mvl::chord {
namespace {

using serialization::input_stream;
using serialization::testing::bytes;

entry_id filled_id(std::uint8_t value) {
    entry_id id;
    id.fill(value);
    return id;
}

bytes wire_of(const chord_carrier_request& r) {
    std::uint8_t scratch[carrier_request_bytes_bound];
    serialization::output_buffers out;
    serialization::write_cursor cur(scratch, sizeof scratch);
    write_carrier_request(out, cur, r);
    return serialization::testing::flatten(out);
}

// Room after the record, as a record inside a long batch has.
bytes padded(bytes wire) {
    wire.resize(wire.size() + 2 * carrier_request_bytes_bound, 0x00);
    return wire;
}

const std::uint8_t payload[] = {0x01, 0x00, 0x00, 0xAA};

chord_carrier_request request(endpoint address, std::uint64_t wide) {
    chord_carrier_request r;
    r.node = {filled_id(0x11), address};
    r.id = filled_id(0x22);
    r.client_id = wide;
    // With wide = 300 this holds 300, then 300 >> 7 = 2, the id, and 300 again, which gives the 2
    // + 1 + 32 + 2 bytes that the failure test's offsets rest on.
    r.uuid = {wide, wide >> 7, filled_id(0x33), static_cast<std::uint32_t>(wide)};
    r.options = 0x1238;
    r.flag = 1;
    r.payload_kind = wide;
    r.payload = payload;
    return r;
}

TEST(CarrierRequest, ReadsTheSameWithOrWithoutRoomAfterIt) {
    const endpoint v4{boost::asio::ip::make_address("10.1.2.3"), 2836};
    const endpoint v6{boost::asio::ip::make_address("fe80::1:2"), 443};
    chord_carrier_request empty_payload = request(v4, 5);
    empty_payload.payload = {};
    const chord_carrier_request cases[] = {
        chord_carrier_request{}, request(v4, 0),   request(v4, 300),   request(v4, ~0ull),
        request(v4, 1ull << 62), request(v6, 300), request(v6, ~0ull), empty_payload,
    };
    for (const chord_carrier_request& c : cases) {
        const bytes exact = wire_of(c);
        SCOPED_TRACE(serialization::testing::to_hex(exact));
        for (const bytes& wire : {exact, padded(exact)}) {
            input_stream in(wire.data(), wire.size());
            chord_carrier_request back;
            ASSERT_FALSE(read_carrier_request(in, back));
            EXPECT_EQ(back, c);
            EXPECT_EQ(wire.size() - in.left, exact.size());
            if (!c.payload.empty()) {
                // The payload read back is a view into wire, not a copy. Its 4 bytes end the
                // record, so it starts at exact.size() - 4 and is usable only while wire lives.
                EXPECT_EQ(back.payload.data(), wire.data() + exact.size() - sizeof payload);
            }
        }
    }
}

TEST(CarrierRequest, FailingFieldStopsTheReadWithRoomAfterIt) {
    // The fields of request(v4, 300) by offset: node id 0, family 32, address and port 33, routing
    // id 39, client id 71 (2 bytes), uuid 73 (2 + 1 + 32 + 2 bytes), options 110, flag 112,
    // payload kind 113 (2 bytes), payload length 115, payload 116.
    const bytes good = wire_of(request({boost::asio::ip::make_address("10.1.2.3"), 2836}, 300));
    // The offsets in the table hold only for this layout, 116 bytes ahead of a 4-byte payload, so
    // a changed encoding stops the test here instead of splicing into the wrong field.
    ASSERT_EQ(good.size(), 120u);
    struct bad_case {
        const char* name;
        std::size_t at;
        std::size_t width;  // of the field replaced
        bytes replacing;
        serialization::error_code expected;
        bool id_read;         // the routing id was read before the failure
        bool client_id_read;  // so was the client id
    };
    // A 64-bit varint takes at most ten bytes, so eleven 0xFF bytes cannot be one. Offset 108 is
    // 73 + 2 + 1 + 32, the uuid's last number, a 32-bit value for which five bytes are the most.
    // The payload length FF FF FF 7F is well formed, 2^28 - 1, and fails against the bytes left.
    const bad_case cases[] = {
        {"family byte 5", 32, 1, {0x05}, serialization::unexpected_byte(), false, false},
        {"client id of eleven bytes", 71, 2, bytes(11, 0xFF), serialization::unexpected_end(), true, false},
        {"uuid counter of six bytes",
         108,
         2,
         {0x80, 0x80, 0x80, 0x80, 0x80, 0x01},
         serialization::unexpected_end(),
         true,
         true},
        {"payload beyond the input",
         115,
         1,
         {0xFF, 0xFF, 0xFF, 0x7F},
         serialization::unexpected_end(),
         true,
         true},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.name);
        bytes wire = good;
        const auto at = wire.begin() + static_cast<std::ptrdiff_t>(c.at);
        // erase returns the position where the field was, and insert fills it, so the sizes may
        // differ: eleven bytes for two turn 120 into 129.
        wire.insert(wire.erase(at, at + static_cast<std::ptrdiff_t>(c.width)), c.replacing.begin(),
                    c.replacing.end());
        wire = padded(wire);
        input_stream in(wire.data(), wire.size());
        chord_carrier_request r;
        EXPECT_EQ(read_carrier_request(in, r), c.expected);
        EXPECT_EQ(r.node.id, filled_id(0x11));
        EXPECT_EQ(r.id, c.id_read ? filled_id(0x22) : entry_id{});
        EXPECT_EQ(r.client_id, c.client_id_read ? 300u : 0u);
        // The payload is the last field, so it stays empty in each case, even when only its own
        // length is bad.
        EXPECT_TRUE(r.payload.empty());
    }
}

}  // namespace
}  // namespace mvl::chord
