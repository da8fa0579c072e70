// Ring-wide affix counts, alias listing checks, disk usage and statement broadcasts against
// stand-in nodes.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "client/api/translate_error.h"
#include "client/network/loopback_node_testing.h"
#include "client/requests/affix_counts.h"
#include "client/requests/disk_usage.h"
#include "client/requests/grouped_requests.h"
#include "client/requests/listing_requests.h"
#include "client/requests/ring_walk.h"
#include "client/requests/statement_broadcast.h"
#include "client/wire/entry_payloads.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/serialization/primitives.h"
#include "tests/cluster/ring_request_handlers.h"
#include "tests/requests/connected_cluster_testing.h"

namespace ring_counts_cluster_test {

using mvl::network::testing::log_capture;
using bytes = std::vector<std::uint8_t>;

// Returns a copy made under the ring mutex, so a test can examine or edit the arcs after the lock
// is gone. The lock flag is false for reading here and true in set_arcs, which replaces the arcs.
std::vector<mvl::chord::arc> arcs_of(mvl::api::handle& h) {
    mvl::chord::ring_state::mutex_type::scoped_lock lock(h.ring().mutex(), false);
    return h.ring().arcs();
}

void set_arcs(mvl::api::handle& h, std::vector<mvl::chord::arc> arcs) {
    mvl::chord::ring_state::mutex_type::scoped_lock lock(h.ring().mutex(), true);
    h.ring().arcs() = std::move(arcs);
}

// A view whose third arc is unusable: nobody owns the ids after the second node.
void break_third_arc(mvl::api::handle& h) {
    auto arcs = arcs_of(h);
    ASSERT_EQ(arcs.size(), 3u);
    // Only the address is cleared. The arc stays in the list, so the view still has three entries,
    // and a walk gets past the first two nodes before it finds the gap.
    arcs[2].node.address = {};
    set_arcs(h, arcs);
}

// Copies the names into strings, so they can be compared as a whole and no longer depend on the
// list that owns the pointers.
std::vector<std::string> listed(const mvl::client::alias_list& list) {
    std::vector<std::string> out;
    for (const char* p : list.pointers) out.emplace_back(p);
    return out;
}

// The answer is a zero byte, then the count as a varint. Built in one buffer: GCC -O3 takes an
// insert after a one-byte vector for a write past it once a batch inlines it.
bytes varint_answer(std::uint64_t v) {
    // One byte for the leading zero and up to ten for the varint of a 64-bit number: UINT64_MAX -
    // 1 fills all 11, while 0 uses only two.
    std::uint8_t b[11] = {0};
    return bytes(b, b + 1 + mvl::serialization::encode_varint(b + 1, v));
}

// The order matters: an affix's index is the client id of its request and the position of its
// count in the result.
const std::string_view three_affixes[] = {"red.", "blue.", "none."};

TEST(RingAffixCounts, OneNodeIsOneExchangeAndItsPayloadIsTheCountRequest) {
    mvl::testing::connected_cluster c(1);
    for (int i = 0; i < 4; ++i) c.seed_integer(std::string("x").append(std::to_string(i)), i);
    std::mutex m;
    std::vector<bytes> payloads;
    mvl::testing::node& n = c.nodes->node(0);
    // The existing handler is fetched before it is replaced, so the wrapper can record the payload
    // and still return the real count.
    const auto counting = n.handlers().find(15);
    n.handlers().set(15, [&](mvl::testing::carrier_call& call) {
        {
            // Handlers may run on a thread other than the test's. The lock covers only the copying
            // of the payload and is released before the real handler runs.
            std::lock_guard lock(m);
            payloads.emplace_back(call.request->payload.begin(), call.request->payload.end());
        }
        return counting(call);
    });
    // Read after seeding, so requests made to store the keys are not counted as part of the
    // exchange.
    const std::size_t before = c.requests_in();
    const std::string_view x[] = {"x"};
    const auto r =
        mvl::client::multi_node_request(&c.handle(), mvl::client::affix_mode::prefix, x, 100003, false, true);
    ASSERT_EQ(r.status, MVL_SUCCESS);
    EXPECT_EQ(r.counts, std::vector<std::uint64_t>{4});
    EXPECT_EQ(c.requests_in(), before + 1);
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0], (bytes{0x0F, 0x00, 0x00, 0x01, 0x78, 0x01, 0xA3, 0x8D, 0x06, 0x04, 0x80}));
}

