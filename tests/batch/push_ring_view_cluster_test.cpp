// The replies of a batch push and of a batch table's push keep the handle's ring view current:
// a node that answers naming another endpoint for itself is recorded there, wherever the view
// names it; the other nodes stay as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/api.h"
#include "client/batch/batch_table.h"
#include "tests/batch/exp_batch_push_testing.h"

namespace push_ring_view_cluster_test {

using mvl::batch_testing::five_column_table;
using mvl::batch_testing::push_cluster;

// A port no stand-in listens on: only the view is looked at after the push.
constexpr std::uint16_t moved_port = 9;

five_column_table spread_table() {
    five_column_table t("t");
    for (std::int64_t s = 0; s < 24; ++s) t.add_row({s, 0}, 0.5, s, {s, 0}, "s", "b");
    t.seal();
    return t;
}

// The endpoint the view holds for each node id, in every arc and each of its three fields.
void expect_view_follows(push_cluster& c, std::size_t moved, const char* what) {
    const mvl::chord::endpoint there(boost::asio::ip::make_address_v4("127.0.0.1"), moved_port);
    std::size_t named = 0;
    for (const auto& a : c.h->ring().arcs())
        for (const auto* n : {&a.predecessor, &a.node, &a.successor})
            for (std::size_t i = 0; i < c.nodes->size(); ++i) {
                if (n->id != c.nodes->node(i).info().id) continue;
                const auto expected = i == moved ? there : c.nodes->node(i).endpoint();
                EXPECT_EQ(n->address, expected) << what << ": node " << i;
                named += i == moved ? 1 : 0;
            }
    EXPECT_EQ(named, 3u) << what << ": its own arc and both neighbours name the node";
}

TEST(PushReplies, ANodeAnsweringFromAnotherEndpointIsRecordedThereInTheRingView) {
    {
        push_cluster c(3);
        five_column_table t = spread_table();
        c.seed_five_columns(t);
        c.nodes->node(1).faults().node_endpoint(moved_port, mvl::testing::fault_trigger::on_message(144));
        ASSERT_EQ(mvl_exp_batch_push(c.c_handle(), MVL_EXP_BATCH_PUSH_FAST, &t.table, nullptr, 1),
                  MVL_SUCCESS)
            << c.h->last_message();
        expect_view_follows(c, 1, "batch push");
    }
    {
        push_cluster c(3);
        five_column_table t = spread_table();
        c.seed_five_columns(t);
        mvl::client::batch_table bt(*c.h);
        const mvl::client::batch_column_spec specs[] = {{"t", "i"}};
        ASSERT_EQ(bt.init(specs), MVL_SUCCESS);
        for (std::int64_t s = 0; s < 24; ++s) {
            ASSERT_EQ(bt.start_row({s, 0}), MVL_SUCCESS);
            ASSERT_EQ(bt.set_int64(0, s), MVL_SUCCESS);
        }
        c.nodes->node(1).faults().node_endpoint(moved_port, mvl::testing::fault_trigger::on_message(128));
        ASSERT_EQ(bt.push(), MVL_SUCCESS) << c.h->last_message();
        expect_view_follows(c, 1, "batch table");
    }
}

}  // namespace push_ring_view_cluster_test

namespace push_ring_view_cluster_test {

// Node 1's replies name node 2's endpoint, as a node answering for another live one would: the
// view keeps every node where it is, and later pushes reach every node and store every row once.
TEST(PushReplies, AReplyNamingAnotherLiveNodesEndpointLeavesTheRingViewAlone) {
    push_cluster c(3);
    five_column_table t = spread_table();
    c.seed_five_columns(t);
    const std::uint16_t taken_port = c.nodes->node(2).endpoint().port();
    c.nodes->node(1).faults().node_endpoint(taken_port, mvl::testing::fault_trigger::on_message(144));
    ASSERT_EQ(mvl_exp_batch_push(c.c_handle(), MVL_EXP_BATCH_PUSH_FAST, &t.table, nullptr, 1), MVL_SUCCESS)
        << c.h->last_message();
    std::size_t named = 0;
    for (const auto& a : c.h->ring().arcs())
        for (const auto* n : {&a.predecessor, &a.node, &a.successor})
            for (std::size_t i = 0; i < c.nodes->size(); ++i)
                if (n->id == c.nodes->node(i).info().id) {
                    EXPECT_EQ(n->address, c.nodes->node(i).endpoint()) << "node " << i;
                    ++named;
                }
    EXPECT_EQ(named, 9u);
    five_column_table again("u");
    for (std::int64_t s = 0; s < 24; ++s) again.add_row({s, 0}, 1.5, s, {s, 0}, "s", "b");
    again.seal();
    c.seed_five_columns(again);
    ASSERT_EQ(mvl_exp_batch_push(c.c_handle(), MVL_EXP_BATCH_PUSH_FAST, &again.table, nullptr, 1),
              MVL_SUCCESS)
        << c.h->last_message();
    EXPECT_EQ(mvl::batch_testing::kept_rows(*c.nodes, "t"), mvl::batch_testing::expected_rows(t));
    EXPECT_EQ(mvl::batch_testing::kept_rows(*c.nodes, "u"), mvl::batch_testing::expected_rows(again));
}

}  // namespace push_ring_view_cluster_test
