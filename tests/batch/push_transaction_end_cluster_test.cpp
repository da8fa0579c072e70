// How a transactional mvl_exp_batch_push ends on stand-in nodes that misbehave around it: a
// commit refused for a while is sent again until it passes, never the push; a commit refused for
// longer than the budget is reported in doubt; a write whose reply is late, invalid or one too
// many is rolled back with the rest. Afterwards the rows are each stored once or the call failed,
// and no node keeps a transaction of the push open.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "client/api.h"
#include "tests/batch/exp_batch_push_testing.h"

namespace push_transaction_end_cluster_test {

using namespace mvl::batch_testing;
using mvl::testing::fault_trigger;

constexpr std::uint16_t shard_push_message = 144;

// The buckets of the table that a node owns, among those spread_table writes.
std::size_t buckets_owned(push_cluster& c, std::size_t node, const five_column_table& t) {
    std::set<std::string> buckets;
    for (const mvl_timespec_t& ts : t.timestamps) {
        const std::string bucket = fmt::format("..ts.{}.bkt.{:018}", t.name, ts.tv_sec * 1000);
        if (c.nodes->owner_of(mvl::chord::make_id(bucket.c_str(), bucket.size() + 1)) == node)
            buckets.insert(bucket);
    }
    return buckets.size();
}

TEST(TransactionalPushEnd, ACommitRefusedForAWhileIsSentAgainAndThePushIsNotRunAgain) {
    push_cluster c(3);
    five_column_table t = spread_table("t");
    c.seed_five_columns(t);
    // The first two commits node 1 receives are refused as conflicts.
    c.nodes->node(1).shards().fail_commits(2);
    ASSERT_EQ(mvl_exp_batch_push(c.c_handle(), MVL_EXP_BATCH_PUSH_TRANSACTIONAL, &t.table, nullptr, 1),
              MVL_SUCCESS)
        << c.h->last_message();
    EXPECT_EQ(kept_rows(*c.nodes, "t"), expected_rows(t)) << "each row once";
    EXPECT_EQ(c.requests_of(shard_push_message), t.timestamps.size()) << "one shard message per bucket";
    EXPECT_EQ(open_transactions(c), 0u);
}

TEST(TransactionalPushEnd, ACommitRefusedBeyondTheBudgetIsInDoubtAndThePushIsNotRunAgain) {
    push_cluster c(3, mvl::api::handle_settings{.retry_budget_ms = 600});
    five_column_table t = spread_table("t");
    c.seed_five_columns(t);
    c.nodes->node(1).shards().fail_commits(1'000'000);
    EXPECT_EQ(mvl_exp_batch_push(c.c_handle(), MVL_EXP_BATCH_PUSH_TRANSACTIONAL, &t.table, nullptr, 1),
              MVL_E_TRANSACTION_PARTIAL_FAILURE);
    EXPECT_EQ(c.requests_of(shard_push_message), t.timestamps.size()) << "the push ran once";
    // Nodes 0 and 2 committed theirs; node 1's stay precommitted, in doubt.
    const auto kept = kept_rows(*c.nodes, "t");
    EXPECT_TRUE(each_row_at_most_once(kept, expected_rows(t)));
    ASSERT_NE(buckets_owned(c, 1, t), 0u);
    EXPECT_EQ(kept.size(), t.timestamps.size() - buckets_owned(c, 1, t));
    EXPECT_EQ(c.nodes->node(0).shards().open_transactions(), 0u);
    EXPECT_EQ(c.nodes->node(2).shards().open_transactions(), 0u);
}

TEST(TransactionalPushEnd, WritesWhoseReplyIsLateInvalidOrOneTooManyAreRolledBackWithTheRest) {
    struct row {
        const char* what;
        mvl::testing::fault fault;
    };
    const std::vector<row> rows = {
        {"late", {mvl::testing::fault_kind::delay, fault_trigger::on_message(shard_push_message), 1'500}},
        {"invalid",
         {mvl::testing::fault_kind::wrong_alternative, fault_trigger::on_message(shard_push_message), 12}},
        {"one too many",
         {mvl::testing::fault_kind::reply_count, fault_trigger::on_message(shard_push_message), 0, 1}},
    };
    for (const row& r : rows) {
        push_cluster c(3);
        ASSERT_EQ(c.h->set_timeout(1'000), MVL_SUCCESS);
        five_column_table t = spread_table("t");
        c.seed_five_columns(t);
        ASSERT_NE(buckets_owned(c, 1, t), 0u);
        c.nodes->node(1).faults().add(r.fault);
        const mvl_error_t status =
            mvl_exp_batch_push(c.c_handle(), MVL_EXP_BATCH_PUSH_TRANSACTIONAL, &t.table, nullptr, 1);
        EXPECT_TRUE(MVL_FAILED(status)) << r.what << ": " << std::hex << status;
        EXPECT_TRUE(kept_rows(*c.nodes, "t").empty()) << r.what;
        EXPECT_EQ(open_transactions(c), 0u) << r.what << ": every node's writes are rolled back";
    }
}

}  // namespace push_transaction_end_cluster_test
