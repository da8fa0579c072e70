// The roll back of a failed transactional push against stand-in nodes whose first abort is
// refused or left unanswered: it is sent again until every participant took it, so no node
// keeps the push's staged rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "client/api.h"
#include "tests/batch/exp_batch_push_testing.h"

namespace abort_seen_through_cluster_test {

using namespace mvl::batch_testing;
using mvl::testing::fault_trigger;

constexpr std::uint16_t shard_push_message = 144;
constexpr std::uint16_t transaction_step_message = 8;

std::size_t steps_received(push_cluster& c, std::size_t node) {
    std::size_t n = 0;
    for (const auto& e : c.nodes->node(node).log().entries(mvl::testing::direction::in))
        n += std::count(e.message_ids.begin(), e.message_ids.end(), transaction_step_message) != 0 ? 1 : 0;
    return n;
}

TEST(AbortSeenThrough, AnAbortRefusedOrIgnoredIsSentAgainUntilNoTransactionStaysOpen) {
    struct row {
        const char* what;
        std::size_t nodes;
        bool ignored;  // else refused
    };
    const row rows[] = {
        {"one node refuses", 1, false},
        {"one node ignores", 1, true},
        {"every node refuses once", 3, false},
        {"every node ignores once", 3, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        push_cluster c(r.nodes);
        ASSERT_EQ(c.h->set_timeout(1'000), MVL_SUCCESS);
        five_column_table t("t");
        for (std::int64_t s = 0; s < 12; ++s)
            t.add_row({s, 0}, static_cast<double>(s), s, {s, 1}, fmt::format("s{}", s),
                      fmt::format("b{}", s));
        t.seal();
        c.seed_five_columns(t);
        for (std::size_t n = 0; n < r.nodes; ++n) {
            auto& faults = c.nodes->node(n).faults();
            // The node stages every write but answers one of them twice: the push fails and
            // is rolled back on every node it wrote to.
            faults.repeat_client_id(fault_trigger::on_message(shard_push_message, 1));
            if (r.ignored)
                faults.ignore_transaction_step();
            else
                faults.refuse_transaction_step();
        }
        mvl_exp_batch_push_table record = t.table;
        EXPECT_EQ(mvl_exp_batch_push(c.c_handle(), MVL_EXP_BATCH_PUSH_TRANSACTIONAL, &record, nullptr, 1),
                  MVL_E_INVALID_REPLY)
            << c.h->last_message();
        EXPECT_EQ(open_transactions(c), 0u);
        for (std::size_t n = 0; n < r.nodes; ++n) {
            SCOPED_TRACE(n);
            auto& node = c.nodes->node(n);
            EXPECT_EQ(node.faults().armed(), 0u) << "the node was no participant";
            EXPECT_EQ(steps_received(c, n), 2u) << "one abort missed, one taken";
        }
        EXPECT_TRUE(kept_rows(*c.nodes, "t").empty());
    }
}

}  // namespace abort_seen_through_cluster_test
