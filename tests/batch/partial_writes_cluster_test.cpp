// Writes without a transaction that fail on one node after others stored their part, against
// stand-in nodes: the fast and asynchronous pushes and INSERT's batch table answer 0xB200002C
// (never a conflict or a connection status, which say nothing was stored), log the counts, and
// send nothing again; a batch table keeps only the blocks a node refused.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "client/api.h"
#include "client/batch/batch_table.h"
#include "tests/batch/exp_batch_push_testing.h"
#include "tests/requests/connected_cluster_testing.h"
#include "tests/support/log_capture.h"

namespace partial_writes_cluster_test {

using mvl::batch_testing::each_row_at_most_once;
using mvl::batch_testing::expected_rows;
using mvl::batch_testing::five_column_table;
using mvl::batch_testing::kept_rows;
using mvl::batch_testing::push_cluster;
using mvl::batch_testing::spread_table;
using mvl::testing::fault_trigger;

constexpr std::uint16_t fast_push_message = 144;
constexpr std::uint16_t async_push_message = 146;
constexpr std::uint16_t table_push_message = 128;
constexpr std::size_t shards = 12;

enum class node_fault { refuses, silent, everyone_refuses };

void script(push_cluster& c, node_fault f, std::uint16_t message) {
    for (std::size_t n = 0; n < c.nodes->size(); ++n) {
        auto& faults = c.nodes->node(n).faults();
        if (f == node_fault::everyone_refuses)
            faults.conflict(fault_trigger::on_message(message, -1));
        else if (n == 0 && f == node_fault::refuses)
            faults.conflict(fault_trigger::on_message(message, -1));
        else if (n == 0)
            faults.silence(fault_trigger::on_message(message, -1));
    }
}

std::string counts_text(std::size_t accepted, node_fault f) {
    const std::size_t left = shards - accepted;
    return fmt::format("({} accepted, {} refused, {} unknown)", accepted, f == node_fault::silent ? 0 : left,
                       f == node_fault::silent ? left : 0);
}

TEST(PartialWrites, AFastOrAsyncPushThatFailsAfterOtherNodesStoredIsInDoubt) {
    struct row {
        const char* what;
        mvl_exp_batch_push_mode_t mode;
        node_fault fault;
        mvl_error_t status;  // when other nodes stored their part
    };
    const row rows[] = {
        {"fast, one node refuses", MVL_EXP_BATCH_PUSH_FAST, node_fault::refuses,
         MVL_E_TRANSACTION_PARTIAL_FAILURE},
        {"fast, one node silent", MVL_EXP_BATCH_PUSH_FAST, node_fault::silent,
         MVL_E_TRANSACTION_PARTIAL_FAILURE},
        {"async, one node refuses", MVL_EXP_BATCH_PUSH_ASYNC, node_fault::refuses,
         MVL_E_TRANSACTION_PARTIAL_FAILURE},
        {"async, one node silent", MVL_EXP_BATCH_PUSH_ASYNC, node_fault::silent,
         MVL_E_TRANSACTION_PARTIAL_FAILURE},
        // Nothing stored anywhere: the cause itself, which invites a retry.
        {"fast, every node refuses", MVL_EXP_BATCH_PUSH_FAST, node_fault::everyone_refuses, MVL_E_CONFLICT},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        push_cluster c(3, mvl::api::handle_settings{.retry_budget_ms = 0});
        ASSERT_EQ(c.h->set_timeout(1'000), MVL_SUCCESS);
        five_column_table t = spread_table("t", static_cast<std::int64_t>(shards));
        t.seal();
        c.seed_five_columns(t);
        const std::uint16_t message =
            r.mode == MVL_EXP_BATCH_PUSH_ASYNC ? async_push_message : fast_push_message;
        script(c, r.fault, message);
        mvl::testing::log_capture logs(mvl::log::level::warning);
        mvl_exp_batch_push_table record = t.table;
        EXPECT_EQ(mvl_exp_batch_push(c.c_handle(), r.mode, &record, nullptr, 1), r.status)
            << c.h->last_message();
        EXPECT_EQ(c.requests_of(message), shards) << "nothing is sent twice";
        const auto kept = kept_rows(*c.nodes, "t");
        EXPECT_TRUE(each_row_at_most_once(kept, expected_rows(t)));
        if (r.fault == node_fault::everyone_refuses) {
            EXPECT_TRUE(kept.empty());
            EXPECT_FALSE(logs.contains("part of the write may be stored"));
            continue;
        }
        ASSERT_GT(kept.size(), 0u);
        ASSERT_LT(kept.size(), shards) << "node 0 owns no bucket";
        EXPECT_TRUE(logs.contains("at mvl_exp_batch_push: part of the write may be stored " +
                                  counts_text(kept.size(), r.fault)));
    }
}

// INSERT's road: a batch table whose rows land one per shard on every node.
struct inserted {
    mvl::testing::connected_cluster c{3};
    mvl::client::batch_table bt{c.handle()};

    inserted() {
        mvl::testing::stored_table t;
        t.shard_size_ms = 1000;
        t.columns = {{"v", 2, ""}};
        c.nodes->node(c.owner("t")).tables().put("t", t);
        EXPECT_EQ(c.handle().set_timeout(1'000), MVL_SUCCESS);
        const mvl::client::batch_column_spec specs[] = {{"t", "v"}};
        EXPECT_EQ(bt.init(specs), MVL_SUCCESS);
    }
    void add_rows() {
        for (std::size_t i = 0; i < shards; ++i) {
            EXPECT_EQ(bt.start_row({static_cast<std::int64_t>(i), 0}), MVL_SUCCESS);
            EXPECT_EQ(bt.set_int64(0, static_cast<std::int64_t>(i)), MVL_SUCCESS);
        }
    }
    // Each kept value and how often it was stored.
    std::map<std::int64_t, int> stored() {
        std::map<std::int64_t, int> values;
        for (std::size_t n = 0; n < c.nodes->size(); ++n)
            for (const auto& w : c.nodes->node(n).shards().table_writes("t"))
                for (const auto& column : w.columns) {
                    if (column.name != "v") continue;
                    if (const auto* v = std::get_if<std::vector<std::int64_t>>(&column.values))
                        for (const std::int64_t x : *v) ++values[x];
                }
        return values;
    }
    std::size_t sent() {
        std::size_t n = 0;
        for (std::size_t i = 0; i < c.nodes->size(); ++i)
            for (const auto& e : c.nodes->node(i).log().entries(mvl::testing::direction::in))
                n += static_cast<std::size_t>(
                    std::count(e.message_ids.begin(), e.message_ids.end(), table_push_message));
        return n;
    }
};

// A refused block stays for the next push, which stores it once; a block sent without a reply
// (the node silent until the time-out) may be stored and is never sent again.
TEST(PartialWrites, AnInsertSendsRefusedBlocksAgainAndOneThatFailsAfterOtherNodesStoredIsInDoubt) {
    for (const node_fault f : {node_fault::refuses, node_fault::silent}) {
        SCOPED_TRACE(f == node_fault::refuses ? "refused" : "silent");
        inserted w;
        w.add_rows();
        auto& faults = w.c.nodes->node(0).faults();
        if (f == node_fault::refuses)
            faults.conflict(fault_trigger::on_message(table_push_message, 1));
        else
            faults.silence(fault_trigger::on_message(table_push_message, 1));
        mvl::testing::log_capture logs(mvl::log::level::warning);
        if (f == node_fault::refuses) {
            // A refused block is known not stored: it goes again within the push, alone.
            EXPECT_EQ(w.bt.push(), MVL_SUCCESS);
            std::size_t refused = shards;
            for (const auto& [value, times] : w.stored()) {
                EXPECT_EQ(times, 1) << value;
                --refused;
            }
            EXPECT_EQ(refused, 0u) << "rows lost";
            EXPECT_EQ(w.bt.push(), MVL_SUCCESS);
            EXPECT_EQ(w.stored().size(), shards) << "nothing left for a second push";
            continue;
        }
        EXPECT_EQ(w.bt.push(), MVL_E_TRANSACTION_PARTIAL_FAILURE);
        const std::size_t first_sent = w.sent();
        std::size_t accepted = 0;
        for (const auto& [value, times] : w.stored()) {
            EXPECT_EQ(times, 1) << value;
            accepted += static_cast<std::size_t>(times);
        }
        ASSERT_GT(accepted, 0u);
        ASSERT_LT(accepted, shards) << "node 0 owns no bucket";
        EXPECT_TRUE(
            logs.contains("at INSERT INTO: part of the write may be stored " + counts_text(accepted, f)));

        const mvl_error_t again = w.bt.push();
        const auto values = w.stored();
        for (const auto& [value, times] : values) EXPECT_EQ(times, 1) << value << " stored twice";
        if (f == node_fault::refuses) {
            // The refused blocks went again, alone, and every row is stored once.
            EXPECT_EQ(again, MVL_SUCCESS);
            EXPECT_EQ(values.size(), shards);
            EXPECT_EQ(w.sent(), first_sent + (shards - accepted));
        } else {
            // Nothing was kept to send: the silent node's rows are not sent twice.
            EXPECT_EQ(again, MVL_SUCCESS);
            EXPECT_EQ(w.sent(), first_sent);
            EXPECT_EQ(values.size(), accepted);
        }
    }
}

}  // namespace partial_writes_cluster_test
