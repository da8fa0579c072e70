/*
 * Checks that fan_out_payload() turns one built payload into one request per ring node without
 * copying its bytes, and that a failed payload leaves the request state untouched. Each test
 * builds a token with its own ring, makes the call, then reads the groups, kept buffers and
 * counter that the call leaves behind.
 */
#include "client/requests/ring_fan_out.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "client/api/timestamps.h"
#include "client/api/translate_error.h"
#include "client/network/loopback_node_testing.h"
#include "client/network/ring_testing.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::client {
namespace {

using chord::testing::make_arc;

built_payload sample_payload() {
    built_payload p;
    p.buffer = make_shared_buffer(3);
    p.buffer->data()[0] = 0x85;
    p.payload_kind = 2;
    // The view points into the buffer that the payload itself holds, so it stays valid only while
    // some holder keeps that buffer.
    p.bytes = {p.buffer->data(), p.buffer->size()};
    return p;
}

TEST(RingFanOut, OneRequestPerNodeInRingOrderSharingThePayload) {
    struct ring_case {
        std::vector<chord::arc> arcs;
        std::vector<std::uint64_t> order;
    };
    const std::vector<ring_case> cases = {
        {{make_arc(10, 10, 10)}, {10}},
        {{make_arc(30, 10, 20), make_arc(10, 20, 30), make_arc(20, 30, 10)}, {10, 20, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order.size());
        transaction_token token;
        token.ring.arcs = c.arcs;
        token.timestamp_16.fill(7);
        request_state state(token, {});
        const built_payload payload = sample_payload();
        std::uint64_t counter = 4;  // a statement's counter carried over from an earlier table
        ASSERT_EQ(fan_out_payload(state, payload, counter, 0x20), MVL_SUCCESS);
        // The counter moves on by one per node: from 4 to 5 on the ring of one, from 4 to 7 on the
        // ring of three.
        EXPECT_EQ(counter, 4 + c.order.size());
        ASSERT_EQ(state.kept_buffers.size(), 1u);
        // The state must hold the buffer itself, because the requests point into it.
        EXPECT_EQ(state.kept_buffers[0], payload.buffer);
        ASSERT_EQ(state.groups.size(), c.order.size());
        std::vector<std::pair<std::uint64_t, std::uint64_t>> numbered;  // (client id, node)
        for (const node_group& g : state.groups) {
            ASSERT_EQ(g.carrier_requests.size(), 1u);
            ASSERT_EQ(g.entry_names, (std::vector<std::string>{""}));
            const auto& r = g.carrier_requests[0];
            EXPECT_EQ(r.id, g.node_id);
            // The caller passed 0x20; the fan-out is expected to add 0x08 to it.
            EXPECT_EQ(r.options, 0x28);
            EXPECT_EQ(r.flag, 1);
            EXPECT_EQ(r.payload_kind, 2u);
            // Compares addresses, not contents: a copy with equal bytes would fail here.
            EXPECT_EQ(r.payload.data(), payload.buffer->data());
            EXPECT_EQ(r.uuid, token_uuid(token));
            EXPECT_EQ(r.node, chord::node_info{});
            numbered.emplace_back(r.client_id, r.id[0]);
        }
        // The groups are not assumed to lie in ring order, so the pairs are sorted by client id
        // first; ids 4, 5, 6 must then belong to nodes 10, 20, 30.
        std::sort(numbered.begin(), numbered.end());
        for (std::size_t i = 0; i < numbered.size(); ++i) {
            EXPECT_EQ(numbered[i].first, 4 + i);
            EXPECT_EQ(numbered[i].second, c.order[i]);
        }
    }
}

TEST(RingFanOut, EmptyRingAndBuilderErrorsAddNothing) {
    network::testing::log_capture logs;
    std::uint64_t counter = 0;
    request_state empty(transaction_token{}, {});
    EXPECT_EQ(fan_out_payload(empty, sample_payload(), counter, 0), MVL_E_UNSTABLE_CLUSTER);
    EXPECT_TRUE(logs.contains("could not determine any node in cluster, ring size: 0"));

    transaction_token token;
    // The ring has a node this time, so the error can come only from the payload.
    token.ring.arcs = {make_arc(10, 10, 10)};
    request_state state(token, {});
    built_payload failed;
    failed.error = serialization::make_error(serialization::serialization_error::too_large);
    EXPECT_EQ(fan_out_payload(state, failed, counter, 0),
              api::translate_error(failed.error, MVL_ORIGIN_LOCAL_SYSTEM));
    EXPECT_TRUE(state.groups.empty());
    EXPECT_TRUE(state.kept_buffers.empty());
    // Both calls were given this counter, so neither failure may use up a client id.
    EXPECT_EQ(counter, 0u);
}

}  // namespace
}  // namespace mvl::client
