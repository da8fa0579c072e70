/*
 * Feeds hand-encoded replies to the readers and checks both the decoded values and the refusal of
 * short or oversized input. The byte rows follow the varint encoding, low seven bits first, so
 * each expected number can be worked out from its bytes.
 */
#include "client/requests/statement_replies.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "runtime/errors/layer_categories.h"

namespace mvl::client {
namespace {

using bytes = std::vector<std::uint8_t>;
const boost::system::error_code short_input =
    serialization::make_error(serialization::serialization_error::unexpected_end);

// Copies the word in host order, as the reader expects it, so the expected values do not depend on
// the machine's byte order.
bytes with_word(bytes b, std::uint64_t word) {
    std::uint8_t raw[8];
    std::memcpy(raw, &word, 8);
    b.insert(b.end(), raw, raw + 8);
    return b;
}

TEST(BrokenShardsReply, ReadsEveryShardWithItsErrorWords) {
    // Two shards: offset 1500 with errors 7 and 9, offset 300 (two varint bytes) with none.
    bytes in = {0x02, 0xDC, 0x0B, 0x02};
    in = with_word(with_word(in, 7), 9);
    // 0xAC 0x02 is 44 + 2 x 128 = 300, and the final zero is the count of error words.
    in.insert(in.end(), {0xAC, 0x02, 0x00});
    serialization::input_stream stream(in);
    std::vector<broken_shard> shards;
    ASSERT_FALSE(read_broken_shards(stream, shards));
    const std::vector<broken_shard> expected = {{1500, {7, 9}}, {300, {}}};
    EXPECT_EQ(shards, expected);
    // Nothing left means the reader consumed exactly the bytes of both shards.
    EXPECT_EQ(stream.left, 0u);

    const bytes none = {0x00};
    // The vector still holds the two shards from above, so this also shows that a reply without
    // shards clears old contents.
    serialization::input_stream empty(none);
    ASSERT_FALSE(read_broken_shards(empty, shards));
    EXPECT_TRUE(shards.empty());
}

TEST(BrokenShardsReply, CountsBeyondTheInputAreRefusedBeforeReserving) {
    struct row {
        const char* what;
        bytes in;
    };
    // The first row passes the limit of ten per byte left (11 against 10), the second encodes
    // 2^32. The third wants 16 bytes of words with 8 left. The fourth asks for 536,870,912 words,
    // one more than the largest count whose bytes fit in 32 bits.
    const row rows[] = {
        {"eleven shards with one byte left", {0x0B, 0x00}},
        {"a count with its high word set", {0x80, 0x80, 0x80, 0x80, 0x10}},
        {"more error words than bytes", {0x01, 0x01, 0x02, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"error words past 32 bits of bytes", {0x01, 0x01, 0x80, 0x80, 0x80, 0x80, 0x02}},
        {"a shard cut short", {0x02, 0x01, 0x00}},
        {"nothing at all", {}},
    };
    for (const row& r : rows) {
        serialization::input_stream stream(r.in);
        std::vector<broken_shard> shards;
        EXPECT_EQ(read_broken_shards(stream, shards), short_input) << r.what;
    }
}

TEST(StatementReplies, TrimCountsAndDiskUsage) {
    const bytes trim = {0x05, 0x80, 0x01};
    serialization::input_stream t(trim);
    trim_counts counts;
    ASSERT_FALSE(read_trim_counts(t, counts));
    EXPECT_EQ(counts, (trim_counts{5, 128}));
    const bytes cut = {0x05};
    serialization::input_stream c(cut);
    EXPECT_EQ(read_trim_counts(c, counts), short_input);

    // The size is 0x68 + 7 x 128 = 104 + 896 = 1000.
    const bytes usage = {18, 0xE8, 0x07};
    serialization::input_stream u(usage);
    entry_disk_usage read;
    ASSERT_FALSE(read_entry_disk_usage(u, read));
    EXPECT_EQ(read, (entry_disk_usage{18, 1000}));
    const bytes type_only = {18};
    serialization::input_stream o(type_only);
    EXPECT_EQ(read_entry_disk_usage(o, read), short_input);
}

TEST(StatementReplies, ShardOffsetsRoundTowardsMinusInfinity) {
    struct row {
        std::int64_t ms;
        mvl::timespec expected;
    };
    // The smallest input leaves a remainder of -808 ms, which becomes 192 ms after borrowing a
    // second, without overflow.
    const row rows[] = {
        {1500, {1, 500'000'000}},
        {-1500, {-2, 500'000'000}},
        {-1000, {-1, 0}},
        {-1, {-1, 999'000'000}},
        {0, {0, 0}},
        {999, {0, 999'000'000}},
        {std::numeric_limits<std::int64_t>::min(), {-9223372036854776, 192'000'000}},
    };
    for (const row& r : rows) EXPECT_EQ(shard_offset_time(r.ms), r.expected) << r.ms;
}

}  // namespace
}  // namespace mvl::client
