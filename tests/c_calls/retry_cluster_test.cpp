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

// Every node refuses the shard messages (a conflict, which a resend may cure) for as long as the
// call goes on: the call spends its retry budget once. A push resends the refused messages within
// it (at once, then after a wait of 1000 to 2000 ms, then for the rest of a 2500 ms budget: four
// sends of each), and the call does not run it again with a fresh budget; an INSERT's batch-table
// push, retried inside the statement, does not get the statement run again either.
TEST(CallRetries, WorkRefusedAllAlongSpendsOneRetryBudget) {
    constexpr std::uint64_t budget_ms = 2'500;
    const std::vector<std::uint16_t> shard_messages = {128, 144, 145, 146};
    constexpr std::uint16_t describe_table = 117;
    const std::vector<double> value = {2.5};
    const std::vector<mvl_timespec_t> time = {{10, 0}};
    const auto push = [&](mvl_exp_batch_push_mode_t mode) {
        return [&, mode](mvl_handle_t h) {
            mvl_exp_batch_push_column column{{"d", 1}, MVL_TS_COLUMN_DOUBLE, value.data()};
            mvl_exp_batch_push_table table{};
            table.name = {"tbl", 3};
            table.row_count = 1;
            table.column_count = 1;
            table.timestamps = time.data();
            table.columns = &column;
            return mvl_exp_batch_push(h, mode, &table, nullptr, 1);
        };
    };
    struct refused_case {
        const char* name;
        std::function<mvl_error_t(mvl_handle_t)> call;
        // Whether each shard message is sent four times (the resends within the budget); not so
        // for a statement whose own retries send them an unknown number of times.
        bool four_sends;
    };
    const std::vector<refused_case> cases = {
        {"transactional push", push(MVL_EXP_BATCH_PUSH_TRANSACTIONAL), true},
        {"fast push", push(MVL_EXP_BATCH_PUSH_FAST), true},
        {"async push", push(MVL_EXP_BATCH_PUSH_ASYNC), true},
        {"truncating insert",
         [&](mvl_handle_t h) {
             const mvl_ts_double_point p[] = {{{10, 0}, 2.5}};
             return mvl_ts_double_insert_truncate(h, "tbl", "d", everything, 1, p, 1);
         },
         true},
        {"INSERT INTO",
         [](mvl_handle_t h) {
             mvl_query_result_t* result = nullptr;
             const mvl_error_t s =
                 mvl_query(h, "INSERT INTO tbl ($timestamp, d) VALUES (1970, 2.5)", &result);
             mvl_release(h, result);
             return s;
         },
         false},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table descriptions and shard messages one run of the call sends when nothing is
        // refused.
        std::size_t descriptions_per_run = 0;
        std::size_t shards_per_run = 0;
        for (const bool refused : {false, true}) {
            ring r(3);
            r.add_all_types_table("tbl");
            mvl::api::handle_settings settings;
            settings.retry_budget_ms = budget_ms;
            mvl::api::handle h(settings);
            ASSERT_EQ(mvl_connect(h.to_c(), r.nodes->uri().c_str()), MVL_SUCCESS);
            if (refused)
                for (const std::uint16_t id : shard_messages) conflict_on(r, id, 1'000'000);
            const mvl_error_t status = c.call(h.to_c());
            std::size_t sent = 0;
            for (const std::uint16_t id : shard_messages) sent += received(r, id);
            if (!refused) {
                ASSERT_EQ(status, MVL_SUCCESS) << h.last_message();
                descriptions_per_run = received(r, describe_table);
                shards_per_run = sent;
                continue;
            }
            EXPECT_EQ(status, MVL_E_CONFLICT) << h.last_message();
            if (c.four_sends) {
                EXPECT_EQ(sent, 4 * shards_per_run);
            }
            EXPECT_EQ(received(r, describe_table), descriptions_per_run) << "the work ran again";
            // Nothing was written.
            mvl_ts_double_point* points = nullptr;
            std::size_t n = 0;
            EXPECT_EQ(mvl_ts_double_get_ranges(r.h(), "tbl", "d", everything, 1, &points, &n), MVL_SUCCESS);
            EXPECT_EQ(n, 0u);
            mvl_release(r.h(), points);
        }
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
