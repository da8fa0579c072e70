// Metadata batches, ring-wide listings and affix counts against three stand-in nodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/api/ring_traversal.h"
#include "client/network/loopback_node_testing.h"
#include "client/network/ring_testing.h"
#include "client/requests/alias_listing.h"
#include "client/requests/grouped_requests.h"
#include "client/requests/listing_policies.h"
#include "client/requests/metadata_requests.h"
#include "client/requests/ring_walk.h"
#include "client/wire/entry_payloads.h"
#include "runtime/errors/layer_categories.h"
#include "tests/requests/connected_cluster_testing.h"

namespace listings_cluster_test {

using mvl::network::testing::log_capture;

// Copies each name up to its NUL, so the result stays valid after the list is gone.
std::vector<std::string> listed(const mvl::client::alias_list& list) {
    std::vector<std::string> out;
    for (const char* p : list.pointers) out.emplace_back(p);
    return out;
}

// The name is a run of bytes with its own length, so the string is built from both and needs no
// terminator.
std::string name_of(const mvl::kernel::entry_metadata& m) {
    return std::string(reinterpret_cast<const char*>(m.name.data()), m.name.size());
}

// Asks for ten names of which seven exist, first as raw metadata and then as rows, and checks that
// the three missing ones are left out without failing the batch.
TEST(EntryMetadata, BatchSkipsEntriesThatDoNotExist) {
    mvl::testing::connected_cluster c(3);
    std::vector<std::string> names;
    for (int i = 0; i < 9; ++i) {
        names.push_back(std::string("m").append(std::to_string(i)));
        // Leaves out m1, m4 and m7, so six integers are stored.
        if (i % 3 != 1) c.seed_integer(names.back(), i);
    }
    // Asked for last but first in sorted order, so finding it at the front of the rows below shows
    // that they are sorted and not in request order.
    names.push_back("a-tag");
    c.seed_typed("a-tag", mvl::testing::entry_types::tag);
    std::vector<mvl::kernel::entry_metadata> out;
    ASSERT_EQ(mvl::client::get_entries_metadata(c.handle(), names, out), MVL_SUCCESS);
    // Collected in a set because the order of the metadata is not part of the check. A set would
    // hide a repeated entry, which is why the size of the output is compared as well.
    std::set<std::string> seen;
    for (const auto& m : out) seen.insert(name_of(m));
    EXPECT_EQ(seen, (std::set<std::string>{"a-tag", "m0", "m2", "m3", "m5", "m6", "m8"}));
    EXPECT_EQ(out.size(), 7u);

    std::vector<mvl::client::entry_row> rows;
    ASSERT_EQ(mvl::client::get_entry_rows(c.handle(), names, rows), MVL_SUCCESS);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows.front().name, "a-tag");
    EXPECT_EQ(rows.front().type, mvl::testing::entry_types::tag);
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));

    // Nothing to ask: nothing is sent and the output is emptied.
    const std::size_t before = c.requests_in();
    // The output still holds the seven entries of the first call, so finding it empty shows that
    // it was cleared.
    EXPECT_EQ(mvl::client::get_entries_metadata(c.handle(), {}, out), MVL_SUCCESS);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(c.requests_in(), before);

    mvl::kernel::entry_metadata one;
    EXPECT_EQ(mvl::client::get_entry_metadata(c.handle(), "m3", one), MVL_SUCCESS);
    EXPECT_EQ(name_of(one), "m3");
    EXPECT_EQ(one.type, mvl::testing::entry_types::integer);
    // A lookup of a single name reports the missing entry as an error, where the batch just skips
    // it.
    EXPECT_EQ(mvl::client::get_entry_metadata(c.handle(), "m4", one), MVL_E_ALIAS_NOT_FOUND);
}

