/*
 * Checks scripted faults from both ends: two tests feed frame_facts to a bare fault_script, while
 * the others start a cluster, arm a fault on a node and judge the outcome through raw_client. A
 * fault has to be armed before the frame it should meet is sent. With the default count of one, an
 * ordinary answer to a follow-up request shows that the fault was spent. Replies are told apart by
 * their position in protocol::message: 10 is one carrier reply, 11 a vector of them, 13 an arc and
 * 16 a result.
 */
#include "tests/cluster/faults.h"

#include <gtest/gtest.h>

#include <set>

#include "client/wire/frame.h"
#include "runtime/errors/layer_categories.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/raw_client.h"
#include "tests/cluster/testing_requests.h"

namespace mvl::testing::faults_test {
namespace {

using namespace std::chrono_literals;
using keep_t = std::vector<std::shared_ptr<std::vector<std::uint8_t>>>;

// Positions in protocol::message that triggers compare with a request: 4 asks for the successor of
// an id, 9 is a vector of carrier requests, whatever its length.
constexpr std::uint8_t successor_alt = 4;
constexpr std::uint8_t batch_alt = 9;

// Both requests carry message 23, with client ids 0 and 1, and travel as one frame, so a trigger
// counts the pair once. The caller owns keep, so buffers held there outlive this call.
std::vector<chord::chord_carrier_request> two_queries(keep_t& keep, const chord::entry_id& id = {}) {
    return {carrier_request(23, {2}, 0, keep, id), carrier_request(23, {3}, 1, keep, id)};
}

// Whether the client gets an ordinary answer to a ping: the fault is spent or did not match.
bool ping_answered(raw_client& client) {
    // The ping is itself a frame and can use up a matching fault. A failed exchange gives false,
    // as does a reply other than an arc.
    protocol::message reply;
    return client.exchange(chord::chord_request_ping{}, reply) && reply.index() == 13;
}

TEST(StandinFaults, SilenceLeavesOneRequestUnansweredOnAnOpenConnection) {
    auto c = cluster::start(1);
    c->node(0).faults().silence(fault_trigger::on_alternative(0));
    raw_client client(c->node(0).endpoint(), 300ms);
    client.send(protocol::message{chord::chord_request_ping{}});
    EXPECT_EQ(client.receive().status, receive_status::timed_out);
    // The short limit above keeps the wait for a missing reply brief; the longer one gives a real
    // reply time to arrive on a slow machine.
    client.set_timeout(2000ms);
    EXPECT_TRUE(ping_answered(client));  // spent: the next one is answered on the same connection
    EXPECT_EQ(c->node(0).faults().armed(), 0u);
}

// The frame with message 138 does not match and leaves pass at 2. The first two frames with 137
// take it to 1 and 0, the third fires and takes count from 1 to 0, and the fourth finds the script
// empty.
TEST(StandinFaults, PassLetsTheFirstMatchingFramesThrough) {
    fault_script script;
    script.kernel_error(27, fault_trigger::on_message_after(137, 2));
    const frame_facts other{9, {138}, 1};
    const frame_facts statement{9, {137}, 2};
    EXPECT_TRUE(script.fire(other).empty());
    EXPECT_TRUE(script.fire(statement).empty());
    EXPECT_TRUE(script.fire(statement).empty());
    const std::vector<fault> third = script.fire(statement);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0].amount, 27u);
    EXPECT_TRUE(script.fire(statement).empty());
    EXPECT_EQ(script.armed(), 0u);
}

// Frame 0 carries 138 and does not match. Frame 1 carries 137, fires and clears the message
// filter, so frame 2 with no message ids and frame 3 with 138 fire too. Frame 3 has frame number 1
// again, as the first frame of another connection would.
TEST(StandinFaults, ALastingTriggerMatchesEveryFrameFromItsFirstOn) {
    fault_script script;
    script.freeze_from(137);
    const frame_facts frames[] = {{9, {138}, 1}, {9, {137}, 2}, {0, {}, 3}, {9, {138}, 1}};
    const bool fires[] = {false, true, true, true};
    EXPECT_EQ(script.unfired(), 1u);
    for (std::size_t i = 0; i < std::size(frames); ++i) {
        const std::vector<fault> fired = script.fire(frames[i]);
        EXPECT_EQ(fired.size(), fires[i] ? 1u : 0u) << "frame " << i;
        if (!fired.empty()) {
            EXPECT_EQ(fired[0].kind, fault_kind::silence) << "frame " << i;
        }
    }
    EXPECT_EQ(script.armed(), 1u);  // never spent
    EXPECT_EQ(script.unfired(), 0u);
}

