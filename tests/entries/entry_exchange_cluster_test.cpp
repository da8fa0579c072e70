// The single-entry road against stand-in nodes: attempts, redirections, dropped nodes, resets, and
// writes that are not sent twice.
#include <gtest/gtest.h>

#include "client/network/loopback_node_testing.h"
#include "client/requests/entry_content_read.h"
#include "client/requests/single_entry_requests.h"
#include "client/requests/table_requests.h"
#include "runtime/errors/layer_categories.h"
#include "tests/entries/entry_ring_testing.h"

namespace entry_exchange_cluster_test {

using namespace mvl;
using mvl::entries::testing::entry_ring;
using mvl::network::testing::log_capture;
using mvl::testing::fault_trigger;
using std::string_view_literals::operator""sv;

// blob_get and integer_get both reach a node under this id, so faults and counts set on it cover
// either call. read_entry_content goes out under 2 and is not counted here.
constexpr std::uint16_t read_message = 1;
constexpr std::uint16_t add_message = 72;

// Expects MVL_CREATED, so the key must be new to the ring. The ASSERT leaves only this helper when
// it fails; the calling test runs on.
void put_blob(entry_ring& r, const api::entry_key& key, const std::string& text) {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    ASSERT_EQ(client::blob_update(r.h(), key, bytes, {}, 0), MVL_CREATED);
}

TEST(EntryRetryLoop, RedirectionAppliesItsArcAndTheNextAttemptFollowsIt) {
    entry_ring r(3);
    const api::entry_key key("redirected");
    put_blob(r, key, "x");
    auto& owner = r.owner(key);
    // The view loses the owner; the first attempt lands elsewhere and is sent on by a redirection.
    r.h().ring().drop_node(owner.info().id);
    // With three nodes the next index modulo 3 is never the owner's: owner 2 gives node 0.
    const std::size_t other = (owner.index() + 1) % 3;
    r.cluster->node(other).faults().redirect(fault_trigger::on_message(read_message));
    owner.log().clear();
    std::vector<std::uint8_t> content;
    ASSERT_EQ(client::blob_get(r.h(), key, content), MVL_SUCCESS);
    EXPECT_EQ(content, std::vector<std::uint8_t>{'x'});
    EXPECT_TRUE(r.holds_arc_of(owner.info().id));
    // One read at the owner means the attempt after the redirection went straight to it and was
    // answered there.
    EXPECT_EQ(r.received(read_message, owner.index()), 1u);
}

TEST(EntryRetryLoop, RedirectionWithAnUnsetEndpointChangesNothingButIsTriedAgain) {
    entry_ring r(1);
    const api::entry_key key("unset");
    put_blob(r, key, "y");
    auto& node = r.cluster->node(0);
    node.faults().redirect_to_unset_endpoint(fault_trigger::on_message(read_message));
    std::vector<std::uint8_t> content;
    ASSERT_EQ(client::blob_get(r.h(), key, content), MVL_SUCCESS);
    // The first read is answered with the unusable redirection, the second with the content.
    EXPECT_EQ(r.received(read_message), 2u);
    {
        // The arcs are read under the ring's mutex, and the inner block gives it up before the
        // next request, whose redirection changes the same ring.
        chord::ring_state::mutex_type::scoped_lock lock(r.h().ring().mutex(), false);
        ASSERT_EQ(r.h().ring().arcs().size(), 1u);
        EXPECT_EQ(r.h().ring().arcs()[0].node, node.info());
    }
    // The only node's own arc (three equal ids) is a record like any other.
    node.faults().redirect(fault_trigger::on_message(read_message));
    ASSERT_EQ(client::blob_get(r.h(), key, content), MVL_SUCCESS);
    // The count runs on from the 2 above: one more read is redirected and one more is answered.
    EXPECT_EQ(r.received(read_message), 4u);
    EXPECT_TRUE(r.holds_arc_of(node.info().id));
}

// The fault fires for three reads, as many as one call makes attempts, so the call ends with an
// error although every node is up.
TEST(EntryRetryLoop, ThreeRedirectionsEndWithUnstableCluster) {
    entry_ring r(3);
    const api::entry_key key("bounced");
    put_blob(r, key, "z");
    r.owner(key).faults().redirect(fault_trigger::on_message(read_message, 3));
    std::vector<std::uint8_t> content;
    EXPECT_EQ(client::blob_get(r.h(), key, content), MVL_E_UNSTABLE_CLUSTER);
    EXPECT_EQ(r.received(read_message), 3u);
    EXPECT_TRUE(content.empty());
    // The three redirections are used up, so the same handle reads the entry without being
    // reconnected first.
    EXPECT_EQ(client::blob_get(r.h(), key, content), MVL_SUCCESS);
}

// Unlike a redirection, an answer of the wrong kind ends the call at once: one read received, no
// second attempt, and an empty ring that the next call fills again with all three arcs.
TEST(EntryRetryLoop, UnexpectedAlternativeResetsPoolsAndRingAndTheNextCallReconnects) {
    entry_ring r(3);
    const api::entry_key key("odd");
    put_blob(r, key, "w");
    r.owner(key).faults().wrong_alternative(12, fault_trigger::on_message(read_message));
    log_capture logs(log::level::error);
    std::vector<std::uint8_t> content;
    EXPECT_EQ(client::blob_get(r.h(), key, content), MVL_E_INVALID_REPLY);
    EXPECT_TRUE(logs.contains("unexpected answer from"));
    EXPECT_EQ(r.arcs(), 0u);
    EXPECT_EQ(r.received(read_message), 1u);
    ASSERT_EQ(client::blob_get(r.h(), key, content), MVL_SUCCESS);
    EXPECT_EQ(r.arcs(), 3u);
}

TEST(EntryRetryLoop, RefusedConnectionsUseThreeAttemptsAndDropTheNode) {
    entry_ring r(3);
    // An entry of the node listening last: the forced lookups ask the other nodes first.
    std::size_t last = 0;
    // Finds the index of the node with the greatest endpoint. If node 2 has the greatest, last
    // ends as 2; if node 0 has, it stays 0.
    for (std::size_t i = 1; i < 3; ++i)
        if (r.cluster->node(last).endpoint() < r.cluster->node(i).endpoint()) last = i;
    api::entry_key key;
    // The alias test forces at least one pass, since the default key might already fall to the
    // wanted node and would then stay unnamed. The names tried are gone.0, gone.1 and so on until
    // one belongs to that node.
    for (int i = 0; r.cluster->owner_of(key.id) != last || key.alias.empty(); ++i)
        key = api::entry_key(mvl::entries::testing::joined("gone.", std::to_string(i)));
    auto& owner = r.owner(key);
    // No pooled connection: every attempt has to connect, and is refused before sending anything,
    // so even a write is tried three times; the other nodes keep naming the owner.
    r.h().broker().clear_pools();
    owner.go_down();
    log_capture logs(log::level::debug);
    std::int64_t ignored = 0;
    EXPECT_EQ(client::integer_add(r.h(), key, 1, &ignored), MVL_E_CONNECTION_REFUSED);
    EXPECT_EQ(
        logs.count(mvl::entries::testing::joined("could not receive response to synchronous request sent to ",
                                                 sys::endpoint_text(owner.endpoint()))),
        3u);
    // The drop has to outlast the call: the other nodes' lookups named this owner again between
    // attempts, yet its arc is gone at the end.
    EXPECT_FALSE(r.holds_arc_of(owner.info().id));
}

// A write whose reply was lost may have been applied: sending it again would apply it twice.
TEST(EntryRetryLoop, WriteThatReachedTheNodeIsNotSentAgain) {
    entry_ring r(1);
    const api::entry_key key("counter");
    ASSERT_EQ(client::integer_put(r.h(), key, 10, {}), MVL_SUCCESS);
    auto& node = r.cluster->node(0);
    // The delay outlasts the client's wait, yet the node still applies the addition. The client
    // sees a timeout and cannot tell whether the write took effect.
    node.faults().delay(1500, fault_trigger::on_message(add_message));
    std::int64_t after = 0;
    EXPECT_EQ(client::integer_add(r.h(), key, 5, &after), MVL_E_TIMEOUT);
    EXPECT_EQ(r.received(add_message), 1u);
    // Read from the node's own store, not through the client: 10 + 5 = 15, where a second send
    // would have left 20.
    EXPECT_EQ(node.store().find("counter")->value, 15);

    // A table the lost reply created is not answered "already exists" by a second attempt.
    const api::entry_key table("made");
    node.faults().delay(1500, fault_trigger::on_message(110));
    EXPECT_EQ(client::create_table(r.h(), table, {"made\0"sv, 1000, {}}, 0), MVL_E_TIMEOUT);
    EXPECT_EQ(node.tables().creations(), 1u);
    EXPECT_TRUE(node.tables().find("made").has_value());
}

TEST(EntryRetryLoop, WritesAreTriedAgainWhenTheyCannotHaveActedAndReadsAlways) {
    entry_ring r(3);
    const api::entry_key key("sum");
    ASSERT_EQ(client::integer_put(r.h(), key, 1, {}), MVL_SUCCESS);
    auto& owner = r.owner(key);
    owner.faults().redirect(fault_trigger::on_message(add_message));
    std::int64_t after = 0;
    // The redirected attempt changed nothing, so sending the addition again is harmless: 1 + 2 =
    // 3, with two messages received for one effect.
    ASSERT_EQ(client::integer_add(r.h(), key, 2, &after), MVL_SUCCESS);
    EXPECT_EQ(after, 3);
    EXPECT_EQ(r.received(add_message), 2u);

    // A read whose reply did not come in time is simply read again.
    owner.faults().delay(1500, fault_trigger::on_message(read_message));
    std::int64_t value = 0;
    EXPECT_EQ(client::integer_get(r.h(), key, value), MVL_SUCCESS);
    EXPECT_EQ(value, 3);
    // The late read and its repeat. Reading twice changes nothing, so a timeout does not end the
    // call as it does for an addition.
    EXPECT_EQ(r.received(read_message), 2u);
}

// The same error comes back from both calls, but only read_entry_content takes the node's arc out
// of the ring; blob_get leaves it.
TEST(EntryReplyCheck, ContentReadDropsTheNodeOnACarriedFailureOtherRequestsKeepIt) {
    entry_ring r(3);
    const api::entry_key missing("missing");
    auto& owner = r.owner(missing);
    owner.faults().bare_result(fault_trigger::on_message(2));
    client::entry_content record;
    EXPECT_EQ(client::read_entry_content(r.h(), missing, record), MVL_E_ALIAS_NOT_FOUND);
    EXPECT_FALSE(r.holds_arc_of(owner.info().id));

    // Brings back the arc dropped above. Without it the last check could not tell a node that was
    // kept from one that was already missing.
    ASSERT_EQ(r.h().connect(r.h().cluster_endpoints()), MVL_SUCCESS);
    owner.faults().bare_result(fault_trigger::on_message(read_message));
    std::vector<std::uint8_t> content;
    EXPECT_EQ(client::blob_get(r.h(), missing, content), MVL_E_ALIAS_NOT_FOUND);
    EXPECT_TRUE(r.holds_arc_of(owner.info().id));
}

// The entry exists here, so its bytes arrive beside the bare result. That pairing counts as a
// malformed answer and empties the ring, whereas the bare result for a missing entry in the test
// before was passed on as its error.
TEST(EntryReplyCheck, ResultWithContentIsUnexpectedAndResets) {
    entry_ring r(3);
    const api::entry_key key("full");
    put_blob(r, key, "abc");
    r.owner(key).faults().bare_result(fault_trigger::on_message(read_message));
    log_capture logs(log::level::error);
    std::vector<std::uint8_t> content;
    EXPECT_EQ(client::blob_get(r.h(), key, content), MVL_E_INVALID_REPLY);
    EXPECT_TRUE(logs.contains("unexpected content from remote node"));
    EXPECT_EQ(r.arcs(), 0u);
}

TEST(EntryContentRead, RecordsStoredOrSeededComeBackAndNoContentIsAnInvalidReply) {
    entry_ring r(3);
    const api::entry_key key("statement.payload");
    const std::uint8_t bytes[] = {9, 8, 7};
    ASSERT_EQ(client::send_entry_content(r.h(), key, {bytes, "statement.payload\0"sv}, 0), MVL_SUCCESS);
    client::entry_content record;
    ASSERT_EQ(client::read_entry_content(r.h(), key, record), MVL_SUCCESS);
    EXPECT_EQ(record.content, std::vector<std::uint8_t>(std::begin(bytes), std::end(bytes)));

    client::entry_content seeded;
    seeded.content = {1};
    seeded.first_number = 77;
    seeded.second_flag = 1;
    seeded.first_descriptor.counter = 3;
    seeded.second_number = 12;
    // Put straight into the owner's tables, so the fields the sending call was not given also hold
    // distinct values. A field lost or swapped while reading would break the comparison with the
    // whole record.
    r.owner(key).tables().put_content("statement.payload", seeded);
    ASSERT_EQ(client::read_entry_content(r.h(), key, record), MVL_SUCCESS);
    EXPECT_EQ(record, seeded);

    // The handler is replaced on the key's owner, the node the read goes to, and answers with
    // neither an error nor content.
    r.owner(key).handlers().set(2,
                                [](mvl::testing::carrier_call&) { return mvl::testing::carrier_answer{}; });
    // A copy taken before the failing read, to show that the caller's record keeps its earlier
    // values when the reply is rejected.
    client::entry_content untouched = record;
    EXPECT_EQ(client::read_entry_content(r.h(), key, record), MVL_E_INVALID_REPLY);
    EXPECT_EQ(record, untouched);
}

}  // namespace entry_exchange_cluster_test
