// The tag-links requests: one per entry and node, found by walking the snapshot from its first
// node; and the policy that collects the tags the nodes list.
#include "client/requests/tag_links.h"

#include <gtest/gtest.h>

#include "client/network/loopback_node_testing.h"
#include "client/network/ring_testing.h"
#include "runtime/errors/layer_categories.h"

namespace {

using namespace mvl;
using mvl::chord::testing::make_arc;
using mvl::chord::testing::small_id;

// Only the ring's arcs are filled in, which is the part of the token that the walk reads.
client::transaction_token token_of(std::vector<chord::arc> arcs) {
    client::transaction_token t;
    t.ring.arcs = std::move(arcs);
    return t;
}

// The affix views the caller's string, here often a temporary that dies after the call, so later
// checks may look at the built payload but not at the affix.
mvl_error_t add_entry(client::request_state& state, const std::string& ending) {
    client::affix_listing r;
    r.affix = {reinterpret_cast<const std::uint8_t*>(ending.data()), ending.size()};
    r.kind = 2;
    r.first = 0;
    r.second = ~std::uint64_t{0};
    return query::add_tag_links_requests(state, r);
}

// The middle number of each arc is the node's own id, between its predecessor and its follower.
// The walk therefore visits 10, 20, 30 and 40, and 10 * (i % 4 + 1) repeats that order for each of
// the three entries.
TEST(TagLinksRequests, EveryEntryGoesToEveryNodeOfTheRing) {
    client::request_state state(
        token_of({make_arc(40, 10, 20), make_arc(10, 20, 30), make_arc(20, 30, 40), make_arc(30, 40, 10)}),
        {});
    for (const char* e : {".'a'.tag", ".'b'.tag", ".'c'.tag"}) ASSERT_EQ(add_entry(state, e), MVL_SUCCESS);
    ASSERT_EQ(state.carrier_requests.size(), 12u);
    EXPECT_EQ(state.request_names, std::vector<std::string>(12));
    // There is one buffer per entry, not per request: requests 0 to 3 share buffer 0, 4 to 7 share
    // buffer 1 and 8 to 11 share buffer 2.
    EXPECT_EQ(state.kept_buffers.size(), 3u);
    for (std::size_t i = 0; i < 12; ++i) {
        const auto& r = state.carrier_requests[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.id, small_id(10 * (i % 4 + 1)));  // ring order from the first node
        // Ids run on from 0 to 11 across the three calls instead of starting again for each entry.
        EXPECT_EQ(r.client_id, i);
        EXPECT_EQ(r.options, 56);
        EXPECT_EQ(r.flag, 1);
        EXPECT_EQ(r.payload_kind, client::payload_reads_entry);
        // All requests of one entry view that entry's one payload.
        EXPECT_EQ(r.payload.data(), state.kept_buffers[i / 4]->data());
    }
    // Message 10, flag byte 0, then the ending's length and bytes.
    const auto& p = state.carrier_requests.front().payload;
    // An assertion rather than an expectation, so that the indexes below are not read past the end
    // of a short payload.
    ASSERT_GE(p.size(), 4u);
    EXPECT_EQ(p[0], 10);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 0);
    // The first entry's ending, .'a'.tag, is 8 characters long.
    EXPECT_EQ(p[3], 8);
}

TEST(TagLinksRequests, OneNodeIsItsOwnFollowerAndGapsAreUnstable) {
    // The lookup for 11 wraps round to node 10, which is also where the walk began, so it stops
    // after one request.
    client::request_state one(token_of({make_arc(10, 10, 10)}), {});
    ASSERT_EQ(add_entry(one, ".'a'.tag"), MVL_SUCCESS);
    EXPECT_EQ(one.carrier_requests.size(), 1u);

    // Without arcs there is no first node, and the call fails before it adds a request.
    client::request_state empty(token_of({}), {});
    EXPECT_EQ(add_entry(empty, ".'a'.tag"), MVL_E_UNSTABLE_CLUSTER);

    // Node 20's arc is missing: the walk cannot get past node 10.
    network::testing::log_capture logs;
    // From node 10 the lookup is for 11, which lies between 10 and 20. The arcs given cover 20 to
    // 30 and 30 to 10, so no node is found.
    client::request_state gap(token_of({make_arc(30, 10, 20), make_arc(20, 30, 10)}), {});
    EXPECT_EQ(add_entry(gap, ".'a'.tag"), MVL_E_UNSTABLE_CLUSTER);
    EXPECT_TRUE(logs.contains("could not determine the follower in cluster after the node "));
}