TEST(StandinFaults, ALastingCloseClosesEveryLaterConnectionWhateverItSends) {
    auto c = cluster::start(1);
    // The count of -1 matters as much as lasting: with a count of 1 the first close would spend
    // the fault, and the later connections would stay open.
    fault_trigger pings = fault_trigger::on_alternative(0, -1);
    pings.lasting = true;
    c->node(0).faults().close_on_frame(1, pings);
    raw_client before(c->node(0).endpoint());
    // A timestamp request is alternative 1, so it misses the ping filter. Once a ping has fired
    // the fault, that filter is gone and the same request is closed on in the loop below.
    before.send(protocol::message{chord::chord_request_timestamp{}});
    EXPECT_FALSE(before.closed_by_peer()) << "not yet fired";
    const protocol::message sent[] = {chord::chord_request_ping{}, chord::chord_request_timestamp{},
                                      chord::chord_request_ping{}};
    for (std::size_t i = 0; i < std::size(sent); ++i) {
        raw_client client(c->node(0).endpoint());
        client.send(sent[i]);
        EXPECT_TRUE(client.closed_by_peer()) << "connection " << i;
    }
}

TEST(StandinFaults, CloseOnTheNthFrameOfAConnection) {
    auto c = cluster::start(1);
    // The first ping has frame number 1, below the `after` of 2, so it does not match and leaves
    // the count untouched.
    c->node(0).faults().close_on_frame(2);
    raw_client client(c->node(0).endpoint());
    EXPECT_TRUE(ping_answered(client));
    client.send(protocol::message{chord::chord_request_ping{}});
    EXPECT_TRUE(client.closed_by_peer());
    // Two pings are needed here: a fault still armed would let the first through and close on the
    // second.
    raw_client fresh(c->node(0).endpoint());
    EXPECT_TRUE(ping_answered(fresh));
    EXPECT_TRUE(ping_answered(fresh));  // used up on the first connection
}

TEST(StandinFaults, DelayHoldsTheReplyBack) {
    auto c = cluster::start(1);
    c->node(0).faults().delay(400, fault_trigger::on_alternative(1));
    raw_client client(c->node(0).endpoint(), 100ms);
    client.send(protocol::message{chord::chord_request_timestamp{}});
    // The reply is held for 400 ms and this wait ends after 100. The next receive sends nothing
    // new, so what it gets is the answer to the same request.
    EXPECT_EQ(client.receive().status, receive_status::timed_out);
    client.set_timeout(3000ms);
    const received r = client.receive();
    ASSERT_EQ(r.status, receive_status::frame);
    // Byte 12 is the first after the 12-byte header and holds the reply's alternative.
    EXPECT_EQ(r.bytes[12], 12);  // the timestamp, late
}

TEST(StandinFaults, WrongReplyCountAddsOrDropsCarrierReplies) {
    auto c = cluster::start(1);
    // Each round arms a fault that its single exchange spends. A delta of -2 gives 2 - 2 = 0
    // replies, which must still arrive as a vector, only an empty one.
    for (std::int64_t delta : {1, -1, 2, -2}) {
        c->node(0).faults().reply_count(delta, fault_trigger::on_alternative(batch_alt));
        keep_t keep;
        raw_client client(c->node(0).endpoint());
        protocol::message reply;
        ASSERT_TRUE(client.exchange(two_queries(keep), reply));
        ASSERT_EQ(reply.index(), 11u);
        EXPECT_EQ(std::get<std::vector<chord::chord_carrier_reply>>(reply).size(),
                  static_cast<std::size_t>(2 + delta));
    }
}

