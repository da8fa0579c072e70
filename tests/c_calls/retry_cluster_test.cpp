// The retry policies of the C calls against stand-in nodes: a conflict answered once is retried
// by the calls that retry and returned by those that do not; a failure of the connection class is
// cured by reconnecting only when the handle has a reconnection budget.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/c_calls/c_calls_testing.h"

namespace retry_cluster_test {

using mvl::c_calls_testing::conflict_on;
using mvl::c_calls_testing::range_of;
using mvl::c_calls_testing::received;
using mvl::c_calls_testing::ring;

const mvl_ts_range everything[] = {range_of(0, 0, 100, 0)};

// An empty table with one double column on a ring of one node.
void ring_table(mvl::testing::cluster& c) {
    c.node(0).tables().put("tbl", mvl::c_calls_testing::table_of(1000, {{"d", 0, ""}}));
    mvl::testing::stored_entry e;
    e.type = mvl::testing::entry_types::table;
    c.node(0).store().put("tbl", e);
}

struct retry_case {
    const char* name;
    std::uint16_t message_id;
    std::function<mvl_error_t(ring&)> call;
    mvl_error_t status;    // after one conflict
    std::size_t requests;  // of that message id
};

TEST(CallRetries, AConflictIsRetriedExceptByTheCallsThatNeverRetry) {
    const std::vector<retry_case> cases = {
        {"range read", 115,
         [](ring& r) {
             mvl_ts_double_point* p = nullptr;
             std::size_t n = 0;
             const mvl_error_t s = mvl_ts_double_get_ranges(r.h(), "tbl", "d", everything, 1, &p, &n);
             mvl_release(r.h(), p);
             return s;
         },
         MVL_SUCCESS, 2},
        {"truncating insert", 117,
         [](ring& r) {
             const mvl_ts_double_point p[] = {{{1, 0}, 1.0}};
             return mvl_ts_double_insert_truncate(r.h(), "tbl", "d", everything, 1, p, 1);
         },
         MVL_SUCCESS, 2},
        {"erasure", 139,
         [](ring& r) {
             std::uint64_t erased = 0;
             return mvl_ts_erase_ranges(r.h(), "tbl", "d", everything, 1, &erased);
         },
         MVL_SUCCESS, 2},
        {"column list", 117,
         [](ring& r) {
             mvl_ts_column_info_ex* c = nullptr;
             std::size_t n = 0;
             const mvl_error_t s = mvl_ts_list_columns_ex(r.h(), "tbl", &c, &n);
             mvl_release(r.h(), c);
             return s;
         },
         MVL_SUCCESS, 2},
        {"blob update", 31, [](ring& r) { return mvl_blob_update(r.h(), "blob", "x", 1, 0); }, MVL_CREATED,
         2},
        {"tag attachment", 150,
         [](ring& r) {
             const char* const tags[] = {"tag"};
             return mvl_attach_tags(r.h(), "blob", tags, 1);
         },
         MVL_SUCCESS, 2},
        {"tag list", 10,
         [](ring& r) {
             const char** tags = nullptr;
             std::size_t n = 0;
             const mvl_error_t s = mvl_get_tags(r.h(), "blob", &tags, &n);
             mvl_release(r.h(), tags);
             return s;
         },
         MVL_SUCCESS, 2},
        {"metadata", 2,
         [](ring& r) {
             mvl_entry_metadata md;
             return mvl_get_metadata(r.h(), "blob", &md);
         },
         MVL_E_CONFLICT, 1},
        {"removal", 12, [](ring& r) { return mvl_remove(r.h(), "blob"); }, MVL_E_CONFLICT, 1},
    };
    for (const retry_case& c : cases) {
        SCOPED_TRACE(c.name);
        ring r;
        r.add_all_types_table("tbl");
        r.seed_blob("blob", "v");
        if (c.status == MVL_CREATED) r.nodes->node(0).store().erase("blob");
        conflict_on(r, c.message_id, 1);
        EXPECT_EQ(c.call(r), c.status) << r.last_error();
        EXPECT_EQ(received(r, c.message_id), c.requests);
    }
}

TEST(CallRetries, AConnectionFailureIsCuredByReconnectingWithABudgetOnly) {
    for (const std::uint64_t budget : {std::uint64_t{0}, std::uint64_t{20'000}}) {
        SCOPED_TRACE(budget);
        mvl::c_calls_testing::budgeted_node n(budget);
        auto& [nodes, h] = n;
        ring_table(*nodes);
        n.fail_once(117);  // the table request
        mvl_ts_column_info_ex* points = nullptr;
        std::size_t count = 0;
        const mvl_error_t s = mvl_ts_list_columns_ex(h.to_c(), "tbl", &points, &count);
        EXPECT_EQ(nodes->node(0).faults().armed(), 0u);
        if (budget == 0) {
            EXPECT_EQ(s, MVL_E_TRY_AGAIN) << h.last_message();
            EXPECT_EQ(points, nullptr);
            continue;
        }
        EXPECT_EQ(s, MVL_SUCCESS) << h.last_message();
        ASSERT_EQ(count, 1u);
        EXPECT_STREQ(points[0].name, "d");
        mvl_release(h.to_c(), points);
    }
}

}  // namespace retry_cluster_test
