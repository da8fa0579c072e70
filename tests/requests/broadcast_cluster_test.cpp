// The user configuration reload sent to every node of three stand-in nodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/network/loopback_node_testing.h"
#include "client/requests/broadcast.h"
#include "runtime/errors/layer_categories.h"
#include "tests/requests/connected_cluster_testing.h"

namespace broadcast_cluster_test {

using mvl::network::testing::log_capture;

// The client id of the user-configuration request each node received, by node index.
std::vector<std::uint64_t> ids_received(mvl::testing::connected_cluster& c) {
    // Zero marks a node that received no such request, which works because the numbering starts at
    // 1. When a node has logged several, the last one overwrites the earlier ones.
    std::vector<std::uint64_t> ids(c.nodes->size(), 0);
    for (std::size_t i = 0; i < c.nodes->size(); ++i)
        for (const auto& e : c.nodes->node(i).log().entries(mvl::testing::direction::in))
            if (e.message_ids == std::vector<std::uint16_t>{29})
                ids[i] = std::get<mvl::chord::chord_carrier_request>(*e.message).client_id;
    return ids;
}

TEST(Broadcast, NumbersTheNodesInRingOrder) {
    mvl::testing::connected_cluster c(3);
    ASSERT_EQ(mvl::client::reload_user_config(c.handle()), MVL_SUCCESS);
    const auto ids = ids_received(c);
    const auto ring = c.nodes->ring();
    // Ring order need not match node index, so each position is mapped to an index through the
    // node id. If ring[0] is node 2, then ids[2] must be 1.
    for (std::size_t position = 0; position < ring.size(); ++position) {
        std::size_t index = 0;
        while (c.nodes->node(index).info().id != ring[position].id) ++index;
        EXPECT_EQ(ids[index], position + 1) << "node at ring position " << position;
    }
    // The text travels to every node.
    for (std::size_t i = 0; i < 3; ++i) c.nodes->node(i).log().clear();
    ASSERT_EQ(mvl::client::reload_user_config_from_text(c.handle(), "{\"users\": []}"), MVL_SUCCESS);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto in = c.nodes->node(i).log().entries(mvl::testing::direction::in);
        ASSERT_FALSE(in.empty());
        const auto& request = std::get<mvl::chord::chord_carrier_request>(*in.back().message);
        const std::string payload(request.payload.begin(), request.payload.end());
        // The first three payload bytes are skipped. The 0x0D is 13, the number of characters in
        // the text that follows it.
        EXPECT_EQ(payload.substr(3), std::string("\x02\x0D{\"users\": []}"));
    }
}

TEST(Broadcast, ANodeThatFailsOrAnswersWithContentFailsTheBroadcast) {
    mvl::testing::connected_cluster c(3);
    // Only node 1 gets this handler. It answers without an error but with one byte of content,
    // which the broadcast must treat as a failure.
    c.nodes->node(1).handlers().set(29, [](mvl::testing::carrier_call&) {
        mvl::testing::carrier_answer a;
        a.content = {1};
        return a;
    });
    // Created before the first broadcast and kept for all three, so each check looks for a text
    // that belongs to its own failure.
    log_capture logs;
    EXPECT_EQ(mvl::client::reload_user_config(c.handle()), MVL_E_INVALID_REPLY);
    EXPECT_TRUE(logs.contains("node in error: processing returned error code 0xa3000031 for client id"));
    c.nodes->node(1).handlers().set(29, [](mvl::testing::carrier_call&) {
        return mvl::testing::fail(mvl::kernel::make_error(mvl::kernel::kernel_error::access_denied));
    });
    // The node's own error reaches the caller, unlike the unexpected content above, which became
    // an invalid reply.
    EXPECT_EQ(mvl::client::reload_user_config(c.handle()), MVL_E_ACCESS_DENIED);
    // The other nodes were still asked.
    EXPECT_NE(ids_received(c)[2], 0u);
    // The handler refusing access is still installed, yet the result below is an invalid reply:
    // the fault decides what the client sees.
    c.nodes->node(1).faults().wrong_alternative(16, mvl::testing::fault_trigger::on_message(29));
    EXPECT_EQ(mvl::client::reload_user_config(c.handle()), MVL_E_INVALID_REPLY);
    EXPECT_TRUE(logs.contains("node in error: invalid reply"));
}

TEST(Broadcast, AReplyEchoingAnotherClientIdIsRefused) {
    // The decoder is called directly on a hand-built group, with request 0 paired with reply 0, so
    // the reply's id can be chosen freely.
    mvl::client::node_treat_reply treat;
    mvl::client::node_group group;
    group.entry_names.emplace_back();
    group.carrier_requests.resize(1);
    group.carrier_requests[0].client_id = 3;
    std::vector<mvl::chord::chord_carrier_reply> replies(1);
    replies[0].client_id = 2;
    log_capture logs;
    EXPECT_EQ(treat.decode_replies(group, replies),
              mvl::protocol::make_error(mvl::protocol::protocol_error::invalid_header));
    EXPECT_TRUE(logs.contains("node in error: invalid client id expected 3 got 2"));
    // Only the id changes, so the mismatch alone caused the refusal above. A false error value
    // means success.
    replies[0].client_id = 3;
    EXPECT_FALSE(treat.decode_replies(group, replies));
}

TEST(Broadcast, InvalidHandle) {
    // Room for a handle whose first word is not the live magic: a foreign pointer.
    alignas(mvl::api::handle) unsigned char foreign[sizeof(mvl::api::handle)] = {};
    // No handle was ever constructed in this storage, so the call has to refuse it before using
    // any member as a live object.
    EXPECT_EQ(mvl::client::reload_user_config(*reinterpret_cast<mvl::api::handle*>(foreign)),
              MVL_E_INVALID_HANDLE);
}

}  // namespace broadcast_cluster_test