// The count goes by frames, not requests: a count of 2 refuses two batches, so four requests in
// all, before the third batch reaches the handler. The acted counter shows that refused requests
// never got there.
TEST(StandinFaults, KernelErrorsAnswerEveryCarrierRequestForTheirCountWithoutActing) {
    auto c = cluster::start(1);
    int acted = 0;
    c->node(0).handlers().set(23, [&](carrier_call&) {
        ++acted;
        return carrier_answer{};
    });
    c->node(0).faults().conflict(fault_trigger::on_message(23, 2));
    c->node(0).faults().clock_skew(fault_trigger::on_message(24, 1));
    raw_client client(c->node(0).endpoint());
    const auto errors_of = [&](const std::vector<chord::chord_carrier_request>& requests) {
        protocol::message reply;
        std::vector<int> errors;
        EXPECT_TRUE(client.exchange(requests, reply));
        for (const auto& r : std::get<std::vector<chord::chord_carrier_reply>>(reply)) {
            // A request that succeeded has an unset error, whose value is 0; the category is
            // checked only when an error is set.
            EXPECT_TRUE(!r.result.error || r.result.error.category() == kernel::kernel_category());
            errors.push_back(r.result.error.value());
        }
        return errors;
    };
    keep_t keep;
    EXPECT_EQ(errors_of(two_queries(keep)), (std::vector<int>{3, 3}));
    EXPECT_EQ(errors_of(two_queries(keep)), (std::vector<int>{3, 3}));
    EXPECT_EQ(acted, 0);
    EXPECT_EQ(errors_of(two_queries(keep)), (std::vector<int>{0, 0}));  // spent
    EXPECT_EQ(acted, 2);
    EXPECT_EQ(errors_of({carrier_request(24, {}, 0, keep)}), (std::vector<int>{24}));
    const chord::chord_carrier_request one = carrier_request(23, {2}, 7, keep);
    // The default trigger matches any next frame. A request sent alone is answered by a single
    // reply, not a vector, and keeps its client id 7 beside the error.
    c->node(0).faults().clock_skew();
    protocol::message reply;
    ASSERT_TRUE(client.exchange(one, reply));
    ASSERT_EQ(reply.index(), 10u);
    EXPECT_EQ(std::get<chord::chord_carrier_reply>(reply).client_id, 7u);
    EXPECT_EQ(std::get<chord::chord_carrier_reply>(reply).result.error.value(), 24);
}

TEST(StandinFaults, RepeatedClientIdActsOnEveryRequestButNamesTheFirstTwice) {
    auto c = cluster::start(1);
    int acted = 0;
    c->node(0).handlers().set(23, [&](carrier_call&) {
        ++acted;
        return carrier_answer{};
    });
    c->node(0).faults().repeat_client_id(fault_trigger::on_alternative(batch_alt));
    raw_client client(c->node(0).endpoint());
    const auto ids_of = [&] {
        keep_t keep;
        std::vector<chord::chord_carrier_request> requests = two_queries(keep);
        // Ids 4 and 9 differ from the positions 0 and 1, so the expected {4, 4} can only come from
        // the first request's own id.
        requests[0].client_id = 4;
        requests[1].client_id = 9;
        protocol::message reply;
        std::vector<std::uint64_t> ids;
        EXPECT_TRUE(client.exchange(requests, reply));
        for (const auto& r : std::get<std::vector<chord::chord_carrier_reply>>(reply))
            ids.push_back(r.client_id);
        return ids;
    };
    EXPECT_EQ(ids_of(), (std::vector<std::uint64_t>{4, 4}));
    EXPECT_EQ(acted, 2);
    EXPECT_EQ(ids_of(), (std::vector<std::uint64_t>{4, 9}));  // spent
}

TEST(StandinFaults, WrongAlternativeAnswersAnotherMessage) {
    auto c = cluster::start(1);
    // The list includes 0, the ping request, so the node can also be made to answer with a message
    // that is a request.
    for (std::uint8_t alt : {14, 16, 0, 13}) {
        c->node(0).faults().wrong_alternative(alt, fault_trigger::on_alternative(batch_alt));
        keep_t keep;
        raw_client client(c->node(0).endpoint());
        protocol::message reply;
        ASSERT_TRUE(client.exchange(two_queries(keep), reply));
        EXPECT_EQ(reply.index(), alt);
    }
}

TEST(StandinFaults, RedirectAnswersTheOwnersArcOnce) {
    auto c = cluster::start(3);
    // The requests go to node 0 but are routed by the id of node 2, so the redirect has to name
    // node 2's arc and not that of the node asked. Once the fault is spent, node 0 answers the
    // same batch itself.
    const chord::entry_id routed = c->node(2).info().id;
    c->node(0).faults().redirect(fault_trigger::on_message(23));
    keep_t keep;
    raw_client client(c->node(0).endpoint());
    protocol::message reply;
    ASSERT_TRUE(client.exchange(two_queries(keep, routed), reply));
    ASSERT_EQ(reply.index(), 13u);
    EXPECT_EQ(std::get<chord::arc>(reply), c->arc_of(2));
    ASSERT_TRUE(client.exchange(two_queries(keep, routed), reply));
    EXPECT_EQ(reply.index(), 11u);
}