// Replaces the same handler on the owning node three times, to tell apart a reply that cannot be
// decoded, a missing entry and a refusal.
TEST(EntryMetadata, OtherFailuresAndShortRecordsFailTheBatch) {
    mvl::testing::connected_cluster c(3);
    c.seed_integer("present", 1);
    const std::size_t owner = c.owner("present");
    // The owner answers with a record cut short.
    c.nodes->node(owner).handlers().set(2, [](mvl::testing::carrier_call&) {
        mvl::testing::carrier_answer a;
        a.content = {3, 'a', 'b'};
        return a;
    });
    log_capture logs;
    std::vector<mvl::kernel::entry_metadata> out;
    EXPECT_EQ(mvl::client::get_entries_metadata(c.handle(), {"present"}, out), MVL_E_INVALID_REPLY);
    EXPECT_TRUE(logs.contains("could not deserialize entry: "));
    // A not-found failure from the node counts as an entry that does not exist: the call succeeds
    // with an empty output.
    c.nodes->node(owner).handlers().set(2, [](mvl::testing::carrier_call&) {
        return mvl::testing::fail(
            mvl::persistence::make_error(mvl::persistence::persistence_error::not_found));
    });
    EXPECT_EQ(mvl::client::get_entries_metadata(c.handle(), {"present"}, out), MVL_SUCCESS);
    EXPECT_TRUE(out.empty());
    // An error other than not-found is passed on to the caller instead of being skipped.
    c.nodes->node(owner).handlers().set(2, [](mvl::testing::carrier_call&) {
        return mvl::testing::fail(mvl::kernel::make_error(mvl::kernel::kernel_error::access_denied));
    });
    EXPECT_EQ(mvl::client::get_entries_metadata(c.handle(), {"present"}, out), MVL_E_ACCESS_DENIED);
}

TEST(AliasListing, MergesDeduplicatesAndCutsAtTheMaximum) {
    mvl::testing::connected_cluster c(3);
    std::vector<std::string> names;
    // Seeded from p.9 down to p.0, so the ascending lists expected below cannot come from the
    // order of insertion.
    for (int i = 9; i >= 0; --i) {
        names.push_back(std::string("p.").append(std::to_string(i)));
        c.seed_integer(names.back(), i);
    }
    // Outside the prefix "p." but matched by the suffix ".1", so it must be absent from the first
    // listing and present in the suffix one.
    c.seed_integer("q.1", 1);
    // Every node holds some of the names, so the list is a merge of three answers.
    std::set<std::size_t> owners;
    for (const auto& n : names) owners.insert(c.owner(n));
    // Which node owns a name depends on its hash. Should the names ever fall on fewer nodes, the
    // test stops here, since it would no longer cover a merge of three answers.
    ASSERT_EQ(owners.size(), 3u);

    mvl::client::alias_list all;
    ASSERT_EQ(mvl::client::list_all_by_affix(c.handle(), all, "p.", 1, false), MVL_SUCCESS);
    EXPECT_EQ(listed(all), (std::vector<std::string>{"p.0", "p.1", "p.2", "p.3", "p.4", "p.5", "p.6", "p.7",
                                                     "p.8", "p.9"}));
    mvl::client::alias_list cut;
    mvl::client::affix_listing request{mvl::client::as_bytes("p."), 1, 0, 3, false};
    // Ten names match across the nodes, and the three that remain are the smallest of the merged
    // order, not the first to arrive.
    ASSERT_EQ(mvl::client::list_aliases_by_affix(c.handle(), cut, request, 3), MVL_SUCCESS);
    EXPECT_EQ(listed(cut), (std::vector<std::string>{"p.0", "p.1", "p.2"}));
    EXPECT_EQ(mvl::client::list_aliases_by_affix(c.handle(), cut, request, 3), MVL_E_INVALID_ARGUMENT)
        << "the output must start empty";

    mvl::client::alias_list none;
    EXPECT_EQ(mvl::client::list_all_by_affix(c.handle(), none, "zz", 1, false), MVL_E_ALIAS_NOT_FOUND);
    mvl::client::alias_list suffix;
    // The argument 2 matches at the end of the name, where 1 matched at its start.
    ASSERT_EQ(mvl::client::list_all_by_affix(c.handle(), suffix, ".1", 2, false), MVL_SUCCESS);
    EXPECT_EQ(listed(suffix), (std::vector<std::string>{"p.1", "q.1"}));
    mvl::client::alias_list typed;
    c.seed_typed("tbl", 18);
    // Eleven integers are stored too, and the listing by type returns none of them.
    ASSERT_EQ(mvl::client::list_aliases_by_type(c.handle(), typed, {18, 100}, 100), MVL_SUCCESS);
    EXPECT_EQ(listed(typed), std::vector<std::string>{"tbl"});
}

