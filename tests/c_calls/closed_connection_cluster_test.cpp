// A node that closes the connection instead of answering, on the blocking road (a ring of one
// node): the call sees a failure of the connection class, reconnects within its budget and
// goes again, so the write is stored once, the read answers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/c_calls/c_calls_testing.h"

namespace closed_connection_cluster_test {

using mvl::c_calls_testing::budgeted_node;
using mvl::c_calls_testing::table_of;
using mvl::testing::fault_trigger;

struct closed_case {
    const char* name;
    std::uint16_t message_id;
    std::function<mvl_error_t(mvl_handle_t)> call;
    mvl_error_t status;
    // What the node holds afterwards, checked by the case.
    std::function<void(mvl::testing::cluster&)> check;
};

std::string content_of(mvl::testing::cluster& c, const std::string& alias) {
    const auto e = c.node(0).store().find(alias);
    return e ? std::string(e->content.begin(), e->content.end()) : std::string("<missing>");
}

TEST(ClosedConnection, ANodeClosingOnTheBlockingRoadIsReconnectedAndTheCallGoesAgain) {
    const std::vector<closed_case> cases = {
        {"blob update", 31, [](mvl_handle_t h) { return mvl_blob_update(h, "blob", "xyz", 3, 0); },
         MVL_CREATED, [](mvl::testing::cluster& c) { EXPECT_EQ(content_of(c, "blob"), "xyz"); }},
        {"blob put", 30, [](mvl_handle_t h) { return mvl_blob_put(h, "blob", "abc", 3, 0); }, MVL_SUCCESS,
         [](mvl::testing::cluster& c) { EXPECT_EQ(content_of(c, "blob"), "abc"); }},
        {"column list", 117,
         [](mvl_handle_t h) {
             mvl_ts_column_info_ex* columns = nullptr;
             std::size_t n = 0;
             const mvl_error_t s = mvl_ts_list_columns_ex(h, "tbl", &columns, &n);
             if (s == MVL_SUCCESS) {
                 EXPECT_EQ(n, 1u);
                 if (n == 1) {
                     EXPECT_STREQ(columns[0].name, "d");
                 }
             }
             mvl_release(h, columns);
             return s;
         },
         MVL_SUCCESS, [](mvl::testing::cluster&) {}},
    };
    for (const closed_case& c : cases) {
        SCOPED_TRACE(c.name);
        budgeted_node n(20'000);
        auto& [nodes, h] = n;
        nodes->node(0).tables().put("tbl", table_of(1000, {{"d", 0, ""}}));
        mvl::testing::stored_entry table;
        table.type = mvl::testing::entry_types::table;
        nodes->node(0).store().put("tbl", table);
        // The node reads the request and closes the connection without acting on it.
        nodes->node(0).faults().close_on_frame(1, fault_trigger::on_message(c.message_id, 1));
        EXPECT_EQ(c.call(h.to_c()), c.status) << h.last_message();
        EXPECT_EQ(nodes->node(0).faults().armed(), 0u);
        c.check(*nodes);
    }
}

}  // namespace closed_connection_cluster_test