TEST(StandinFaults, ForeignArcDoesNotHoldTheAskedId) {
    auto c = cluster::start(2);
    c->node(1).faults().foreign_arc(fault_trigger::on_alternative(successor_alt));
    chord::entry_id asked{};
    asked[31] = 0x42;
    raw_client client(c->node(1).endpoint());
    protocol::message reply;
    ASSERT_TRUE(client.exchange(chord::chord_request_get_successor_of{asked}, reply));
    ASSERT_EQ(reply.index(), 13u);
    const auto foreign = std::get<chord::arc>(reply);
    EXPECT_FALSE(arc_holds(foreign, asked));
    // Both neighbours differ from the node, so the arc is well formed and wrong only in not
    // holding the id. The second request then gets an arc that does.
    EXPECT_NE(foreign.predecessor.id, foreign.node.id);
    EXPECT_NE(foreign.successor.id, foreign.node.id);
    ASSERT_TRUE(client.exchange(chord::chord_request_get_successor_of{asked}, reply));
    EXPECT_TRUE(arc_holds(std::get<chord::arc>(reply), asked));
}

TEST(StandinFaults, InventedSuccessorHoldsTheIdAndIsNewEachTime) {
    auto c = cluster::start(1);
    // A count of -1 keeps the fault armed for the whole walk. Each question starts just past the
    // last invented node, and the set fails the test if an id comes back twice.
    c->node(0).faults().invent_successor(fault_trigger::on_alternative(successor_alt, -1));
    raw_client client(c->node(0).endpoint());
    chord::entry_id asked{};
    asked[0] = 0x42;
    std::set<chord::entry_id> seen;
    for (int i = 0; i < 3; ++i) {
        protocol::message reply;
        ASSERT_TRUE(client.exchange(chord::chord_request_get_successor_of{asked}, reply));
        ASSERT_EQ(reply.index(), 13u);
        const auto invented = std::get<chord::arc>(reply);
        EXPECT_TRUE(arc_holds(invented, asked));
        EXPECT_EQ(invented.node.address, c->node(0).endpoint());
        EXPECT_NE(invented.node.id, c->node(0).info().id);
        EXPECT_TRUE(seen.insert(invented.node.id).second);
        asked = invented.node.id;
        asked[0] += 1;  // the traversal's next question: one past the node found
    }
}

TEST(StandinFaults, PiecesShorterThanAHeaderStillMakeTheSameFrame) {
    auto c = cluster::start(1);
    raw_client client(c->node(0).endpoint());
    client.send(protocol::message{chord::chord_request_timestamp{}});
    const received whole = client.receive();
    ASSERT_EQ(whole.status, receive_status::frame);

    c->node(0).faults().pieces(5, fault_trigger::on_alternative(0));
    client.send(protocol::message{chord::chord_request_ping{}});
    const received split = client.receive();
    ASSERT_EQ(split.status, receive_status::frame);
    EXPECT_GT(split.reads.size(), 1u);
    // In 5-byte pieces a 12-byte header takes three writes, so the first read must end inside it.
    // The collected bytes are then decoded as one frame to show that splitting changed nothing.
    EXPECT_LT(split.reads.front(), 12u);
    serialization::input_stream in(split.bytes.data(), split.bytes.size());
    protocol::message reply;
    EXPECT_FALSE(protocol::read_message(in, reply));
    EXPECT_EQ(reply.index(), 13u);
}

// Version 47 must fail in read_header itself. A zero length passes that check, and
// read_frame_length, which goes on from where read_header stopped in the same stream, gives 0 + 8
// = 8.
TEST(StandinFaults, HeaderFaultsBreakTheReplyHeader) {
    auto c = cluster::start(1);
    struct row {
        void (*script)(fault_script&);
        boost::system::error_code header_error;
        std::size_t size;  // 0: whatever the reply takes
    } rows[] = {
        {[](fault_script& f) { f.version_47(); },
         protocol::make_error(protocol::protocol_error::invalid_version), 0},
        {[](fault_script& f) { f.zero_length(); }, {}, 12},
    };
    for (const auto& r : rows) {
        r.script(c->node(0).faults());
        raw_client client(c->node(0).endpoint());
        client.send(protocol::message{chord::chord_request_ping{}});
        const received got = client.receive();
        ASSERT_EQ(got.status, receive_status::frame);
        serialization::input_stream in(got.bytes.data(), got.bytes.size());
        EXPECT_EQ(protocol::read_header(in), r.header_error);
        if (r.size != 0) {
            EXPECT_EQ(got.bytes.size(), r.size);
            std::uint64_t length_plus_8 = 0;
            EXPECT_FALSE(protocol::read_frame_length(in, length_plus_8));
            EXPECT_EQ(length_plus_8, 8u);
        }
    }
}