TEST(AliasListing, NodesReportingTheSameNameListItOncePerKind) {
    mvl::testing::connected_cluster c(3);
    // Every node answers for itself: two of them report "a" with kind 1, one "a" with kind 2.
    for (std::size_t i = 0; i < 3; ++i) {
        // The index is captured by value because the handler runs after the loop has ended.
        c.nodes->node(i).handlers().set(10, [i](mvl::testing::carrier_call&) {
            mvl::testing::carrier_answer a;
            if (i == 0) return a;  // nothing to list: no content at all
            const std::uint8_t kind = i == 1 ? 1 : 2;
            // The number of records, then for each one the length of its name, the name and its
            // kind. "b" comes before "a", so the client has to sort. Node 1 sends both names with
            // kind 1 and node 2 sends both with kind 2, which makes four distinct records.
            a.content = {2, 1, 'b', kind, 1, 'a', kind};
            return a;
        });
    }
    mvl::client::alias_list out;
    ASSERT_EQ(mvl::client::list_all_by_affix(c.handle(), out, "", 1, false), MVL_SUCCESS);
    ASSERT_EQ(out.records.size(), 4u);
    EXPECT_EQ(listed(out), (std::vector<std::string>{"a", "a", "b", "b"}));
    // Records of equal name are ordered by kind.
    EXPECT_EQ(out.records[0].kind, 1);
    EXPECT_EQ(out.records[1].kind, 2);

    // A node that fails fails the listing.
    c.nodes->node(2).handlers().set(10, [](mvl::testing::carrier_call&) {
        return mvl::testing::fail(mvl::kernel::make_error(mvl::kernel::kernel_error::access_denied));
    });
    // Nodes 0 and 1 still answer as before, so the error can only come from node 2.
    mvl::client::alias_list failed;
    EXPECT_EQ(mvl::client::list_all_by_affix(c.handle(), failed, "", 1, false), MVL_E_ACCESS_DENIED);
}

TEST(AliasListing, AConnectionFailureEmptiesTheRingView) {
    mvl::testing::connected_cluster c(3);
    c.nodes->node(2).go_down();
    // Drops the pooled connections, so the listing cannot reuse one opened while the node was up.
    c.handle().broker().clear_pools();
    mvl::client::alias_list out;
    const mvl_error_t s = mvl::client::list_all_by_affix(c.handle(), out, "x", 1, false);
    // Only the origin of the error is checked, so any connection error passes. The code is printed
    // in hex if the check fails.
    EXPECT_EQ(MVL_ORIGIN(s), MVL_ORIGIN_CONNECTION) << std::hex << s;
    // The arcs are shared state of the handle, so they are read with the ring's mutex held.
    mvl::chord::ring_state::mutex_type::scoped_lock lock(c.handle().ring().mutex(), false);
    EXPECT_TRUE(c.handle().ring().arcs().empty());
}

TEST(AliasListing, OneNodeRing) {
    mvl::testing::connected_cluster c(1);
    mvl::client::alias_list out;
    EXPECT_EQ(mvl::client::list_all_by_affix(c.handle(), out, "x", 1, false), MVL_E_ALIAS_NOT_FOUND);
    c.seed_integer("x1", 1);
    c.seed_integer("x0", 1);
    // Reuses the list of the failed call above, which works because a listing that finds nothing
    // leaves it empty.
    ASSERT_EQ(mvl::client::list_all_by_affix(c.handle(), out, "x", 1, false), MVL_SUCCESS);
    EXPECT_EQ(listed(out), (std::vector<std::string>{"x0", "x1"}));
    // The node now answers without content although x0 and x1 are stored, and the client reports
    // that as nothing found.
    c.nodes->node(0).handlers().set(
        10, [](mvl::testing::carrier_call&) { return mvl::testing::carrier_answer{}; });
    mvl::client::alias_list empty;
    EXPECT_EQ(mvl::client::list_all_by_affix(c.handle(), empty, "x", 1, false), MVL_E_ALIAS_NOT_FOUND);
}

