// Replies that name a request twice, or a request that was never sent, against stand-in nodes:
// the node's answer is invalid (0xA3000031) and nothing it may have acted on is sent again, so
// no row is stored twice and no transaction stays open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/api.h"
#include "tests/batch/exp_batch_push_testing.h"

namespace reply_ids_cluster_test {

using namespace mvl::batch_testing;
using mvl::testing::fault_trigger;

constexpr std::uint16_t shard_push_message = 144;
constexpr std::uint16_t blob_put_message = 30;
constexpr std::uint16_t removal_message = 12;

TEST(ReplyIds, APushWhoseNodeNamesOneRequestTwiceIsInvalidAndRollsBack) {
    for (const std::size_t nodes : {std::size_t{1}, std::size_t{3}}) {
        SCOPED_TRACE(nodes);
        push_cluster c(nodes);
        five_column_table t = spread_table("t", 12);
        t.seal();
        c.seed_five_columns(t);
        for (std::size_t n = 0; n < nodes; ++n)
            c.nodes->node(n).faults().repeat_client_id(fault_trigger::on_message(shard_push_message, 1));
        mvl_exp_batch_push_table record = t.table;
        EXPECT_EQ(mvl_exp_batch_push(c.c_handle(), MVL_EXP_BATCH_PUSH_TRANSACTIONAL, &record, nullptr, 1),
                  MVL_E_INVALID_REPLY)
            << c.h->last_message();
        // Nothing was sent again, and the transaction was rolled back everywhere.
        EXPECT_EQ(c.requests_of(shard_push_message), 12u);
        EXPECT_TRUE(kept_rows(*c.nodes, "t").empty());
        EXPECT_EQ(open_transactions(c), 0u);
        // A push after it stores every row once.
        EXPECT_EQ(mvl_exp_batch_push(c.c_handle(), MVL_EXP_BATCH_PUSH_TRANSACTIONAL, &record, nullptr, 1),
                  MVL_SUCCESS);
        EXPECT_EQ(kept_rows(*c.nodes, "t"), expected_rows(t));
    }
}

// The single-request roads: a reply carrying another request's client id does not stand for the
// one sent.
TEST(ReplyIds, ASingleReplyNamingAnotherRequestIsInvalid) {
    struct row {
        const char* what;
        std::uint16_t message;
        bool seeded;  // the entry exists before the call
        mvl_error_t (*call)(mvl_handle_t);
        bool exists_after;
    };
    const row rows[] = {
        {"blob put", blob_put_message, false,
         [](mvl_handle_t h) { return mvl_blob_put(h, "e", "abc", 3, 0); }, true},
        // A removal inside its transaction is rolled back: the entry stays.
        {"removal", removal_message, true, [](mvl_handle_t h) { return mvl_remove(h, "e"); }, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        push_cluster c(1);
        auto& node = c.nodes->node(0);
        if (r.seeded) {
            mvl::testing::stored_entry e;
            e.content = {'v'};
            node.store().put("e", e);
        }
        node.faults().client_id(5, fault_trigger::on_message(r.message, 1));
        EXPECT_EQ(r.call(c.c_handle()), MVL_E_INVALID_REPLY) << c.h->last_message();
        EXPECT_EQ(c.requests_of(r.message), 1u);
        EXPECT_EQ(node.store().find("e").has_value(), r.exists_after);
    }
}

}  // namespace reply_ids_cluster_test
