/*
 * Pins the exact bytes of the timestamps request, once with every field filled and once with empty
 * lists and zero values.
 */
#include "client/wire/timestamps_request.h"

#include <gtest/gtest.h>

#include "runtime/serialization/serialization_testing.h"

namespace mvl::client {
namespace {

using serialization::testing::to_hex;

TEST(TimestampsRequest, FieldsInOrderWithTheNameTerminated) {
    // The -1 seconds cover a negative begin, which goes out as a full ten-byte varint, FF nine
    // times and then 01.
    const std::vector<mvl::time::interval> ranges = {{{0, 0}, {10, 5}}, {{-1, 0}, {300, 0}}};
    std::array<std::uint8_t, 16> item{};
    item[0] = 0x81;
    item[1] = 0x01;  // 0x0181 as the first 8 bytes
    item[8] = 0x7E;
    item[9] = 0x55;  // beyond the ninth byte: not sent
    const std::vector<std::array<std::uint8_t, 16>> items = {item};
    timestamps_request r{"t", 1000, {2, 0x0102}, ranges, 300, items};
    const built_payload p = build_timestamps_request(r);
    ASSERT_FALSE(p.error);
    EXPECT_EQ(p.payload_kind, payload_reads);
    // 85 00 is 133 and the next 00 the flag. Both 300s appear as AC 02, and the item's head 0x0181
    // = 385 becomes 81 03, followed by its ninth byte 7E.
    EXPECT_EQ(to_hex(p.bytes.data(), p.bytes.size()),
              "85 00 00 02 74 00 E8 07 02 02 00 00 00 00 00 00 00 02 01 00 00 00 00 00 00 02 00 00 0A 05 "
              "FF FF FF FF FF FF FF FF FF 01 00 AC 02 00 AC 02 01 81 03 7E");

    const timestamps_request empty{"", 0, {}, {}, 0, {}};
    const built_payload q = build_timestamps_request(empty);
    EXPECT_EQ(to_hex(q.bytes.data(), q.bytes.size()), "85 00 00 01 00 00 00 00 00 00");
}

}  // namespace
}  // namespace mvl::client