TEST(RingAffixCounts, NodesCountsAddUpPerAffix) {
    mvl::testing::connected_cluster c(2);
    for (std::size_t i = 0; i < 2; ++i) {
        c.nodes->node(i).handlers().set(15, [i](mvl::testing::carrier_call& call) {
            mvl::testing::carrier_answer a;
            // The answer depends on both node and affix, so a sum put under the wrong affix or a
            // node left out changes the result. For client id 1 the nodes answer 11 and 21, giving
            // 32.
            a.value = static_cast<std::int64_t>((i + 1) * 10 + call.request->client_id);
            return a;
        });
    }
    const auto r = mvl::client::multi_node_request(&c.handle(), mvl::client::affix_mode::suffix,
                                                   three_affixes, 7, false, true);
    ASSERT_EQ(r.status, MVL_SUCCESS);
    EXPECT_EQ(r.counts, (std::vector<std::uint64_t>{30, 32, 34}));
    // Through the FIND's entry points, bounded by the handle's cardinality.
    mvl::testing::connected_cluster real(3);
    for (int i = 0; i < 6; ++i) real.seed_integer(std::string("red.").append(std::to_string(i)), i);
    // This key ends with "blue." but does not start with it, so it counts as a suffix match only.
    // The keys red.0 to red.5 are the reverse: they start with "red." and end in a digit.
    real.seed_integer("x.blue.", 1);
    const auto prefixes = mvl::client::multi_node_request(&real.handle(), mvl::client::affix_mode::prefix,
                                                          three_affixes, 100003, false, true);
    EXPECT_EQ(prefixes.counts, (std::vector<std::uint64_t>{6, 0, 0}));
    const auto suffixes = mvl::client::multi_node_request(&real.handle(), mvl::client::affix_mode::suffix,
                                                          three_affixes, 100003, false, true);
    EXPECT_EQ(suffixes.counts, (std::vector<std::uint64_t>{0, 1, 0}));
}

TEST(RingAffixCounts, AClientIdBeyondTheAffixesFailsTheNode) {
    mvl::testing::connected_cluster c(3);
    c.nodes->node(1).handlers().set(15, [](mvl::testing::carrier_call& call) {
        mvl::testing::carrier_answer a;
        a.value = 1;
        // Three affixes allow client ids 0 to 2. Node 1 answers the last request with 3, the first
        // value out of range, which would index past the counts if it were accepted.
        if (call.request->client_id == 2) a.client_id = 3;
        return a;
    });
    log_capture logs;
    const auto r = mvl::client::multi_node_request(&c.handle(), mvl::client::affix_mode::prefix,
                                                   three_affixes, 100, false, true);
    EXPECT_EQ(r.status,
              mvl::api::translate_error(mvl::kernel::make_error(mvl::kernel::kernel_error::unexpected_value),
                                        MVL_ORIGIN_LOCAL_SYSTEM));
    // Counts already received from the other nodes are dropped, so the caller never sees a partial
    // sum.
    EXPECT_TRUE(r.counts.empty());
    EXPECT_TRUE(logs.contains("client id out of bound for affix_count: 3/3"));
    // A bad answer is not a connection failure, so the ring view is kept.
    EXPECT_FALSE(arcs_of(c.handle()).empty());
}

