// Per-shard select fetches against stand-in nodes: one request per bucket built from the plan,
// the entries of every node merged, and a node that answers one reply short.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "tests/requests/select_fetch_testing.h"

namespace mvl::query::select_requests_cluster_test {
namespace {

using network::testing::log_capture;
using select_fetch_testing::buckets;
using select_fetch_testing::fetch_run;

TEST(SelectRequests, EveryBucketsSeriesIsMergedOnOneAndOnThreeNodes) {
    for (std::size_t nodes : {1u, 3u}) {
        fetch_run run(nodes);
        ASSERT_FALSE(run.fetch()) << nodes;
        EXPECT_EQ(run.merges, 3u) << nodes;
        EXPECT_EQ(run.policy.rows.load(), 6u) << nodes;
        std::sort(run.values.begin(), run.values.end());
        EXPECT_EQ(run.values, (std::vector<double>{0, 0.5, 1, 1.5, 2, 2.5})) << nodes;
    }
}

TEST(SelectRequests, OneReplyShortOnOneNodeIsChordErrorFourAfterTheCountLine) {
    fetch_run run(1);
    run.c.nodes->node(0).faults().reply_count(-1, mvl::testing::fault_trigger::on_message(134));
    log_capture logs;
    EXPECT_EQ(run.fetch(), chord::make_error(chord::chord_error::unexpected_reply));
    EXPECT_TRUE(logs.contains("got a reply count of 2 and expected a count of 3"));
    EXPECT_EQ(run.merges, 0u);
    EXPECT_EQ(run.policy.rows.load(), 0u);
}

TEST(SelectRequests, OneReplyShortOnSeveralNodesIsNetworkErrorFive) {
    fetch_run run(3);
    const std::size_t owner = run.c.owner(buckets[0]);
    run.c.nodes->node(owner).faults().reply_count(-1, mvl::testing::fault_trigger::on_message(134));
    log_capture logs;
    EXPECT_EQ(run.fetch(), network::make_error(network::network_error::corrupted_data));
    EXPECT_FALSE(logs.contains("got a reply count of"));
    // The faulty node's entries never reach the merge; the other nodes' may.
    for (double v : run.values) EXPECT_NE(v, 0.0);
}

TEST(SelectRequests, AnEntryOfTheOtherRoadIsKernelErrorSeven) {
    fetch_run run(1);
    run.policy.group_by = true;
    EXPECT_EQ(run.fetch(), kernel::make_error(kernel::kernel_error::internal_error));
    EXPECT_EQ(run.merges, 0u);
}

}  // namespace
}  // namespace mvl::query::select_requests_cluster_test
