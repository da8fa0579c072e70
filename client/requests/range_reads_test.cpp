/*
 * Checks that two ways of collecting range replies by shard agree: one decodes chunks into owned
 * records, the other keeps views into the received bytes. The copying reader is the reference, so
 * its shards, offsets, values and error codes are what the viewing reader is compared with. Hex
 * strings stand for node replies, and small helpers lay them out either in one shared frame or in
 * plain vectors. Where two nodes answer for one shard, the inputs run in both orders, since the
 * kept record must not depend on arrival. The last test covers merging the row bitmaps of several
 * ranges.
 */
#include "client/requests/range_reads.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/serialization/serialization_testing.h"

namespace mvl::client {
namespace {

// Builds a list holding one chunk. Offsets and values are passed separately and not checked
// against each other, so a caller must give equal counts for a well-formed chunk.
protocol::double_chunks chunks_of(std::uint64_t base, std::vector<std::int64_t> offsets,
                                  std::vector<double> values) {
    protocol::double_chunks out(1);
    out[0].base_time_ms = base;
    out[0].offsets.assign(offsets.begin(), offsets.end());
    out[0].values.assign(values.begin(), values.end());
    return out;
}

// Each pair is fed in both orders into fresh records, and both must end with the same values. With
// one point against two, the two-point answer stays whether it comes first or second.
TEST(RangeShards, TwoAnswersForOneShardKeepTheSameRecordInEitherOrder) {
    struct answer_pair {
        const char* name;
        protocol::double_chunks first;
        protocol::double_chunks second;
        std::vector<double> kept;
    };
    std::vector<answer_pair> cases;
    cases.push_back({"more points", chunks_of(7, {1}, {9.0}), chunks_of(7, {1, 2}, {1.0, 2.0}), {1.0, 2.0}});
    // Equal counts and equal offsets leave only the values to decide: 2.0 is kept over 1.5.
    cases.push_back({"same count", chunks_of(7, {1}, {2.0}), chunks_of(7, {1}, {1.5}), {2.0}});
    cases.push_back({"earlier offsets", chunks_of(7, {2}, {1.0}), chunks_of(7, {1}, {5.0}), {5.0}});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        shard_records<protocol::double_column_chunk> forward;
        // A temporary copy is handed over because each answer is needed again for the backward
        // pass.
        keep_shards(forward, protocol::double_chunks(c.first));
        keep_shards(forward, protocol::double_chunks(c.second));
        shard_records<protocol::double_column_chunk> backward;
        keep_shards(backward, protocol::double_chunks(c.second));
        keep_shards(backward, protocol::double_chunks(c.first));
        ASSERT_EQ(forward.shards.size(), 1u);
        ASSERT_EQ(backward.shards.size(), 1u);
        const auto& f = forward.shards.at(7).values;
        const auto& b = backward.shards.at(7).values;
        EXPECT_EQ(std::vector<double>(f.begin(), f.end()), c.kept);
        EXPECT_EQ(std::vector<double>(b.begin(), b.end()), c.kept);
    }
}

using serialization::testing::hex;

// Replies whose contents are the given bytes, viewed in place as a received frame's are.
std::vector<chord::chord_carrier_reply> replies_viewing(
    const std::vector<std::vector<std::uint8_t>>& contents) {
    // The replies point into the caller's vectors, so those must stay alive and unresized while
    // the replies are read.
    std::vector<chord::chord_carrier_reply> out(contents.size());
    for (std::size_t i = 0; i < contents.size(); ++i)
        out[i].result.set_content(contents[i].data(), contents[i].size());
    return out;
}

// Packs the contents back to back into one buffer and points each reply at its own slice. Contents
// of 3 and 5 bytes give an 8-byte buffer with slices starting at 0 and 3. The replies hold bare
// pointers, so the returned frame must be held for as long as they are read.
std::shared_ptr<mvl::buffer> frame_of(const std::vector<std::vector<std::uint8_t>>& contents,
                                      std::vector<chord::chord_carrier_reply>& replies) {
    // The total is summed first because the slices are pointers into the buffer, which therefore
    // has to have its final size before the first one is set.
    std::size_t bytes = 0;
    for (const auto& c : contents) bytes += c.size();
    auto frame = std::make_shared<mvl::buffer>(bytes);
    std::size_t at = 0;
    replies.assign(contents.size(), {});
    for (std::size_t i = 0; i < contents.size(); ++i) {
        std::copy(contents[i].begin(), contents[i].end(), frame->data() + at);
        replies[i].result.set_content(frame->data() + at, contents[i].size());
        at += contents[i].size();
    }
    return frame;
}

// Double contents: kind 0, then chunks (leading, base, offsets, values).
const std::string shard7_two_points =
    "00 01 00 07 02 01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00"
    " 02 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 40";
const std::string shard7_one_point = "00 01 00 07 01 01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 E0 3F";
const std::string shard7_one_later_point =
    "00 01 00 07 01 02 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00";
const std::string shard7_one_smaller_value =
    "00 01 00 07 01 01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 F0 3F";
const std::string shards_9_and_3 =
    "00 02 05 09 01 FF FF FF FF FF FF FF FF 01 00 00 00 00 00 00 08 40"
    " 00 03 00 00";

// Runs the same node contents through both readers for column kind N and requires equal shards. A
// failed ASSERT returns from this helper only, so the calling test goes on with its next set.
template <int N>
void expect_same_shards(const std::vector<std::string>& node_contents) {
    using chunk_type = typename range_chunk_of<N>::type;
    using value_type = typename range_value_of<N>::type;
    std::vector<std::vector<std::uint8_t>> contents;
    for (const auto& c : node_contents) contents.push_back(hex(c));
    shard_records<chunk_type> copied;
    for (const auto& c : contents) {
        serialization::input_stream in(c.data(), c.size());
        protocol::double_chunks d;
        protocol::int64_chunks i;
        protocol::timestamp_chunks t;
        protocol::blob_chunks b;
        ASSERT_FALSE(read_range_reply(N, in, d, i, t, b));
        // Only the branch for N is compiled, as the other lists do not match the chunk type of the
        // records. An N without a branch here would leave the copied side empty.
        if constexpr (N == 0) keep_shards(copied, std::move(d));
        if constexpr (N == 3) keep_shards(copied, std::move(t));
        if constexpr (N == 2) keep_shards(copied, std::move(i));
    }
    // Each content its own node, so later nodes' views compete with frames already kept.
    frame_shards<value_type> viewed;
    // The local frame pointer and the replies end with each pass, so the comparison below also
    // relies on the records holding the frames they view.
    for (const auto& c : contents) {
        std::vector<chord::chord_carrier_reply> replies;
        const auto frame = frame_of({c}, replies);
        ASSERT_FALSE(keep_reply_views(N, sizeof(value_type), replies, frame, viewed));
    }
    // Equal sizes, together with finding each copied base among the views, prove that both sides
    // hold the same set of shards.
    ASSERT_EQ(viewed.shards.size(), copied.shards.size());
    for (const auto& [base, chunk] : copied.shards) {
        SCOPED_TRACE(base);
        ASSERT_TRUE(viewed.shards.contains(base));
        const shard_view& v = viewed.shards.at(base);
        // Must hold before the loop, which indexes the copied chunk up to the view's count.
        ASSERT_EQ(v.count, chunk.offsets.size());
        for (std::size_t k = 0; k < v.count; ++k) {
            // Elements are loaded by index from raw bytes, since a view's position in the frame
            // need not suit the alignment of its type.
            EXPECT_EQ(protocol::load_element<std::int64_t>(v.offsets, k), chunk.offsets[k]);
            EXPECT_EQ(protocol::load_element<value_type>(v.values, k), chunk.values[k]);
        }
    }
}

TEST(RangeFrameShards, KeepTheShardsTheCopyingReaderKeepsInEitherOrder) {
    const std::vector<std::vector<std::string>> node_sets = {
        {shard7_one_point, shard7_two_points},
        {shard7_one_point, shard7_one_later_point},
        {shard7_one_point, shard7_one_smaller_value},
        {shards_9_and_3, shard7_one_point, shard7_two_points},
        {shards_9_and_3},
    };
    // Taken by value, because the set is reversed in place while the table is const.
    for (auto nodes : node_sets) {
        SCOPED_TRACE(nodes.front());
        expect_same_shards<0>(nodes);
        std::reverse(nodes.begin(), nodes.end());
        expect_same_shards<0>(nodes);
    }
    // 16-byte values (a timestamp column), unaligned after the one-byte counts.
    const std::string timestamps =
        "04 01 00 0B 01 05 00 00 00 00 00 00 00 01 02 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00";
    expect_same_shards<3>({timestamps});
    expect_same_shards<2>({"03 01 00 0B 01 05 00 00 00 00 00 00 00 01 FE FF FF FF FF FF FF FF"});
}

TEST(RangeFrameShards, ViewsOutliveTheirRepliesThroughTheKeptFrame) {
    // The records are declared outside the blocks so that they outlive the replies and the local
    // frame pointer of each one.
    frame_shards<double> records;
    {
        std::vector<chord::chord_carrier_reply> replies;
        const auto frame = frame_of({hex(shards_9_and_3), hex(shard7_two_points)}, replies);
        ASSERT_FALSE(keep_reply_views(0, 8, replies, frame, records));
    }
    {
        std::vector<std::vector<std::uint8_t>> contents = {hex(shard7_one_point)};
        const auto replies = replies_viewing(contents);
        ASSERT_FALSE(keep_reply_views(0, 8, replies, nullptr, records));
    }
    // Shards 9, 3 and 7 all come from the first call; the second one adds no new base.
    ASSERT_EQ(records.shards.size(), 3u);
    EXPECT_EQ(records.frames.size(), 1u);  // the single point lost to the two kept before it
    const shard_view& nine = records.shards.at(9);
    ASSERT_EQ(nine.count, 1u);
    // A negative offset must come back with its sign.
    EXPECT_EQ(protocol::load_element<std::int64_t>(nine.offsets, 0), -1);
    EXPECT_EQ(protocol::load_element<double>(nine.values, 0), 3.0);
    // A shard without points still has its entry, with count 0.
    EXPECT_EQ(records.shards.at(3).count, 0u);
    EXPECT_EQ(protocol::load_element<double>(records.shards.at(7).values, 1), 2.0);

    frame_shards<double> copied_only;
    {
        // Without a frame the contents are copied: the caller's bytes may go right after.
        std::vector<std::vector<std::uint8_t>> contents = {hex(shard7_one_point)};
        const auto replies = replies_viewing(contents);
        ASSERT_FALSE(keep_reply_views(0, 8, replies, nullptr, copied_only));
        // Overwriting before the release makes a view into the caller's bytes show up as a wrong
        // value, where freed memory might still hold the old one.
        std::fill(contents[0].begin(), contents[0].end(), std::uint8_t{0xEE});
        contents.clear();
    }
    ASSERT_EQ(copied_only.frames.size(), 1u);
    EXPECT_EQ(protocol::load_element<double>(copied_only.shards.at(7).values, 0), 0.5);
}

// The error from the copying reader is the expected value for the viewing reader, so both must
// refuse with the same code, not merely both fail.
TEST(RangeFrameShards, RefuseWhatTheCopyingReaderRefuses) {
    struct refusal {
        const char* name;
        std::string content;
    };
    const std::vector<refusal> cases = {
        {"no kind byte", ""},
        {"another kind", "03 00"},
        {"no chunk count", "00"},
        {"chunk count past the bytes", "00 05 00 07 00 00"},
        {"offsets past the bytes", "00 01 00 07 02 01 00 00 00 00 00 00 00 00"},
        {"values past the bytes", "00 01 00 07 01 01 00 00 00 00 00 00 00 01 00 00 00"},
        {"offset count at the 2^29 limit", "00 01 00 07 80 80 80 80 02"},
        {"offsets and values differ", "00 01 00 07 01 01 00 00 00 00 00 00 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = hex(c.content);
        serialization::input_stream in(bytes.data(), bytes.size());
        protocol::double_chunks d;
        protocol::int64_chunks i;
        protocol::timestamp_chunks t;
        protocol::blob_chunks b;
        const boost::system::error_code copying = read_range_reply(0, in, d, i, t, b);
        // Without this check, two readers that both accepted the content would compare equal and
        // the case would pass.
        ASSERT_TRUE(copying.failed());
        frame_shards<double> records;
        std::vector<chord::chord_carrier_reply> replies;
        // A good reply goes first, so the refusal comes after one shard has been kept.
        const auto frame = frame_of({hex(shard7_one_point), bytes}, replies);
        EXPECT_EQ(keep_reply_views(0, 8, replies, frame, records), copying);
        // The reply before the refused one was kept, as the copying road keeps it.
        EXPECT_EQ(records.shards.size(), 1u);
    }
    // A node's own failure ends its replies with that error.
    std::vector<chord::chord_carrier_reply> failed(1);
    failed[0].result.error = chord::make_error(chord::chord_error::internal_error);
    frame_shards<double> records;
    EXPECT_EQ(keep_reply_views(0, 8, failed, nullptr, records), failed[0].result.error);
}

// Shard a is cut by both ranges. Its first words combine as 0b0011 | 0b1100'0000 = 0b1100'0011,
// and the second word comes from the later range alone.
TEST(SelectedShards, AShardSeveralRangesCutIsOneBitmapOfEveryRangesRows) {
    const auto rows = [](const char* shard, std::vector<std::uint64_t> words, std::uint32_t count) {
        return selected_shard_rows{std::vector<std::uint8_t>(shard, shard + 1), std::move(words), count};
    };
    const mvl::time::interval first{{0, 0}, {10, 0}}, second{{20, 0}, {30, 0}};
    // The second range lists c before a, yet the result order is a, b, c: a shard keeps the place
    // where it was first met.
    const std::vector<ranged_selection> selection = {
        {first, {rows("a", {0b0011}, 8), rows("b", {0b1000}, 8)}},
        {second, {rows("c", {0b0001}, 4), rows("a", {0b1100'0000, 0b1}, 70)}},
    };
    const std::vector<selected_shard_rows> got = selected_shards(selection);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].shard, std::vector<std::uint8_t>{'a'});
    EXPECT_EQ(got[0].words, (std::vector<std::uint64_t>{0b1100'0011, 0b1}));
    // The merged row count is 70, the larger of 8 and 70, which needs two 64-bit words.
    EXPECT_EQ(got[0].rows, 70u);
    EXPECT_EQ(got[1].shard, std::vector<std::uint8_t>{'b'});
    EXPECT_EQ(got[1].words, std::vector<std::uint64_t>{0b1000});
    EXPECT_EQ(got[2].shard, std::vector<std::uint8_t>{'c'});
    EXPECT_EQ(got[2].rows, 4u);
}

}  // namespace
}  // namespace mvl::client
