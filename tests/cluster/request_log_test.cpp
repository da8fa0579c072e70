#include "tests/cluster/request_log.h"

#include <gtest/gtest.h>

#include <map>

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

TEST(RequestLog, PastItsBoundTheOldestEntriesLetTheirBytesGoAndKeepTheirFacts) {
    mvl::uuid sent;
    const std::vector<std::uint8_t> reply = mvl::testing::plain_frame(protocol::message(sent));
    const std::vector<std::uint8_t> ping =
        mvl::testing::plain_frame(protocol::message(chord::chord_request_ping{}));
    const std::size_t pair = reply.size() + ping.size();
    // Room for three requests and replies: the rest of the session is let go, oldest first.
    const std::size_t pairs = request_log::kept_frames + 10;
    request_log log(3 * pair);
    int made = 0;
    for (std::size_t i = 0; i < pairs; ++i) {
        log_entry in;
        in.dir = direction::in;
        in.bytes = std::make_shared<const std::vector<std::uint8_t>>(ping);
        mvl::testing::decode_entry(in);
        log.append(in);
        log_entry out = reply_entry();
        out.frame_size = reply.size();
        out.frame_alternative = static_cast<int>(protocol::message(sent).index());
        log.append(out, [&] {
            ++made;
            return reply;
        });
        EXPECT_LE(log.held_bytes(), std::max(3 * pair, request_log::kept_frames * pair / 2 + pair));
    }
    EXPECT_EQ(log.size(), 2 * pairs);
    EXPECT_EQ(log.round_trips(), pairs);
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 2 * pairs);
    // The replies let go before the first read were never made.
    EXPECT_EQ(made, static_cast<int>(request_log::kept_frames / 2));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const bool kept = i >= entries.size() - request_log::kept_frames;
        EXPECT_EQ(entries[i].bytes != nullptr, kept);
        EXPECT_EQ(entries[i].message.has_value(), kept);
        EXPECT_EQ(entries[i].frame_size, i % 2 == 0 ? ping.size() : reply.size());
        EXPECT_EQ(entries[i].alternative(), entries.back().alternative() * static_cast<int>(i % 2));
    }
    EXPECT_EQ(log.held_bytes(), request_log::kept_frames / 2 * pair);
    log.clear();
    EXPECT_EQ(log.held_bytes(), 0u);
}

// Past its entry limit the log drops its oldest entries whole (a reply owed then is never made),
// while the counts still cover every frame since the last clear; a raised limit keeps more from
// then on, and clearing starts the counts again.
TEST(RequestLog, PastItsEntryLimitTheOldestEntriesGoAndTheCountsStay) {
    mvl::uuid sent;
    const std::vector<std::uint8_t> reply = mvl::testing::plain_frame(protocol::message(sent));
    static constexpr std::uint8_t select_fetch[] = {0x86, 0x00};  // carrier message 134
    static constexpr std::uint8_t range_read[] = {0x73, 0x00};    // 115
    chord::chord_carrier_request first, second;
    first.payload = select_fetch;
    first.options = 56;
    second.payload = range_read;
    const std::vector<std::uint8_t> carriers = mvl::testing::plain_frame(
        protocol::message(std::vector<chord::chord_carrier_request>{first, second, first}));
    struct limit_row {
        const char* what;
        std::size_t limit;
        std::size_t pairs;  // requests, each followed by its reply
    };
    const limit_row rows[] = {
        {"within the limit", 64, 20},
        {"twice past the limit", request_log::kept_frames * 2, request_log::kept_frames * 2},
        {"far past the limit", request_log::kept_frames, 1000},
    };
    for (const limit_row& r : rows) {
        SCOPED_TRACE(r.what);
        request_log log(request_log::default_held_limit, r.limit);
        int made = 0;
        for (std::size_t i = 0; i < r.pairs; ++i) {
            log_entry in;
            in.dir = direction::in;
            in.connection = i;
            in.bytes = std::make_shared<const std::vector<std::uint8_t>>(carriers);
            mvl::testing::decode_entry(in);
            log.append(in);
            log_entry out = reply_entry();
            out.connection = i;
            out.frame_size = reply.size();
            log.append(out, [&] {
                ++made;
                return reply;
            });
        }
        const std::size_t total = 2 * r.pairs;
        const std::size_t kept = std::min(total, r.limit);
        EXPECT_EQ(log.size(), total);
        EXPECT_EQ(log.dropped(), total - kept);
        EXPECT_TRUE(log.wait_for_size(total, std::chrono::milliseconds(0)));
        EXPECT_FALSE(log.wait_for_size(total + 1, std::chrono::milliseconds(0)));
        // A frame counts once per id however many of its requests carry it.
        EXPECT_EQ(log.round_trips(), r.pairs);
        EXPECT_EQ(log.round_trips(134), r.pairs);
        EXPECT_EQ(log.round_trips(115), r.pairs);
        EXPECT_EQ(log.round_trips(134, 56), r.pairs);
        EXPECT_EQ(log.round_trips(134, 0), 0u);
        EXPECT_EQ(log.round_trips(115, 0), r.pairs);
        EXPECT_EQ(log.round_trips(23), 0u);
        // Per id every request: the 134 twice a frame.
        EXPECT_EQ(log.requests_by_id(),
                  (std::map<std::uint16_t, std::size_t>{{115, r.pairs}, {134, 2 * r.pairs}}));
        const auto entries = log.entries();
        ASSERT_EQ(entries.size(), kept);
        // The newest entries, in order, each whole.
        for (std::size_t i = 0; i < kept; ++i) {
            const std::size_t appended = total - kept + i;
            EXPECT_EQ(entries[i].connection, appended / 2) << i;
            EXPECT_EQ(entries[i].dir, appended % 2 == 0 ? direction::in : direction::out) << i;
            EXPECT_TRUE(entries[i].message) << i;
        }
        EXPECT_EQ(made, static_cast<int>(kept / 2));
        log.keep_entries(total + 1);
        log.append(reply_entry());
        EXPECT_EQ(log.entries().size(), kept + 1);
        log.clear();
        EXPECT_EQ(log.size(), 0u);
        EXPECT_EQ(log.dropped(), 0u);
        EXPECT_EQ(log.round_trips(134), 0u);
        EXPECT_TRUE(log.requests_by_id().empty());
        EXPECT_TRUE(log.entries().empty());
    }
}

}  // namespace request_log_test
