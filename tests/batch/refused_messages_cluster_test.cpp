// Nodes that take one message of every push frame and refuse the others: the batch push sends
// the refused ones again only within the handle's retry budget, never sends the accepted ones
// again, and ends its transaction.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vector>

#include "client/api.h"
#include "tests/batch/exp_batch_push_testing.h"
#include "tests/support/log_capture.h"

namespace refused_messages_cluster_test {

using namespace mvl::batch_testing;
using mvl::testing::fault_trigger;

constexpr std::uint16_t push_message = 144;
constexpr std::int64_t shards = 24;
constexpr std::uint64_t conflict = 3;

TEST(RefusedMessages, MessagesRefusedAgainAndAgainGoAgainOnlyWithinTheRetryBudget) {
    struct row {
        const char* what;
        mvl_exp_batch_push_mode_t mode;
    };
    const row rows[] = {
        {"fast", MVL_EXP_BATCH_PUSH_FAST},
        {"transactional", MVL_EXP_BATCH_PUSH_TRANSACTIONAL},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        push_cluster c(3, mvl::api::handle_settings{.retry_budget_ms = 1'500});
        five_column_table t = spread_table("t", shards);
        c.seed_five_columns(t);
        for (std::size_t n = 0; n < c.nodes->size(); ++n)
            c.nodes->node(n).faults().take_last_only(conflict, fault_trigger::on_message(push_message, -1));
        mvl::testing::log_capture logs(mvl::log::level::warning);
        mvl_exp_batch_push_table record = t.table;
        const mvl_error_t status = mvl_exp_batch_push(c.c_handle(), r.mode, &record, nullptr, 1);
        const auto kept = kept_rows(*c.nodes, "t");
        EXPECT_TRUE(each_row_at_most_once(kept, expected_rows(t)));
        EXPECT_EQ(open_transactions(c), 0u);
        // A node takes one message a frame: seeing every message through takes a frame per
        // message of its most loaded node, more than the budget's few rounds.
        if (r.mode == MVL_EXP_BATCH_PUSH_FAST) {
            EXPECT_EQ(status, MVL_E_TRANSACTION_PARTIAL_FAILURE);
            ASSERT_LT(kept.size(), static_cast<std::size_t>(shards)) << "the refusals were resent to the end";
            EXPECT_TRUE(logs.contains(fmt::format(
                "at mvl_exp_batch_push: part of the write may be stored ({} accepted, {} refused, 0 unknown)",
                kept.size(), static_cast<std::size_t>(shards) - kept.size())));
        } else {
            EXPECT_TRUE(MVL_FAILED(status));
            EXPECT_NE(status, MVL_E_TRANSACTION_PARTIAL_FAILURE);
            EXPECT_TRUE(kept.empty()) << "the aborted transaction stored rows";
        }
    }
}

}  // namespace refused_messages_cluster_test
