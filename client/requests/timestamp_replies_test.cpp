/*
 * Runs encoded node replies through decoding and, where it succeeds, the merge, to pin down order,
 * repeats, normalisation and what a failing reply leaves in the collector.
 */
#include "client/requests/timestamp_replies.h"

#include <gtest/gtest.h>

#include <cstring>

#include "client/network/loopback_node_testing.h"
#include "client/requests/carrier_replies_testing.h"
#include "client/requests/timestamp_replies_testing.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::client {
namespace {

using testing::stamp_array;

using testing::node_replies;

// Repeats vanish in two places: {1, 0} occurs twice within node 1 and is dropped while decoding,
// {3, 0} comes from both nodes and is dropped by the merge. Seven stamps become five.
TEST(TimestampReplies, OverlappingNodesMergeOnceInOrder) {
    timestamp_collector collector;
    const auto a = stamp_array({{5, 1}, {1, 0}, {3, 0}, {1, 0}});
    const auto b = stamp_array({{3, 0}, {5, 0}, {-2, 9}});
    // A lone zero byte is a valid array with count 0, not a reply without content.
    const std::vector<std::uint8_t> none = {0};
    const node_replies node1({a, none});
    const node_replies node2({b});
    ASSERT_FALSE(decode_timestamp_replies(collector, node1.replies));
    ASSERT_FALSE(decode_timestamp_replies(collector, node2.replies));
    EXPECT_EQ(collector.lists.size(), 2u);  // the empty array keeps no list
    timestamp_set merged;
    merge_timestamp_lists(collector, merged);
    const std::vector<mvl::timespec> expected = {{-2, 9}, {1, 0}, {3, 0}, {5, 0}, {5, 1}};
    EXPECT_EQ(std::vector<mvl::timespec>(merged.begin(), merged.end()), expected);

    timestamp_collector nothing;
    const node_replies empties({none, none});
    ASSERT_FALSE(decode_timestamp_replies(nothing, empties.replies));
    timestamp_set empty;
    merge_timestamp_lists(nothing, empty);
    EXPECT_TRUE(empty.empty());
}

// Stamps whose nanoseconds lie outside [0, 1e9) are the instants they name: carried, they sort
// with the others and meet the same instant sent normalised by another node once.
TEST(TimestampReplies, StampsAreNormalisedBeforeTheyAreOrderedAndMerged) {
    // Carrying turns {0, -500000000} into {-1, 500000000} and {1, 1500000000} into {2, 500000000}.
    // Both equal stamps of node 2, so six stamps merge into four.
    timestamp_collector collector;
    const node_replies node1({stamp_array({{0, -500'000'000}, {-1, 0}, {1, 1'500'000'000}})});
    const node_replies node2({stamp_array({{-1, 500'000'000}, {2, 500'000'000}, {0, 0}})});
    ASSERT_FALSE(decode_timestamp_replies(collector, node1.replies));
    ASSERT_FALSE(decode_timestamp_replies(collector, node2.replies));
    timestamp_set merged;
    merge_timestamp_lists(collector, merged);
    const std::vector<mvl::timespec> expected = {{-1, 0}, {-1, 500'000'000}, {0, 0}, {2, 500'000'000}};
    EXPECT_EQ(std::vector<mvl::timespec>(merged.begin(), merged.end()), expected);
}

TEST(TimestampReplies, AnUndecodableEntryFailsTheNodeAndAFailureStopsIt) {
    network::testing::log_capture logs;
    // Two stamps need 32 bytes after the count; with the last byte gone only 31 are left.
    auto cut = stamp_array({{1, 0}, {2, 0}});
    cut.pop_back();
    const std::vector<std::uint8_t> huge = {0x80, 0x80, 0x80, 0x80, 0x01};  // 2^28 stamps
    for (const auto& bad : {cut, huge}) {
        // A new collector for each case keeps the list count below from adding up.
        timestamp_collector collector;
        const node_replies node({stamp_array({{9, 0}}), bad, stamp_array({{8, 0}})});
        EXPECT_EQ(decode_timestamp_replies(collector, node.replies),
                  serialization::make_error(serialization::serialization_error::unexpected_end));
        // The list read before the bad reply is kept, and the good reply after it is never
        // reached.
        EXPECT_EQ(collector.lists.size(), 1u);
    }
    EXPECT_TRUE(
        logs.contains("could not deserialize entry: unexpected end of input stream during unmarshaling"));

    timestamp_collector collector;
    node_replies node({stamp_array({{9, 0}}), stamp_array({{8, 0}})});
    auto& replies = node.replies;
    // The failing reply still carries a readable array. Its error is checked first, so neither its
    // stamp nor that of the next reply is collected.
    replies[0].result.error = kernel::make_error(kernel::kernel_error::access_denied);
    EXPECT_EQ(decode_timestamp_replies(collector, replies), replies[0].result.error);
    EXPECT_TRUE(collector.lists.empty());
}

}  // namespace
}  // namespace mvl::client
