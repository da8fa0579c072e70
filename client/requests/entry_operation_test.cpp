// The bytes of one entry's transaction step.
#include "client/requests/entry_operation.h"

#include <gtest/gtest.h>

namespace mvl {
namespace {

using bytes = std::vector<std::uint8_t>;

// Builds the request for one name and hands back its payload bytes. The id hashes size() + 1 bytes
// so that the NUL counts, and the id and client id are checked here, outside the payload.
bytes payload_of(const std::string& name, std::uint8_t operation, std::uint64_t position = 0) {
    const client::touched_entry entry{chord::make_id(name.c_str(), name.size() + 1), name};
    const client::prepared_carrier_request prepared =
        client::make_entry_operation_request(entry, operation, position, mvl::uuid{});
    EXPECT_FALSE(prepared.error);
    EXPECT_EQ(prepared.request.id, entry.first);
    EXPECT_EQ(prepared.request.client_id, position);
    return bytes(prepared.request.payload.begin(), prepared.request.payload.end());
}

TEST(EntryOperationRequest, NameWithItsNulThenTheOperation) {
    // Length byte 0x03 counts 't', '1' and the NUL; the last 0x03 is the operation. Position 5
    // appears nowhere in the bytes.
    EXPECT_EQ(payload_of("t1", 3, 5), (bytes{0x08, 0x00, 0x00, 0x03, 't', '1', 0x00, 0x03}));
    // A length of 127 (126 characters and the NUL) takes one varint byte, 128 two.
    for (const auto& [length, varint] :
         {std::pair{std::size_t{126}, bytes{0x7F}}, std::pair{std::size_t{127}, bytes{0x80, 0x01}}}) {
        const bytes payload = payload_of(std::string(length, 'n'), 4);
        // Three leading bytes, the varint, the characters, then NUL and operation: 126 characters
        // give 3 + 1 + 126 + 2 = 132, and 127 give 134.
        ASSERT_EQ(payload.size(), 3 + varint.size() + length + 2) << length;
        EXPECT_EQ(
            bytes(payload.begin() + 3, payload.begin() + 3 + static_cast<std::ptrdiff_t>(varint.size())),
            varint);
        EXPECT_EQ(payload[payload.size() - 2], 0x00);
        EXPECT_EQ(payload.back(), 4);
    }
}

}  // namespace
}  // namespace mvl
