// The messages of the replies the single-entry check and the disk-usage policy see go to the
// sink under the entry's name, and a carried failure is still the answer.
#include <gtest/gtest.h>

#include "client/api/handle_testing.h"
#include "client/requests/disk_usage.h"
#include "client/requests/entry_exchange.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::client {
namespace {

using strings = std::vector<std::string>;

TEST(SingleEntryReplyMessages, CarrierRepliesAndResultsLeaveTheirMessagesUnderTheEntry) {
    api::testing::opened_handle opened;
    api::handle& h = opened.object();
    const auto failure = kernel::make_error(kernel::kernel_error::entry_not_found);

    chord::chord_carrier_reply carrier;
    carrier.messages = {"from carrier"};
    protocol::result failed;
    failed.error = failure;
    failed.messages = {"from result"};

    // Inactive (as built): the check answers as always and nothing is kept.
    exchange_context context{&h, {}, "alias", carried_failure::keeps_node, false};
    EXPECT_FALSE(check_single_entry_reply(context, protocol::message(carrier)));
    EXPECT_EQ(check_single_entry_reply(context, protocol::message(failed)), failure);
    EXPECT_EQ(h.messages().size(), 0u);

    h.messages().set_active(true);
    EXPECT_FALSE(check_single_entry_reply(context, protocol::message(carrier)));
    EXPECT_EQ(check_single_entry_reply(context, protocol::message(failed)), failure);
    EXPECT_FALSE(context.retry);
    EXPECT_EQ(h.messages().entries(),
              (std::vector<message_entry>{{"alias", {"from carrier"}}, {"alias", {"from result"}}}));
}

TEST(DiskUsagePolicyMessages, EachReplyBeforeItsErrorIsLookedAt) {
    const std::vector<std::uint8_t> usage{0, 42};
    std::vector<chord::chord_carrier_reply> replies(2);
    replies[0].result.set_content(usage.data(), usage.size());
    replies[0].messages = {"shard 1 compacting"};
    replies[1].messages = {"shard 2 gone"};
    replies[1].result.error = kernel::make_error(kernel::kernel_error::entry_not_found);
    node_group group;
    group.entry_names = {"t", "t"};
    message_sink sink;
    sink.set_active(true);
    ts_disk_usage_policy policy;
    policy.sink = &sink;
    EXPECT_EQ(policy.decode_replies(group, replies), replies[1].result.error);
    EXPECT_EQ(policy.total.load(), 42u);
    EXPECT_EQ(sink.entries(),
              (std::vector<message_entry>{{"t", {"shard 1 compacting"}}, {"t", {"shard 2 gone"}}}));
}

}  // namespace
}  // namespace mvl::client
