/*
 * These tests drive erase_ranges_reply() with hand-encoded symbol count maps and look at what it
 * leaves in the policy. counts() builds reply contents, node_replies wraps them as the carrier
 * replies of one node, and id_of() computes the key an alias is looked up under. One policy takes
 * the replies of two nodes in turn, as it would during a batch, and fresh ones take the failing
 * nodes.
 */
#include "client/requests/erase_replies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/network/loopback_node_testing.h"
#include "client/requests/carrier_replies_testing.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::client {
namespace {

using testing::node_replies;

// A symbol count map: count, then per entry the name and a varint (two's complement).
std::vector<std::uint8_t> counts(const std::vector<std::pair<std::string, std::int64_t>>& entries) {
    // The entry count and the name lengths are each cast to a single byte, so this helper suits
    // only short lists and names.
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(entries.size())};
    for (const auto& [name, n] : entries) {
        out.push_back(static_cast<std::uint8_t>(name.size()));
        out.insert(out.end(), name.begin(), name.end());
        auto v = static_cast<std::uint64_t>(n);
        // Seven bits go out per byte, lowest first, with the top bit set while more follow: 300
        // gives 0xAC 0x02. A negative count is cast to unsigned first, so -1 takes ten bytes.
        while (v >= 0x80) {
            out.push_back(static_cast<std::uint8_t>(v | 0x80));
            v >>= 7;
        }
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

chord::entry_id id_of(const std::string& alias) {
    // The extra byte is the terminating zero, which c_str() guarantees is there to read, even for
    // an empty alias.
    return chord::make_id(alias.c_str(), alias.size() + 1);
}

TEST(EraseRangesReply, EntriesWithWorkAreRecordedOnceAndTheirCountsAdded) {
    ts_erase_range_batch_policy policy;
    const node_replies a({counts({{"t.bkt.1", 5}, {"idle", 0}}), counts({})});
    const node_replies b({counts({{"t.bkt.1", 2}, {"t.bkt.2", -1}, {"", 300}})});
    ASSERT_FALSE(erase_ranges_reply(policy, a.replies));
    ASSERT_FALSE(erase_ranges_reply(policy, b.replies));
    EXPECT_EQ(policy.total.load(), 5 + 2 - 1 + 300);
    // Both nodes report t.bkt.1 but it takes one slot; t.bkt.2 and the empty alias are the other
    // two, a negative count being work as well.
    EXPECT_EQ(policy.erased.size(), 3u);
    EXPECT_FALSE(policy.erased.contains(id_of("idle")));
    EXPECT_EQ(policy.erased.at(id_of("t.bkt.2")), "t.bkt.2");
    EXPECT_EQ(policy.erased.at(id_of("")), "");  // the id of the single NUL byte
}

TEST(EraseRangesReply, AnUndecodableReplyFailsTheNodeAndAFailureStopsIt) {
    auto cut = counts({{"abc", 1}});
    // Removes the count of "abc", so the name can be read but its number cannot.
    cut.pop_back();
    for (const auto& bad : {cut, std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{0x0B, 0}}) {
        network::testing::log_capture logs;
        ts_erase_range_batch_policy policy;
        const node_replies node({counts({{"first", 4}}), bad, counts({{"after", 9}})});
        EXPECT_EQ(erase_ranges_reply(policy, node.replies), serialization::unexpected_end());
        EXPECT_TRUE(
            logs.contains("could not deserialize entry: unexpected end of input stream during unmarshaling"));
        // The first reply was folded before the bad one was met and is not rolled back; the 9 of
        // the third is never reached.
        EXPECT_EQ(policy.total.load(), 4);
        EXPECT_EQ(policy.erased.size(), 1u);
    }

    ts_erase_range_batch_policy policy;
    node_replies node({counts({{"first", 4}})});
    // The content still holds a valid map, so a total of 0 shows that the error is checked before
    // anything is decoded.
    node.replies[0].result.error = kernel::make_error(kernel::kernel_error::access_denied);
    EXPECT_EQ(erase_ranges_reply(policy, node.replies), node.replies[0].result.error);
    EXPECT_EQ(policy.total.load(), 0);
}

}  // namespace
}  // namespace mvl::client
