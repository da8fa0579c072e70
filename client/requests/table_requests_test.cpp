/*
 * Pins the exact bytes of several request payloads, so that a change in field order, length prefix
 * or number encoding shows up as a different hex string. It also checks the read bit of two
 * payloads and the spare room in front of one.
 */
#include "client/requests/table_requests.h"

#include <gtest/gtest.h>

#include "client/requests/entry_content_read.h"
#include "client/requests/single_entry_requests.h"
#include "client/requests/table_cache.h"
#include "runtime/serialization/serialization_testing.h"

namespace {

using namespace mvl::serialization::testing;
using std::string_view_literals::operator""sv;

// Uses EXPECT because ASSERT cannot return from a function with a value; on an error the bytes are
// still printed and compared.
std::string payload_hex(const mvl::client::built_payload& p) {
    EXPECT_FALSE(p.error);
    return to_hex(p.bytes.data(), p.bytes.size());
}

TEST(TableRequestPayloads, GoldenBytes) {
    // 6E is 110, 02 74 00 is the name with its NUL counted, E8 07 is 1000 and the last 00 is the
    // column count.
    EXPECT_EQ(payload_hex(mvl::client::build_create_table_request({"t\0"sv, 1000, {}})),
              "6E 00 00 02 74 00 E8 07 00");

    // "p" has no symbol table and ends in a lone 00; "s" ends in 02 73 79, its table name without
    // a NUL.
    const mvl::client::column_definition columns[] = {{"p\0"sv, 0, {}}, {"s\0"sv, 5, "sy"}};
    EXPECT_EQ(payload_hex(mvl::client::build_create_table_request({"t\0"sv, 1000, columns})),
              "6E 00 00 02 74 00 E8 07 02 02 70 00 00 00 02 73 00 05 02 73 79");

    const std::uint8_t content[] = {1, 2, 3};
    const auto p141 = mvl::client::build_message_141({content, "e\0"sv});
    EXPECT_EQ(payload_hex(p141), "8D 00 00 03 01 02 03 02 65 00");
    EXPECT_EQ(p141.payload_kind & mvl::client::payload_reads, 0u);

    EXPECT_EQ(payload_hex(mvl::client::build_column_description_request("t\0"sv, "c\0"sv)),
              "74 00 00 02 74 00 02 63 00");

    const mvl::client::privilege_change change{"a\0"sv, "u", 0, 3, 4};
    EXPECT_EQ(payload_hex(mvl::client::build_privilege_change_request(16, change)),
              "10 00 00 02 61 00 01 75 00 03 04");
}

TEST(EntryContentRequest, MessageTwoFollowsThirteenBytesOfFrameRoom) {
    const auto p = mvl::client::build_entry_content_request("name\0"sv);
    ASSERT_FALSE(p.error);
    ASSERT_TRUE(p.buffer);
    ASSERT_EQ(p.buffer->size(), mvl::client::frame_header_room + p.bytes.size());
    // Together with the size check above, this fixes the room at 13 bytes, with the payload
    // filling the rest of the buffer.
    EXPECT_EQ(p.bytes.data(), p.buffer->data() + 13);
    EXPECT_EQ(payload_hex(p), "02 00 00 05 6E 61 6D 65 00");
    EXPECT_NE(p.payload_kind & mvl::client::payload_reads, 0u);
}

}  // namespace