// Walks rings built by hand, with no cluster. Each arc is given as predecessor, node and
// successor: the id above 10 falls to 20, the one above 20 to 30, and the one above 30 wraps round
// to 10, where the walk ends.
TEST(AliasListing, TheWalkVisitsEachNodeOnceOrStopsWhereAFollowerIsMissing) {
    using mvl::chord::testing::make_arc;
    mvl::client::transaction_token token;
    // Followers come from ownership of the id above each node, not from the arcs' successor
    // fields: a wrong successor of 30 does not change the walk 10, 20, 30.
    token.ring.arcs = {make_arc(30, 10, 20), make_arc(10, 20, 30), make_arc(20, 30, 20)};
    mvl::client::request_state walk(token, {});
    std::vector<std::uint64_t> met;
    ASSERT_EQ(
        mvl::client::group_ring_walk(walk,
                                     [&](const mvl::chord::node_info& n, std::uint64_t position, auto&) {
                                         // Pushed before the check, so that size() - 1 is the
                                         // index of the current node: 0, 1, then 2.
                                         met.push_back(n.id[0]);
                                         EXPECT_EQ(position, met.size() - 1);
                                     }),
        MVL_SUCCESS);
    EXPECT_EQ(met, (std::vector<std::uint64_t>{10, 20, 30}));
    EXPECT_EQ(walk.groups.size(), 3u);

    // The successor of 30 is right this time, which leaves the blanked address as the only reason
    // for the walk to fail.
    token.ring.arcs = {make_arc(30, 10, 20), make_arc(10, 20, 30), make_arc(20, 30, 10)};
    token.ring.arcs[2].node.address = {};  // nobody owns the ids after 20
    mvl::client::request_state lost(token, {});
    log_capture logs;
    EXPECT_EQ(mvl::client::group_ring_walk(lost, [](auto&, auto, auto&) {}), MVL_E_UNSTABLE_CLUSTER);
    EXPECT_TRUE(logs.contains("could not determine the follower in cluster after the node 10.0.0.1:2856"));
    // With no arcs at all there is no node to start from, and the result is the same error.
    mvl::client::request_state empty(mvl::client::transaction_token{}, {});
    EXPECT_EQ(mvl::client::group_ring_walk(empty, [](auto&, auto, auto&) {}), MVL_E_UNSTABLE_CLUSTER);
}

// Sends each node one count request per affix and adds the replies up by client id, then repeats
// the batch with too few slots for the counts.
TEST(AffixCounts, CountsAddUpOverTheNodes) {
    mvl::testing::connected_cluster c(3);
    int red = 0, blue = 0;
    for (int i = 0; i < 12; ++i) {
        c.seed_integer(std::string("red.").append(std::to_string(i)), i);
        ++red;
        // Even numbers only: twelve red names but six blue ones.
        if (i % 2 == 0) {
            c.seed_integer(std::string("blue.").append(std::to_string(i)), i);
            ++blue;
        }
    }
    const std::vector<std::string> affixes = {"red.", "blue.", "none."};
    mvl::client::transaction_token token;
    // The walk goes over the ring held in the token, so the token must have its copy before the
    // state is made from it.
    token.ring = mvl::chord::refresh_and_copy(c.handle().ring(), false);
    mvl::client::request_state state(std::move(token), {});
    ASSERT_EQ(mvl::client::group_ring_walk(
                  state,
                  [&](const mvl::chord::node_info& node, std::uint64_t, auto& group) {
                      for (std::size_t k = 0; k < affixes.size(); ++k) {
                          auto built = mvl::client::build_affix_count_request(
                              {mvl::client::as_bytes(affixes[k]), 1, 100, false, true});
                          // Has to come before built is moved from below. The state keeps the
                          // buffer because built itself ends with this iteration, long before the
                          // batch is dispatched.
                          state.kept_buffers.push_back(built.buffer);
                          // An empty name for each request, since a count concerns a whole node
                          // and not one entry.
                          group.entry_names.emplace_back();
                          // The index k travels as the client id and picks the slot its reply is
                          // added to: 0 for "red.", 1 for "blue." and 2 for "none.".
                          group.carrier_requests.push_back(
                              mvl::client::prepare_carrier_request(std::move(built), node.id, k, nullptr, 8)
                                  .request);
                      }
                  }),
              MVL_SUCCESS);
    // One slot per affix, starting at zero because replies are added and not assigned.
    std::vector<std::uint64_t> counts(affixes.size());
    mvl::client::affix_count_batch_policy policy{&counts, {}};
    ASSERT_FALSE(mvl::client::dispatch_batch(c.handle(), state, policy));
    EXPECT_EQ(counts, (std::vector<std::uint64_t>{12, 6, 0}));

    // A client id equal to the number of counts fails each node at that reply, after the counts
    // before it were added.
    std::vector<std::uint64_t> few(2);
    mvl::client::affix_count_batch_policy short_policy{&few, {}};
    log_capture logs;
    // Dispatches the same state again, with the nine requests grouped by the walk. Client id 2 has
    // no slot in a vector of two.
    const auto ec = mvl::client::dispatch_batch(c.handle(), state, short_policy);
    EXPECT_EQ(ec, mvl::kernel::make_error(mvl::kernel::kernel_error::unexpected_value));
    EXPECT_TRUE(logs.contains("client id out of bound for affix_count: 2/2"));
    // The full sums show that the failure of one node does not keep the counts of the others from
    // being added.
    EXPECT_EQ(few, (std::vector<std::uint64_t>{12, 6}));
}

}  // namespace listings_cluster_test