TEST(RingAffixCounts, AGapInTheRingViewSendsNothing) {
    mvl::testing::connected_cluster c(3);
    break_third_arc(c.handle());
    // Both failures below must be found while the ring is walked, before the first request leaves,
    // so this number may not change until the end of the test.
    const std::size_t before = c.requests_in();
    log_capture logs;
    const auto r = mvl::client::multi_node_request(&c.handle(), mvl::client::affix_mode::prefix,
                                                   three_affixes, 100, false, true);
    EXPECT_EQ(r.status, MVL_E_UNSTABLE_CLUSTER);
    EXPECT_TRUE(logs.contains("could not determine the follower in cluster after the node"));
    EXPECT_EQ(c.requests_in(), before);
    // An empty view gives the same status as a gap but another log message, which is how the two
    // are told apart.
    set_arcs(c.handle(), {});
    EXPECT_EQ(mvl::client::multi_node_request(&c.handle(), mvl::client::affix_mode::prefix, three_affixes,
                                              100, false, true)
                  .status,
              MVL_E_UNSTABLE_CLUSTER);
    EXPECT_TRUE(logs.contains("could not determine any node in cluster, ring size: 0"));
    EXPECT_EQ(c.requests_in(), before);
}

TEST(RingAffixCounts, AWalkMeetingANodeTwiceStops) {
    mvl::testing::connected_cluster c(3);
    mvl::client::request_state state(mvl::client::ring_view_token(c.handle()), {});
    // The second node already has a group: meeting it in the walk is meeting it twice.
    mvl::client::node_groups::find_or_insert(state.groups, c.nodes->ring()[1].id);
    std::size_t filled = 0;
    EXPECT_EQ(mvl::client::group_ring_walk(state, [&](auto&, auto, auto&) { ++filled; }),
              MVL_E_INTERNAL_LOCAL);
    EXPECT_EQ(filled, 1u);
}

TEST(RingAffixCounts, AConnectionFailureEmptiesTheRingViewButNotForDiskUsage) {
    mvl::testing::connected_cluster c(3);
    c.nodes->node(2).go_down();
    // Dropping the pooled connections forces the next request to connect anew, and so to notice
    // that node 2 is down.
    c.handle().broker().clear_pools();
    // Disk usage has to come first: it leaves the ring view as it is after a connection failure,
    // while the affix count empties it. In the reverse order there would be no view left to check.
    const auto usage = mvl::client::disk_usage(&c.handle(), "t");
    // Only the origin of the status is compared, since the exact connection error is not what
    // matters here.
    EXPECT_EQ(MVL_ORIGIN(usage.status), MVL_ORIGIN_CONNECTION) << std::hex << usage.status;
    EXPECT_EQ(arcs_of(c.handle()).size(), 3u);
    const auto r = mvl::client::multi_node_request(&c.handle(), mvl::client::affix_mode::prefix,
                                                   three_affixes, 100, false, true);
    EXPECT_EQ(MVL_ORIGIN(r.status), MVL_ORIGIN_CONNECTION) << std::hex << r.status;
    EXPECT_TRUE(arcs_of(c.handle()).empty());
}

