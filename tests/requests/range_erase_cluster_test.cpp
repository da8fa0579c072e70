// Range erase replies against stand-in nodes: the delete message broadcast to every node, the
// entries that reported work collected once with their counts added, and an undecodable reply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/network/loopback_node_testing.h"
#include "client/requests/erase_replies.h"
#include "client/requests/grouped_requests.h"
#include "client/requests/ring_fan_out.h"
#include "client/requests/statement_broadcast.h"
#include "tests/cluster/bitmap_answers.h"
#include "tests/requests/connected_cluster_testing.h"

namespace range_erase_cluster_test {

using mvl::network::testing::log_capture;

// A symbol count map of one-byte counts.
std::vector<std::uint8_t> counts(const std::vector<std::pair<std::string, std::uint8_t>>& entries) {
    // The number of entries, then for each one the length of its name, the name and its count.
    // {{"b1", 4}, {"b2", 0}} becomes 2, 2, 'b', '1', 4, 2, 'b', '2', 0. Sizes are cast to one
    // byte, so keep them small.
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(entries.size())};
    for (const auto& [name, n] : entries) {
        out.push_back(static_cast<std::uint8_t>(name.size()));
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(n);
    }
    return out;
}

mvl_error_t erase(mvl::testing::connected_cluster& c, mvl::client::ts_erase_range_batch_policy& policy) {
    mvl::client::request_state state(mvl::client::transaction_token{}, {});
    // The state starts with an empty token, so the ring has to be taken from the handle before the
    // statement can be addressed to its nodes.
    if (const mvl_error_t s = mvl::client::take_ring_snapshot(c.handle(), state); s != MVL_SUCCESS) return s;
    mvl::query::statement_payload payload;
    payload.head = "t";
    payload.ranges = {{{0, 0}, {10, 0}}};
    const mvl_error_t built =
        mvl::query::broadcast_statement_request(state, mvl::query::statement_ids::delete_rows, payload);
    if (built != MVL_SUCCESS) return built;
    return mvl::client::run_batch(c.handle(), state, policy);
}

// The counts 4, 0 and 1 add up to 5. Two nodes report b1 and it is kept once, while b2 is left out
// because its count is zero.
TEST(RangeErase, EveryNodesEntriesAreCollectedOnceWithTheirCounts) {
    mvl::testing::connected_cluster c(3);
    mvl::testing::answer_with_bytes(c.nodes->node(0), 139, counts({{"b1", 4}, {"b2", 0}}));
    mvl::testing::answer_with_bytes(c.nodes->node(1), 139, counts({{"b1", 1}}));
    mvl::testing::answer_with_bytes(c.nodes->node(2), 139, counts({}));
    mvl::client::ts_erase_range_batch_policy policy;
    ASSERT_EQ(erase(c, policy), MVL_SUCCESS);
    EXPECT_EQ(policy.total.load(), 5);
    ASSERT_EQ(policy.erased.size(), 1u);
    EXPECT_EQ(policy.erased.begin()->second, "b1");
    // Three bytes: the name and its terminating NUL.
    EXPECT_EQ(policy.erased.begin()->first, mvl::chord::make_id("b1", 3));
}

// Node 0 announces two entries but its bytes end after the name "x", before the count. The other
// nodes send valid empty maps, so one bad reply is enough to fail the call.
TEST(RangeErase, AnUndecodableReplyFailsTheCall) {
    mvl::testing::connected_cluster c(3);
    for (std::size_t i = 0; i < 3; ++i)
        mvl::testing::answer_with_bytes(c.nodes->node(i), 139,
                                        i == 0 ? std::vector<std::uint8_t>{2, 1, 'x'} : counts({}));
    log_capture logs;
    mvl::client::ts_erase_range_batch_policy policy;
    EXPECT_EQ(erase(c, policy), MVL_E_INVALID_REPLY);
    EXPECT_TRUE(
        logs.contains("could not deserialize entry: unexpected end of input stream during unmarshaling"));
}

}  // namespace range_erase_cluster_test
