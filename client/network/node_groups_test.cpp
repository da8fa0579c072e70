/*
 * Exercises grouping against a small three-node ring, then the error-only reply policy and the
 * token's set state. The grouping tests feed target ids through add_entry_to_node_group and
 * inspect the groups left in the request state. Broken copies of the same ring show that a refusal
 * leaves no group behind.
 */
#include "client/network/node_groups.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "client/network/ring_testing.h"
#include "runtime/errors/layer_categories.h"

namespace {

using mvl::chord::arc;
using mvl::chord::entry_id;
using mvl::chord::node_info;
using mvl::client::request_state;

using namespace mvl::chord::testing;

// Node 10 owns the ids above 30 and, past the wrap, 0 to 10; node 20 owns 11 to 20, and node 30
// owns 21 to 30. The arcs are listed in node order because the owner lookup is a binary search.
mvl::client::transaction_token ring_of_three() {
    mvl::client::transaction_token token;
    token.ring.arcs = {make_arc(30, 10, 20), make_arc(10, 20, 30), make_arc(20, 30, 10)};
    return token;
}

mvl::chord::chord_carrier_request request_for(std::uint64_t target, std::uint64_t client_id) {
    mvl::chord::chord_carrier_request r;
    r.id = small_id(target);
    r.client_id = client_id;
    r.flag = 1;
    return r;
}

TEST(NodeGroups, GroupsAreOrderedByNodeIdAndKeepInsertionOrderInside) {
    request_state state(ring_of_three(), {});
    const struct {
        const char* name;
        std::uint64_t target;  // owner in brackets
    } entries[] = {{"e30", 25 /* 30 */}, {"e10a", 5 /* 10 */}, {"e20", 15 /* 20 */}, {"e10b", 35 /* 10 */}};
    // Runs from 0 to 3 in entry order, so e10a gets 1 and e10b gets 3; the checks below use these
    // to see that requests stayed with their names.
    std::uint64_t client_id = 0;
    for (const auto& e : entries) {
        ASSERT_FALSE(
            mvl::client::add_entry_to_node_group(state, e.name, request_for(e.target, client_id++), 4));
    }
    // Entries arrived for owners 30, 10, 20, 10, so the order seen here comes from sorted
    // insertion and not from arrival.
    ASSERT_EQ(state.groups.size(), 3u);
    EXPECT_EQ(state.groups[0].node_id, small_id(10));
    EXPECT_EQ(state.groups[1].node_id, small_id(20));
    EXPECT_EQ(state.groups[2].node_id, small_id(30));
    EXPECT_EQ(state.groups[0].entry_names, (std::vector<std::string>{"e10a", "e10b"}));
    ASSERT_EQ(state.groups[0].carrier_requests.size(), 2u);
    EXPECT_EQ(state.groups[0].carrier_requests[0].client_id, 1u);
    EXPECT_EQ(state.groups[0].carrier_requests[1].client_id, 3u);
    EXPECT_EQ(state.groups[2].entry_names, std::vector<std::string>{"e30"});
}

TEST(NodeGroups, UnusableSnapshotsRefuseWithRingUnstable) {
    mvl::client::transaction_token broken = ring_of_three();
    // Node 20 now names 15 as its predecessor while the arc before it belongs to node 10, so
    // is_consistent fails.
    broken.ring.arcs[1] = make_arc(15, 20, 30);
    // The chain closes, but node 10's arc has lost its endpoint: id 5 has no owner.
    mvl::client::transaction_token stale = ring_of_three();
    // is_consistent compares ids only and still passes; the refusal comes later, when contains()
    // rejects the arc as an invalid record.
    stale.ring.arcs[0].node.address = mvl::chord::endpoint();
    const struct {
        const char* what;
        mvl::client::transaction_token token;
    } rows[] = {
        {"empty snapshot", {}}, {"inconsistent snapshot", broken}, {"owner arc without endpoint", stale}};
    for (const auto& row : rows) {
        request_state state(row.token, {});
        const auto error = mvl::client::add_entry_to_node_group(state, "e", request_for(5, 0), 1);
        EXPECT_EQ(error, mvl::chord::make_error(mvl::chord::chord_error::ring_unstable)) << row.what;
        // The owner must be known before a group is created, or a refused entry would leave an
        // empty group.
        EXPECT_TRUE(state.groups.empty()) << row.what;
    }
}

TEST(NodeGroups, NewGroupReservesItsShareOfTheExpectedEntries) {
    request_state state(ring_of_three(), {});
    // 30 expected entries over 3 arcs give the new group 10 places.
    ASSERT_FALSE(mvl::client::add_entry_to_node_group(state, "e", request_for(5, 0), 30));
    EXPECT_GE(state.groups[0].entry_names.capacity(), 10u);
    EXPECT_GE(state.groups[0].carrier_requests.capacity(), 10u);
}

TEST(NodeGroups, FindOrInsertAndReserve) {
    std::vector<mvl::client::node_group> groups;
    mvl::client::node_groups::reserve(groups, 3);
    EXPECT_EQ(groups.capacity(), 3u);
    const auto [first, inserted] = mvl::client::node_groups::find_or_insert(groups, small_id(20));
    EXPECT_TRUE(inserted);
    // Used before the next insertion, which shifts elements and invalidates this iterator.
    first->entry_names.push_back("kept");
    mvl::client::node_groups::find_or_insert(groups, small_id(10));
    // Group 10 went in ahead of group 20, so this finds the group at its new place with its
    // contents moved along.
    const auto [again, inserted_again] = mvl::client::node_groups::find_or_insert(groups, small_id(20));
    EXPECT_FALSE(inserted_again);
    EXPECT_EQ(again->entry_names, std::vector<std::string>{"kept"});
    EXPECT_EQ(groups.front().node_id, small_id(10));
    // Two groups exist, so max_size() more exceeds the limit.
    EXPECT_THROW(mvl::client::node_groups::reserve(groups, groups.max_size()), std::length_error);
}

TEST(OnlyCheckErrorPolicy, TheFirstReplyCarryingAnErrorDecides) {
    std::vector<mvl::chord::chord_carrier_reply> replies(3);
    replies[1].result.error = mvl::kernel::make_error(mvl::kernel::kernel_error::entry_not_found);
    // A different error from the one before it, so a policy that reported the last failure would
    // be noticed.
    replies[2].result.error = mvl::kernel::make_error(mvl::kernel::kernel_error::conflict);
    // Without entry names requested_name gives an empty view at each position, and the policy's
    // null sink ignores it.
    const mvl::client::node_group group;
    EXPECT_EQ(mvl::client::only_check_error_batch_policy{}.decode_replies(group, replies),
              mvl::kernel::make_error(mvl::kernel::kernel_error::entry_not_found));
    replies[1].result.error.clear();
    replies[2].result.error.clear();
    EXPECT_FALSE(mvl::client::only_check_error_batch_policy{}.decode_replies(group, replies));
}

TEST(TransactionToken, FreshTokenIsNotSet) {
    mvl::client::transaction_token token = ring_of_three();
    token.first_node = node(10);
    EXPECT_FALSE(token.is_set());
    // A nonzero byte here leaves the token unset; it counts as set only after timestamp_32 gets
    // one as well.
    token.timestamp_16[3] = 1;
    EXPECT_FALSE(token.is_set());
    token.timestamp_32[31] = 1;
    EXPECT_TRUE(token.is_set());
    const auto copy = token.copy();
    EXPECT_EQ(copy.ring.arcs, token.ring.arcs);
}

}  // namespace