TEST(StandinFaults, FrameSizePadsTheReplyToExactlyThatManyBytes) {
    auto c = cluster::start(1);
    keep_t keep;
    // Sizes around the content length's varint steps, for a reply with a result and without one.
    for (std::uint64_t size : {400, 1000, 1001, 16384, 16385, 16386}) {
        // A batch reply has results to pad and stays alternative 11, while a timestamp has none
        // and becomes a result, 16. Where one more content byte also lengthens the varint, the
        // frame grows by two bytes at once, so an exact size is hardest to reach there.
        for (bool batch : {true, false}) {
            c->node(0).faults().frame_size(size);
            raw_client client(c->node(0).endpoint());
            protocol::message reply;
            const protocol::message request = batch ? protocol::message{two_queries(keep)}
                                                    : protocol::message{chord::chord_request_timestamp{}};
            ASSERT_TRUE(client.exchange(request, reply)) << size;
            EXPECT_EQ(client.last_frame().size(), size);
            EXPECT_EQ(reply.index(), batch ? 11u : 16u);
        }
    }
}

TEST(StandinFaults, ReshapingFaultsActInAFixedOrderWhateverTheScriptOrder) {
    auto c = cluster::start(1);
    // Scripted frame size first: the wrong alternative still comes first and is then padded.
    c->node(0).faults().frame_size(500);
    c->node(0).faults().wrong_alternative(14);
    raw_client client(c->node(0).endpoint());
    protocol::message reply;
    ASSERT_TRUE(client.exchange(chord::chord_request_ping{}, reply));
    EXPECT_EQ(client.last_frame().size(), 500u);
    // Alternative 14 has no result to pad, so padding turns it into 16. Had the padding come
    // first, the reply would be a 14. The one ping spends both faults.
    EXPECT_EQ(reply.index(), 16u);
}

TEST(StandinFaults, TriggersMatchAlternativeMessageIdAndCount) {
    auto c = cluster::start(1);
    auto& f = c->node(0).faults();
    // The trigger looks through all message ids of a frame, so the 15 in second place behind a 23
    // is enough. Two such batches use up the count.
    f.wrong_alternative(14, fault_trigger::on_message(15, 2));
    f.wrong_alternative(12, fault_trigger::on_alternative(0, -1));
    keep_t keep;
    raw_client client(c->node(0).endpoint());
    protocol::message reply;
    ASSERT_TRUE(client.exchange(two_queries(keep), reply));  // ids 23: no match
    EXPECT_EQ(reply.index(), 11u);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(client.exchange(
            std::vector{carrier_request(23, {2}, 0, keep), carrier_request(15, {}, 1, keep)}, reply));
        EXPECT_EQ(reply.index(), 14u);
    }
    // A vector holding one request is still alternative 9, so its ordinary reply is 11 and not 10.
    ASSERT_TRUE(client.exchange(std::vector{carrier_request(15, {}, 0, keep)}, reply));
    EXPECT_EQ(reply.index(), 11u);  // count used up
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(client.exchange(chord::chord_request_ping{}, reply));
        EXPECT_EQ(reply.index(), 12u);  // never runs out
    }
    // Only the ping fault with its count of -1 is left; clear is what ends it.
    EXPECT_EQ(f.armed(), 1u);
    f.clear();
    EXPECT_TRUE(ping_answered(client));
}

TEST(StandinFaults, FaultsOfOneNodeLeaveTheOthersAlone) {
    auto c = cluster::start(2);
    // Each node has its own script, so even a fault that matches every frame for good on node 0
    // leaves node 1 answering.
    c->node(0).faults().close_on_frame(1, fault_trigger::any(-1));
    raw_client healthy(c->node(1).endpoint());
    EXPECT_TRUE(ping_answered(healthy));
    raw_client faulty(c->node(0).endpoint());
    faulty.send(protocol::message{chord::chord_request_ping{}});
    EXPECT_TRUE(faulty.closed_by_peer());
}

}  // namespace
}  // namespace mvl::testing::faults_test
