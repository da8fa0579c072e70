// The grouped transactional send with the commit policy against stand-in nodes: the nodes'
// entries become the transaction's participants once each, also when a reply carries an error,
// and a node answering fewer replies than it was sent fails the batch.
#include <gtest/gtest.h>

#include <string>

#include "client/api/timestamps.h"
#include "client/requests/commit_batch.h"
#include "client/requests/grouped_requests.h"
#include "client/requests/ring_fan_out.h"
#include "client/wire/statement_messages.h"
#include "runtime/errors/layer_categories.h"
#include "tests/requests/connected_cluster_testing.h"

namespace mvl::client::commit_batch_cluster_test {
namespace {

constexpr std::uint16_t analyze_id = query::statement_ids::analyze;

transaction_token token_of(testing::connected_cluster& c) {
    transaction_token token;
    EXPECT_EQ(acquire_timestamp(token, c.handle(), chord::entry_id{}, false, true), MVL_SUCCESS);
    return token;
}

// `per_node` statement requests for every node of the ring, each under a name of its own, left
// for the batch to group.
void add_requests(request_state& state, int per_node) {
    query::statement_payload payload;
    payload.head = "t";
    const built_payload built = query::build_statement_message(analyze_id, payload);
    ASSERT_FALSE(built.error.failed());
    state.kept_buffers.push_back(built.buffer);
    std::uint64_t id = 0;
    for (const chord::node_info& node : target_nodes(state.token.ring.arcs))
        for (int k = 0; k < per_node; ++k) {
            node_group one;
            add_node_request(one, node, built, id, token_uuid(state.token), 0x38);
            // Appended: GCC 12 at -O3 falsely reports overlapping copies in "literal" + string.
            std::string name = "n";
            state.request_names.push_back(name.append(std::to_string(id++)));
            state.carrier_requests.push_back(one.carrier_requests.front());
        }
}

TEST(CommitBatch, EveryNodeIsRememberedOnceWhateverItsReplies) {
    struct ring_case {
        std::size_t nodes;
        bool refused;  // node 0 answers its requests with an error
    };
    for (const ring_case& rc : {ring_case{1, false}, ring_case{3, false}, ring_case{3, true}}) {
        SCOPED_TRACE(rc.nodes);
        SCOPED_TRACE(rc.refused);
        testing::connected_cluster c(rc.nodes);
        if (rc.refused)
            c.nodes->node(0).handlers().set(analyze_id, [](testing::carrier_call&) {
                return testing::fail(kernel::make_error(kernel::kernel_error::unexpected_value));
            });
        transaction t(c.handle(), token_of(c));
        request_state state(t.token().copy(), {});
        add_requests(state, 3);
        const mvl_error_t status = commit_batch(c.handle(), state, t);
        EXPECT_EQ(MVL_FAILED(status), rc.refused) << std::hex << status;
        EXPECT_EQ(t.touched().size(), 3 * rc.nodes);
        EXPECT_EQ(t.state(), transaction_state::open);
    }
}

TEST(CommitBatch, ANodeAnsweringFewerRepliesFailsTheBatch) {
    for (const std::size_t nodes : {std::size_t{1}, std::size_t{3}}) {
        SCOPED_TRACE(nodes);
        testing::connected_cluster c(nodes);
        c.nodes->node(0).faults().reply_count(-1, testing::fault_trigger::on_message(analyze_id));
        transaction t(c.handle(), token_of(c));
        request_state state(t.token().copy(), {});
        add_requests(state, 3);
        EXPECT_EQ(commit_batch(c.handle(), state, t), static_cast<mvl_error_t>(0xA3000031u));
        // The short node's replies were never read, but it may have staged the work: every entry
        // sent to is a participant.
        EXPECT_EQ(t.touched().size(), 3 * nodes);
    }
}

}  // namespace
}  // namespace mvl::client::commit_batch_cluster_test
