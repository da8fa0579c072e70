/*
 * Compares the serialized user configuration request with exact bytes, for short texts and for one
 * whose length needs two varint bytes.
 */
#include "client/wire/user_config_request.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::uint8_t> bytes_of(const mvl::protocol::control::user_config& c) {
    const auto built = mvl::client::serialize_user_config_request(c);
    EXPECT_FALSE(built.error);
    return {built.bytes.begin(), built.bytes.end()};
}

TEST(UserConfigRequest, GoldenBytes) {
    EXPECT_EQ(bytes_of({1, ""}), (std::vector<std::uint8_t>{0x1D, 0x00, 0x00, 0x01, 0x00}));
    EXPECT_EQ(bytes_of({2, "ab"}), (std::vector<std::uint8_t>{0x1D, 0x00, 0x00, 0x02, 0x02, 'a', 'b'}));
    // 200 does not fit in seven bits: 0x48 with the continuation bit is C8, then 01. The text
    // therefore starts at byte 6 instead of 5.
    const std::string text(200, 'u');
    const auto long_text = bytes_of({2, text});
    ASSERT_EQ(long_text.size(), 4u + 2u + 200u);
    EXPECT_EQ(long_text[4], 0xC8);
    EXPECT_EQ(long_text[5], 0x01);
    EXPECT_EQ(std::string(long_text.begin() + 6, long_text.end()), text);
}

}  // namespace