TEST(RingListingChecks, MaximumsAreCheckedBeforeAnythingIsSent) {
    mvl::testing::connected_cluster c(3);
    for (const char* name : {"p.1", "p.2", "p.3"}) c.seed_integer(name, 1);
    for (const char* name : {"t1", "t2"}) c.seed_typed(name, 18);
    const std::size_t before = c.requests_in();
    mvl::client::alias_list out;
    // For the prefix and prefix-suffix listings a maximum must be at least 1, so 0 is refused like
    // -1. The type listing refuses -1 as well but accepts 0.
    EXPECT_EQ(mvl::client::prefix_get(&c.handle(), 1, "p.", 0, out, true), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(mvl::client::prefix_get(&c.handle(), 1, "p.", -1, out, true), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(mvl::client::prefix_suffix_get(&c.handle(), 3, "p.", "1", 0, out, true),
              MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(mvl::client::type_get(&c.handle(), out, 18, -1), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(mvl::client::prefix_get(nullptr, 1, "p.", 5, out, true), MVL_E_INVALID_HANDLE);
    // Covers all the refused calls above, including the one with a null handle: none of them
    // reached a node.
    EXPECT_EQ(c.requests_in(), before);

    // Here a maximum of 0 does not mean an empty list: both names come back.
    ASSERT_EQ(mvl::client::type_get(&c.handle(), out, 18, 0), MVL_SUCCESS);
    EXPECT_EQ(listed(out), (std::vector<std::string>{"t1", "t2"}));
    mvl::client::alias_list both;
    ASSERT_EQ(mvl::client::prefix_suffix_get(&c.handle(), 3, "p.", "2", 10, both, true), MVL_SUCCESS);
    EXPECT_EQ(listed(both), std::vector<std::string>{"p.2"});
    mvl::client::alias_list cut;
    // Three names match and the maximum is 2, so the first two in name order are kept, whichever
    // nodes hold them.
    ASSERT_EQ(mvl::client::prefix_get(&c.handle(), 1, "p.", 2, cut, true), MVL_SUCCESS);
    EXPECT_EQ(listed(cut), (std::vector<std::string>{"p.1", "p.2"}));
}

TEST(RingListingChecks, MaximumsAbove32BitsAreClampedNotCut) {
    mvl::testing::connected_cluster c(3);
    for (const char* name : {"p.1", "p.2", "p.3"}) c.seed_integer(name, 1);
    // Cut to their low 32 bits these would keep no name and one name.
    for (std::int64_t maximum : {std::int64_t{1} << 32, (std::int64_t{1} << 32) + 1, INT64_MAX}) {
        mvl::client::alias_list out;
        ASSERT_EQ(mvl::client::prefix_get(&c.handle(), 1, "p.", maximum, out, true), MVL_SUCCESS) << maximum;
        EXPECT_EQ(listed(out), (std::vector<std::string>{"p.1", "p.2", "p.3"})) << maximum;
    }
}

TEST(RingListingChecks, AliasesComeOutInOrderWhateverTheReplyOrder) {
    for (std::size_t slow = 0; slow < 2; ++slow) {
        mvl::testing::connected_cluster c(3);
        // Names are out of order within each reply and interleaved between the two, so neither
        // joining the replies nor sorting each one alone would give a, b, c, d.
        const bytes answers[3] = {{2, 1, 'd', 0, 1, 'a', 0}, {2, 1, 'c', 0, 1, 'b', 0}, {}};
        for (std::size_t i = 0; i < 3; ++i) {
            c.nodes->node(i).handlers().set(10, [content = answers[i]](mvl::testing::carrier_call&) {
                mvl::testing::carrier_answer a;
                a.content = content;  // the third node has nothing to list: no content
                return a;
            });
        }
        // Delaying node 0 in one pass and node 1 in the other makes each of the two replies the
        // late one once. The delay applies only to message 10, the listing itself.
        c.nodes->node(slow).faults().delay(200, mvl::testing::fault_trigger::on_message(10));
        mvl::client::alias_list out;
        ASSERT_EQ(mvl::client::prefix_get(&c.handle(), 1, "", 100, out, true), MVL_SUCCESS);
        EXPECT_EQ(listed(out), (std::vector<std::string>{"a", "b", "c", "d"}));
    }
}

TEST(RingDiskUsage, PayloadOfTheAlias) {
    const auto a = mvl::client::build_disk_usage_request("a");
    EXPECT_EQ(bytes(a.bytes.begin(), a.bytes.end()), (bytes{0x83, 0x00, 0x00, 0x02, 0x61, 0x00}));
    // An empty alias is encoded in a shorter form, four bytes against six for a one-letter alias.
    const auto empty = mvl::client::build_disk_usage_request("");
    EXPECT_EQ(bytes(empty.bytes.begin(), empty.bytes.end()), (bytes{0x83, 0x00, 0x00, 0x00}));
}

TEST(RingDiskUsage, NodesCountsAddUpAndWrap) {
    mvl::testing::connected_cluster one(1);
    one.seed_blob("a", "12345");
    one.seed_blob("b", "123");
    // With a single node the total is the size of its two blobs: 5 + 3 = 8 bytes.
    const auto single = mvl::client::disk_usage(&one.handle(), "ts");
    ASSERT_EQ(single.status, MVL_SUCCESS);
    EXPECT_EQ(single.bytes, 8u);

    mvl::testing::connected_cluster c(3);
    std::mutex m;
    std::vector<std::uint64_t> client_ids;
    for (std::size_t i = 0; i < 3; ++i) {
        c.nodes->node(i).handlers().set(131, [&, i](mvl::testing::carrier_call& call) {
            {
                // The nodes' handlers may run at the same time and share this vector, so each push
                // is made under the lock.
                std::lock_guard lock(m);
                client_ids.push_back(call.request->client_id);
            }
            mvl::testing::carrier_answer a;
            a.content = varint_answer(i == 2 ? 0 : UINT64_MAX - 1);
            return a;
        });
    }
    const auto wrapped = mvl::client::disk_usage(&c.handle(), "ts");
    ASSERT_EQ(wrapped.status, MVL_SUCCESS);
    EXPECT_EQ(wrapped.bytes, UINT64_MAX - 3);  // 2 (2^64 - 2) modulo 2^64
    // Arrival order is not fixed, so the ids are sorted before the comparison. What matters is
    // that each node's request carries its own id.
    std::sort(client_ids.begin(), client_ids.end());
    EXPECT_EQ(client_ids, (std::vector<std::uint64_t>{0, 1, 2}));

    // An answer cut short fails the request; no partial total.
    c.nodes->node(1).handlers().set(131, [](mvl::testing::carrier_call&) {
        mvl::testing::carrier_answer a;
        // Only the leading zero byte is sent and the varint is missing, so the answer cannot be
        // decoded. Nodes 0 and 2 keep their earlier handlers and still answer well.
        a.content = {0};
        return a;
    });
    const auto cut = mvl::client::disk_usage(&c.handle(), "ts");
    EXPECT_TRUE(MVL_FAILED(cut.status)) << std::hex << cut.status;
    EXPECT_EQ(cut.bytes, 0u);
    EXPECT_EQ(mvl::client::disk_usage(nullptr, "ts").status, MVL_E_INVALID_HANDLE);
    // This has to stay last, since the altered view makes later requests on this cluster fail.
    break_third_arc(c.handle());
    EXPECT_EQ(mvl::client::disk_usage(&c.handle(), "ts").status, MVL_E_UNSTABLE_CLUSTER);
}

// The same payload serves each statement id in these tests, so differences in the outcome come
// from the id or from the ring.
mvl::query::statement_payload analyze_payload() {
    mvl::query::statement_payload p;
    p.head = "table";
    p.numbers = {1, 2};
    p.ranges.push_back({{0, 0}, {10, 0}});
    return p;
}

TEST(StatementBroadcast, OneRequestPerNodeNumberedAfterTheStatesEntries) {
    mvl::testing::connected_cluster c(3);
    mvl::client::request_state state(mvl::client::ring_view_token(c.handle()), {});
    // The state already holds two entries, so the broadcast must append at 2, 3 and 4 and number
    // its requests the same way. Starting again from 0 would make their answers collide with the
    // existing entries.
    state.request_names = {"x", "y"};
    state.carrier_requests.resize(2);
    const auto payload = analyze_payload();
    ASSERT_EQ(mvl::query::broadcast_statement_request(state, mvl::query::statement_ids::analyze, payload),
              MVL_SUCCESS);
    ASSERT_EQ(state.carrier_requests.size(), 5u);
    ASSERT_EQ(state.request_names.size(), 5u);
    const auto ring = c.nodes->ring();
    // Built separately as the reference for the payload bytes of every request.
    const auto built = mvl::query::build_statement_message(mvl::query::statement_ids::analyze, payload);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& r = state.carrier_requests[2 + i];
        EXPECT_EQ(state.request_names[2 + i], "");
        EXPECT_EQ(r.client_id, 2 + i);
        // The requests follow the order of the ring, so the entry at 2 + i belongs to ring node i.
        EXPECT_EQ(r.id, ring[i].id);
        EXPECT_EQ(r.options, mvl::query::statement_request_option);
        EXPECT_TRUE(std::equal(r.payload.begin(), r.payload.end(), built.bytes.begin(), built.bytes.end()));
        // Compares addresses, not contents: all requests must point to one shared buffer instead
        // of each carrying its own copy.
        EXPECT_EQ(r.payload.data(), state.carrier_requests[2].payload.data()) << "one message for all";
    }
}

TEST(StatementBroadcast, EveryNodeTakesItsRequest) {
    for (std::size_t nodes : {1, 3}) {
        mvl::testing::connected_cluster c(nodes);
        mvl::client::request_state state(mvl::client::ring_view_token(c.handle()), {});
        // Both broadcasts go into the same state, so each node gets two requests in one batch: 2
        // in total for one node, 6 for three.
        for (std::uint16_t id : {mvl::query::statement_ids::delete_rows, mvl::query::statement_ids::trim})
            ASSERT_EQ(mvl::query::broadcast_statement_request(state, id, analyze_payload()), MVL_SUCCESS);
        EXPECT_EQ(state.carrier_requests.size(), 2 * nodes);
        mvl::client::only_check_error_batch_policy policy;
        // The stand-in refuses a request without option 56 or not addressed to itself.
        EXPECT_EQ(mvl::client::run_batch(c.handle(), state, policy), MVL_SUCCESS) << nodes;
    }
}

TEST(StatementBroadcast, NoNodeOrABrokenChainIsAnUnstableCluster) {
    mvl::testing::connected_cluster c(3);
    log_capture logs;
    // A default token carries no ring view, so the walk finds no node at all, although the cluster
    // itself is still intact here.
    mvl::client::request_state none(mvl::client::transaction_token{}, {});
    EXPECT_EQ(
        mvl::query::broadcast_statement_request(none, mvl::query::statement_ids::trim, analyze_payload()),
        MVL_E_UNSTABLE_CLUSTER);
    EXPECT_TRUE(logs.contains("could not determine any node in cluster, ring size: 0"));
    break_third_arc(c.handle());
    // The token is taken after the arc is broken, so this state works with the damaged view.
    mvl::client::request_state broken(mvl::client::ring_view_token(c.handle()), {});
    EXPECT_EQ(
        mvl::query::broadcast_statement_request(broken, mvl::query::statement_ids::trim, analyze_payload()),
        MVL_E_UNSTABLE_CLUSTER);
    // The first two nodes were added before the walk reached the gap, and the broadcast does not
    // take them back.
    EXPECT_EQ(broken.carrier_requests.size(), 2u) << "what was added stays for the caller to discard";
    mvl::client::request_state refused(mvl::client::ring_view_token(c.handle()), {});
    // The view is still broken, yet the error is about the id and nothing was added: an id that
    // cannot be encoded is refused before the ring is walked.
    EXPECT_EQ(mvl::query::broadcast_statement_request(refused, 140, analyze_payload()),
              mvl::api::translate_error(
                  mvl::serialization::make_error(mvl::serialization::serialization_error::unsupported_type),
                  MVL_ORIGIN_LOCAL_SYSTEM));
    EXPECT_TRUE(refused.carrier_requests.empty());
}

}  // namespace ring_counts_cluster_test
