// Transactions against stand-in nodes: stamping and sequence numbers, the remembered entries, and
// how a transaction ends on every node that holds one of them.
#include <gtest/gtest.h>

#include <array>
#include <map>

#include "client/network/loopback_node_testing.h"
#include "client/requests/transaction.h"
#include "runtime/errors/layer_categories.h"
#include "tests/road/road_testing.h"

namespace transaction_cluster_test {

using namespace mvl;
using client::transaction;
using client::transaction_state;
using mvl::network::testing::log_capture;
using mvl::road_testing::connected_ring;

constexpr std::uint16_t put_message = client::message_ids::blob_put;

// Message 30 (put): alias, content, expiry; what a table-definition step changes on a node.
client::prepared_carrier_request put_request(const api::entry_key& key, std::uint64_t payload_kind = 1) {
    const std::string_view alias = client::with_nul(key.alias);
    const std::array<std::uint8_t, 3> content{1, 2, 3};
    return client::prepare_carrier_request(
        client::build_payload<serialization::output_buffers>(
            {put_message, 0}, payload_kind, 64, 8,
            [&](auto& out, auto& cur) {
                serialization::write_blob(
                    out, cur, {reinterpret_cast<const std::uint8_t*>(alias.data()), alias.size()});
                serialization::write_blob(out, cur, std::span<const std::uint8_t>(content));
                serialization::write_varint64(out, cur, 0);
                serialization::write_varint64(out, cur, 0);
            }),
        key.id, 0, nullptr, 0);
}

const client::reply_reader without_payload{};

// The steps each node received, as (alias, operation) in order.
std::vector<std::pair<std::string, int>> steps_of(connected_ring& ring, std::size_t node) {
    // A node that got no step gives an empty list. As the tests below show, operation 1 is a
    // precommit, 2 the commit that follows it, 3 an abort and 4 a commit in one step.
    std::vector<std::pair<std::string, int>> out;
    for (const auto& s : ring.cluster->node(node).store().transaction_steps())
        out.emplace_back(s.alias, s.operation);
    return out;
}

// The transaction is built from the ring's handle and token, so ring has to be declared before t;
// it is then also destroyed after it.
struct transaction_fixture {
    connected_ring ring{3};
    transaction t{ring.handle(), ring.token.copy()};

