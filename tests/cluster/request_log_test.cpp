#include "tests/cluster/request_log.h"

#include <gtest/gtest.h>

#include "tests/cluster/reply_builder.h"

namespace request_log_test {

using namespace mvl;
using mvl::testing::direction;
using mvl::testing::log_entry;
using mvl::testing::request_log;

log_entry reply_entry() {
    log_entry e;
    e.dir = direction::out;
    e.node = 2;
    return e;
}

TEST(RequestLog, AReplyWithBytesOwedIsMadeAndDecodedOnceWhenRead) {
    mvl::uuid sent;
    sent.counter = 41;
    const std::vector<std::uint8_t> frame = mvl::testing::plain_frame(protocol::message(sent));
    request_log log;
    int made = 0;
    log.append(reply_entry(), [&] {
        ++made;
        return frame;
    });
    log_entry in;
    in.dir = direction::in;
    in.note = "bad header";
    in.bytes = std::make_shared<const std::vector<std::uint8_t>>(frame.begin(), frame.begin() + 4);
    log.append(in);
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(made, 0);

    for (int read = 0; read < 2; ++read) {
        const auto out = log.entries(direction::out);
        ASSERT_EQ(out.size(), 1u);
        ASSERT_TRUE(out[0].bytes);
        EXPECT_EQ(*out[0].bytes, frame);
        ASSERT_TRUE(out[0].message);
        const auto* got = std::get_if<mvl::uuid>(&*out[0].message);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->counter, 41u);
        EXPECT_EQ(out[0].node, 2u);
        const auto all = log.entries();
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[1].note, "bad header");
        EXPECT_FALSE(all[1].message);
    }
    EXPECT_EQ(made, 1);
}

TEST(RequestLog, AReplyClearedUnreadIsNeverMade) {
    request_log log;
    int made = 0;
    log.append(reply_entry(), [&] {
        ++made;
        return std::vector<std::uint8_t>{};
    });
    EXPECT_EQ(log.round_trips(), 0u);
    log.clear();
    EXPECT_EQ(log.size(), 0u);
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(made, 0);
    // Bytes that do not decode leave the entry without a message.
    log.append(reply_entry(), [] { return std::vector<std::uint8_t>{0x14, 0x0B}; });
    const auto out = log.entries();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes->size(), 2u);
    EXPECT_EQ(out[0].alternative(), -1);
}

}  // namespace request_log_test
