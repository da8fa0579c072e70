// A handle connected to a ring of stand-in nodes, and the requests the road tests send: message 8
// (a transaction step), which every node answers with success for any entry it owns.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/api/handle.h"
#include "client/api/handle_testing.h"
#include "client/api/timestamps.h"
#include "client/network/node_groups.h"
#include "client/wire/carrier_requests.h"
#include "client/wire/name_bytes.h"
#include "runtime/platform/endpoint_text.h"
#include "tests/cluster/cluster.h"

namespace mvl::road_testing {

struct connected_ring {
    std::unique_ptr<testing::cluster> cluster;
    api::testing::opened_handle opened;
    client::transaction_token token;

    explicit connected_ring(std::size_t nodes, std::int64_t timeout_ms = 5'000,
                            testing::cluster_options options = {})
        : cluster(testing::cluster::start(nodes, std::move(options))) {
        const std::string uri = cluster->uri();
        EXPECT_EQ(handle().set_timeout(timeout_ms), MVL_SUCCESS);
        EXPECT_EQ(mvl_connect(opened.h, uri.c_str()), MVL_SUCCESS);
        EXPECT_EQ(client::acquire_timestamp(token, handle(), cluster->node(0).info().id, false, true),
                  MVL_SUCCESS);
        for (std::size_t i = 0; i < nodes; ++i) cluster->node(i).log().clear();
    }
    api::handle& handle() { return opened.object(); }

    // An alias whose entry the node owns.
    std::string alias_on(std::size_t node, const std::string& stem = "entry") const {
        for (int i = 0;; ++i) {
            std::string alias = stem;
            alias.append(std::to_string(i));
            if (cluster->owner_of(chord::make_id(alias.c_str(), alias.size() + 1)) == node) return alias;
        }
    }
    // Waits (bounded) until the "async" pool holds an idle client for the node: a client goes
    // back after its request's completion, so the next request may otherwise miss it.
    bool wait_idle(std::size_t node) {
        for (int i = 0; i < 500; ++i) {
            if (handle().broker().async_pool().idle_count(cluster->node(node).endpoint()) != 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The frames of alternative 9 the node received.
    std::size_t batches_received(std::size_t node) const {
        std::size_t n = 0;
        for (const auto& e : cluster->node(node).log().entries(testing::direction::in))
            n += e.alternative() == 9 ? 1 : 0;
        return n;
    }
};

// Appends one message-8 request for the alias to the state (its payload kept by the state).
// `kind` is the payload kind the request declares: a write by default; a read may be resent.
inline void add_step_request(client::request_state& state, const std::string& alias,
                             std::uint8_t operation = 1, std::uint64_t kind = client::payload_writes_entry) {
    const std::string_view name = client::with_nul(alias);
    auto prepared = client::prepare_carrier_request(
        client::build_blob_and_byte_request(client::message_ids::blob_and_byte, kind,
                                            {reinterpret_cast<const std::uint8_t*>(name.data()), name.size()},
                                            operation),
        chord::make_id(alias.c_str(), alias.size() + 1), state.carrier_requests.size(), nullptr, 0);
    ASSERT_FALSE(prepared.error);
    state.kept_buffers.push_back(prepared.payload_buffer);
    state.request_names.push_back(alias);
    state.carrier_requests.push_back(prepared.request);
}

}  // namespace mvl::road_testing