    mvl_error_t put(const std::string& alias, std::vector<std::uint64_t>* sequences = nullptr,
                    std::uint64_t payload_kind = 1) {
        const api::entry_key key(alias);
        // The transaction calls the lambda with the sequence number it has assigned. The id passed
        // beside it is ignored, so the stamp checked on a received request is the transaction's
        // own work.
        return t.transactional_request(
            key,
            [&](std::uint64_t sequence, const mvl::uuid&) {
                // The number is noted while the request is being built, before any node has
                // answered, so a refused put is recorded too.
                if (sequences != nullptr) sequences->push_back(sequence);
                return put_request(key, payload_kind);
            },
            without_payload);
    }
};

TEST(Transaction, RequestsAreStampedNumberedAndRemembered) {
    transaction_fixture f;
    std::vector<std::uint64_t> sequences;
    const std::string first = f.ring.alias_on(1);
    ASSERT_EQ(f.put(first, &sequences), MVL_SUCCESS);
    // The same alias again: the node refuses it, the number is used all the same.
    EXPECT_NE(f.put(first, &sequences), MVL_SUCCESS);
    ASSERT_EQ(f.put(f.ring.alias_on(2), &sequences), MVL_SUCCESS);
    EXPECT_EQ(sequences, (std::vector<std::uint64_t>{0, 1, 2}));
    // Three puts leave two remembered entries, because the second one named an alias already
    // there.
    EXPECT_EQ(f.t.touched().size(), 2u);
    // Node 1 holds the first alias, so the oldest message it received is the first put.
    const auto received = f.ring.cluster->node(1).log().entries(mvl::testing::direction::in);
    ASSERT_FALSE(received.empty());
    const auto* sent = std::get_if<chord::chord_carrier_request>(&*received.front().message);
    ASSERT_NE(sent, nullptr);
    // The mask tests a single bit, leaving the request free to carry other options.
    EXPECT_EQ(sent->options & 0x20, 0x20);
    EXPECT_EQ(sent->uuid, client::token_uuid(f.ring.token));
    // The put is visible on the cluster while the transaction is still open; nothing has been
    // committed here.
    EXPECT_TRUE(f.ring.cluster->entry(first).has_value());
}

TEST(Transaction, ReadingRequestIsSentButNotRemembered) {
    transaction_fixture f;
    ASSERT_EQ(f.put(f.ring.alias_on(0), nullptr, client::payload_reads), MVL_SUCCESS);
    EXPECT_TRUE(f.t.touched().empty());
    // With no entry remembered, finishing succeeds and has no node to send a step to.
    EXPECT_EQ(client::finish_transaction(&f.t, 2, MVL_SUCCESS), MVL_SUCCESS);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(steps_of(f.ring, i).empty());
}

TEST(Transaction, OneEntryCommitsInOneStepSeveralByPrecommitThenCommit) {
    {
        // Each block builds its own fixture, since a finished transaction takes no further puts.
        transaction_fixture f;
        const std::string alias = f.ring.alias_on(2);
        ASSERT_EQ(f.put(alias), MVL_SUCCESS);
        // Two-phase asked for, but a single entry needs no precommit.
        EXPECT_EQ(client::finish_transaction(&f.t, 2, MVL_SUCCESS), MVL_SUCCESS);
        EXPECT_EQ(f.t.state(), transaction_state::committed_one_step);
        EXPECT_EQ(steps_of(f.ring, 2), (std::vector<std::pair<std::string, int>>{{alias, 4}}));
    }
    {
        transaction_fixture f;
        const std::string a = f.ring.alias_on(0), b = f.ring.alias_on(1);
        ASSERT_EQ(f.put(a), MVL_SUCCESS);
        ASSERT_EQ(f.put(b), MVL_SUCCESS);
        EXPECT_EQ(client::finish_transaction(&f.t, 2, MVL_SUCCESS), MVL_SUCCESS);
        EXPECT_EQ(f.t.state(), transaction_state::committed);
        // The lists are per node, so they prove precommit before commit on each node but not the
        // order between nodes.
        EXPECT_EQ(steps_of(f.ring, 0), (std::vector<std::pair<std::string, int>>{{a, 1}, {a, 2}}));
        EXPECT_EQ(steps_of(f.ring, 1), (std::vector<std::pair<std::string, int>>{{b, 1}, {b, 2}}));
        EXPECT_TRUE(steps_of(f.ring, 2).empty());
        // A committed transaction sends nothing more.
        EXPECT_EQ(f.put(f.ring.alias_on(2)), MVL_E_CONFLICT);
        // Aborting after the commit reports success without doing anything: node 0 still has just
        // its two steps, 1 and 2.
        EXPECT_EQ(f.t.end(client::transaction_ops::abort), MVL_SUCCESS);
        EXPECT_EQ(steps_of(f.ring, 0).size(), 2u);
    }
}

TEST(Transaction, FailedPrecommitAbortsEveryTouchedEntry) {
    transaction_fixture f;
    const std::string a = f.ring.alias_on(0), b = f.ring.alias_on(1), c = f.ring.alias_on(2);
    for (const auto& alias : {a, b, c}) ASSERT_EQ(f.put(alias), MVL_SUCCESS);
    // Node 1 refuses the precommit; the others take it.
    auto& refusing = f.ring.cluster->node(1);
    // The handler in place is kept before it is replaced, so that the new one can pass on whatever
    // it does not refuse.
    const auto standard = refusing.handlers().find(client::message_ids::blob_and_byte);
    refusing.handlers().set(client::message_ids::blob_and_byte, [standard](mvl::testing::carrier_call& call) {
        // Reading moves through the fields, so the look ahead is done on a copy and the standard
        // handler still gets the call unread.
        mvl::testing::carrier_call copy = call;
        std::span<const std::uint8_t> name;
        std::uint8_t operation = 0;
        // The name comes before the operation in the message, so it has to be read first even
        // though it is not used. The readers return an error, hence the negations.
        if (!serialization::read_span(copy.fields, name) && !serialization::read_u8(copy.fields, operation) &&
            operation == client::transaction_ops::precommit)
            return mvl::testing::fail(kernel::make_error(kernel::kernel_error::entry_not_found));
        return standard(call);
    });
    // The capture has to exist before the transaction is finished, or the message logged on the
    // way would be missed.
    log_capture logs;
    const mvl_error_t status = client::finish_transaction(&f.t, 2, MVL_SUCCESS);
    EXPECT_NE(status, MVL_SUCCESS);
    EXPECT_TRUE(logs.contains(fmt::format("transaction could not be precommitted: {:#x}", status)));
    EXPECT_EQ(steps_of(f.ring, 0), (std::vector<std::pair<std::string, int>>{{a, 1}, {a, 3}}));
    EXPECT_EQ(steps_of(f.ring, 2), (std::vector<std::pair<std::string, int>>{{c, 1}, {c, 3}}));
    // The refused precommit never reached the standard handler, so it is not in the list. The
    // abort did, which shows that the node that refused is told to abort as well.
    EXPECT_EQ(steps_of(f.ring, 1), (std::vector<std::pair<std::string, int>>{{b, 3}}));
    // The abort released the changes on the nodes that precommitted.
    EXPECT_FALSE(f.ring.cluster->entry(a).has_value());
    EXPECT_FALSE(f.ring.cluster->entry(c).has_value());
    EXPECT_EQ(f.t.state(), transaction_state::aborted);
}

TEST(Transaction, EndsFollowTheStateRules) {
    transaction_fixture f;
    ASSERT_EQ(f.put(f.ring.alias_on(0)), MVL_SUCCESS);
    // A commit needs a precommit first. Being refused, it leaves the transaction open, so the
    // precommit below still works.
    EXPECT_EQ(f.t.end(client::transaction_ops::commit), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(f.t.state(), transaction_state::open);
    EXPECT_EQ(f.t.end(client::transaction_ops::precommit), MVL_SUCCESS);
    // Puts are turned away from the precommit on, not just after the commit.
    EXPECT_EQ(f.put(f.ring.alias_on(1)), MVL_E_CONFLICT);
    // A failed work aborts.
    EXPECT_EQ(client::finish_transaction(&f.t, 2, MVL_E_CONFLICT), MVL_E_CONFLICT);
    EXPECT_EQ(f.t.state(), transaction_state::aborted);
    // The failure passed in outweighs the requested commit: it is returned unchanged and the
    // node's last step is 3, an abort.
    EXPECT_EQ(steps_of(f.ring, 0).back().second, 3);
}

TEST(Transaction, EntryWithoutOwnerInTheSnapshotTouchesNoNode) {
    transaction_fixture f;
    client::transaction_token empty = f.ring.token.copy();
    // The arc is removed from a copy of the token, so the ring's own token and the nodes stay as
    // they were.
    empty.ring.arcs.erase(empty.ring.arcs.begin());
    transaction t(f.ring.handle(), empty);
    const api::entry_key key(f.ring.alias_on(0));
    log_capture logs;
    chord::chord_carrier_request r;
    r.id = key.id;
    // Node 0's arc is gone, so its ids have no owner in the snapshot.
    const auto owner = f.ring.cluster->owner_of(key.id);
    // The cluster itself still names node 0 as owner, so the error below comes from the snapshot
    // alone.
    ASSERT_EQ(owner, 0u);
    EXPECT_EQ(t.send_request(key, r, without_payload), MVL_E_UNSTABLE_CLUSTER);
    EXPECT_TRUE(logs.contains("while sending a transactional request"));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(f.ring.cluster->node(i).log().size(), 0u);
}

TEST(Transaction, UnexpectedReplyDropsPooledClientsAndTheRingView) {
    transaction_fixture f;
    // The fault is set before the put because it has to spoil the reply to that very request.
    f.ring.cluster->node(0).faults().wrong_alternative(16, mvl::testing::fault_trigger::on_alternative(8));
    EXPECT_EQ(f.put(f.ring.alias_on(0)), MVL_E_INVALID_REPLY);
    // The node may have staged the put all the same: its entry takes part in the end.
    EXPECT_EQ(f.t.touched().size(), 1u);
    // The arcs are read under the ring's own mutex, held until the test ends.
    chord::ring_state::mutex_type::scoped_lock lock(f.ring.handle().ring().mutex(), false);
    EXPECT_TRUE(f.ring.handle().ring().arcs().empty());
}

}  // namespace transaction_cluster_test