// A node's listing content: a counted vector of (name with its NUL, kind).
std::vector<std::uint8_t> listing(const std::vector<std::string>& names) {
    // Both the scratch space and the names live until flatten() has copied everything into one
    // array, so whatever the output buffers refer to is still valid then.
    std::vector<std::uint8_t> scratch(16 + names.size() * 16);
    serialization::output_buffers out;
    serialization::write_cursor cur(scratch.data(), scratch.size());
    serialization::write_count(out, cur, names.size());
    for (const auto& n : names) {
        // The length takes in the NUL that c_str() guarantees, so the policy has to strip it
        // before it parses the name.
        serialization::write_blob(
            out, cur,
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(n.c_str()), n.size() + 1));
        // The policy looks at a record's name only, so this kind has no effect on the tags found.
        serialization::write_u8(out, cur, 7);
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(out.total_length()));
    out.flatten(bytes.data());
    return bytes;
}

TEST(TagLinksPolicy, ListedTagEntriesGiveTheTagsOfEachEntry) {
    const auto first = listing({"..tag.'red'.'a'.tag", "..tag.'blue'.'a'.tag", "not a tag entry"});
    const auto second = listing({"..tag.'red'.'b'.tag"});
    std::vector<chord::chord_carrier_reply> replies(2);
    replies[0].result.set_content(first.data(), first.size());
    replies[1].result.set_content(second.data(), second.size());
    // No sink is set and the group passed is empty: tags are collected without either.
    query::get_tag_links_batch_policy policy;
    ASSERT_FALSE(policy.decode_replies({}, replies));
    // Tags keep the order of the listing, and the name that is no tag entry adds no key, which
    // leaves two entries in the map.
    EXPECT_EQ(policy.tags_by_entry.at("a"), (std::vector<std::string>{"red", "blue"}));
    EXPECT_EQ(policy.tags_by_entry.at("b"), (std::vector<std::string>{"red"}));
    EXPECT_EQ(policy.tags_by_entry.size(), 2u);

    // A reply without content is corrupted; a failing reply is the node's result.
    std::vector<chord::chord_carrier_reply> empty(1);
    EXPECT_EQ(policy.decode_replies({}, empty), network::make_error(network::network_error::corrupted_data));
    // The reply still has no content, yet the result is now its own error: the error is looked at
    // before the content. Not-found is no exception when it arrives this way.
    empty[0].result.error = kernel::make_error(kernel::kernel_error::entry_not_found);
    EXPECT_EQ(policy.decode_replies({}, empty), empty[0].result.error);
}

TEST(TagLinksPolicy, EveryReplysMessagesGoInTwiceAndAFailingOneOnce) {
    const auto content = listing({"..tag.'red'.'a'.tag"});
    std::vector<chord::chord_carrier_reply> replies(2);
    replies[0].result.set_content(content.data(), content.size());
    replies[0].messages = {"first"};
    replies[1].messages = {"second"};
    replies[1].result.error = kernel::make_error(kernel::kernel_error::entry_already_exists);
    client::node_group group;
    // Reply i belongs to name i of the group, so "first" is filed under x and "second" under y.
    group.entry_names = {"x", "y"};
    client::message_sink sink;
    sink.set_active(true);
    query::get_tag_links_batch_policy policy;
    policy.sink = &sink;
    EXPECT_EQ(policy.decode_replies(group, replies), replies[1].result.error);
    // Reply 0 passes both places that add messages. Reply 1 fails between them, so its message
    // goes in once.
    EXPECT_EQ(sink.entries(),
              (std::vector<client::message_entry>{{"x", {"first"}}, {"x", {"first"}}, {"y", {"second"}}}));
    // The tag from reply 0 stays in the map although the node as a whole ended with an error.
    EXPECT_EQ(policy.tags_by_entry.at("a"), std::vector<std::string>{"red"});
}

}  // namespace
