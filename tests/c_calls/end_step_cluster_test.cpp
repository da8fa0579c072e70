// The end of a transactional push whose node goes off the network under it: a node that left a
// step unanswered and then refuses the connection is asked again while the call's retry budget
// lasts, so it releases the rows it staged once it is back; a node refusing from the start holds
// nothing and is not waited on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "client/api.h"
#include "client/api/handle.h"
#include "tests/c_calls/c_calls_testing.h"

namespace end_step_cluster_test {
namespace {

using mvl::c_calls_testing::range_of;
using mvl::c_calls_testing::ring;

constexpr std::uint16_t step_message = 8;
constexpr std::size_t rows = 12;  // one a shard of a second: every node of three holds some

std::size_t open_transactions(ring& r) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < r.nodes->size(); ++i) n += r.nodes->node(i).open_transactions();
    return n;
}

std::size_t rows_stored(ring& r) {
    const mvl_ts_range range = range_of(0, 0, 100, 0);
    mvl_ts_double_point* points = nullptr;
    std::size_t n = 0;
    EXPECT_EQ(mvl_ts_double_get_ranges(r.h(), "tbl", "d", &range, 1, &points, &n), MVL_SUCCESS)
        << r.last_error();
    mvl_release(r.h(), points);
    return n;
}

TEST(EndStep, ANodeBackFromOffTheNetworkReleasesWhatItStaged) {
    struct row {
        const char* what;
        bool down_from_the_start;
        std::uint64_t back_after_ms;  // after it went down; 0: not before the call ended
        std::uint64_t retry_budget_ms;
    };
    const row rows_of_cases[] = {
        {"leaves the precommit unanswered, back after 1.5 s", false, 1'500, 60'000},
        {"leaves the precommit unanswered, back only after the budget", false, 0, 3'000},
        {"refuses from the start", true, 0, 60'000},
    };
    for (const row& c : rows_of_cases) {
        SCOPED_TRACE(c.what);
        ring r(3);
        r.add_all_types_table("tbl");
        mvl::api::handle_settings settings;
        settings.timeout_ms = 1'000;
        settings.retry_budget_ms = c.retry_budget_ms;
        mvl::api::handle h(settings);
        ASSERT_EQ(mvl_connect(h.to_c(), r.nodes->uri().c_str()), MVL_SUCCESS);
        mvl::testing::node& off = r.nodes->node(1);

        std::thread network;
        if (c.down_from_the_start) {
            off.go_down();
        } else {
            // It stages its rows, reads the precommit and answers nothing, then leaves the network.
            off.faults().ignore_transaction_step();
            network = std::thread([&] {
                while (off.log().round_trips(step_message) == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                off.go_down();
                if (c.back_after_ms == 0) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(c.back_after_ms));
                off.come_up();
            });
        }
        std::vector<mvl_timespec_t> times;
        std::vector<double> values;
        for (std::size_t i = 0; i < rows; ++i) {
            times.push_back({static_cast<std::int64_t>(i), 0});
            values.push_back(0.5 + static_cast<double>(i));
        }
        mvl_exp_batch_push_column column{{"d", 1}, MVL_TS_COLUMN_DOUBLE, values.data()};
        mvl_exp_batch_push_table table{};
        table.name = {"tbl", 3};
        table.row_count = rows;
        table.column_count = 1;
        table.timestamps = times.data();
        table.columns = &column;
        const auto started = std::chrono::steady_clock::now();
        const mvl_error_t status =
            mvl_exp_batch_push(h.to_c(), MVL_EXP_BATCH_PUSH_TRANSACTIONAL, &table, nullptr, 1);
        const auto took = std::chrono::steady_clock::now() - started;
        if (network.joinable()) network.join();
        EXPECT_TRUE(MVL_FAILED(status)) << h.last_message();
        // Far below the budget: the call does not wait it out on a node that holds nothing.
        if (c.down_from_the_start) {
            EXPECT_LT(took, std::chrono::milliseconds(c.retry_budget_ms / 4));
        }
        if (c.back_after_ms == 0 && !c.down_from_the_start) {
            EXPECT_GE(took, std::chrono::milliseconds(c.retry_budget_ms));
        }
        if (c.back_after_ms == 0) off.come_up();

        if (!c.down_from_the_start) {
            EXPECT_EQ(off.faults().armed(), 0u) << "the node got no step";
        }
        EXPECT_EQ(rows_stored(r), 0u);
        // Back within the budget, it took the abort; back after it, it holds its rows until it
        // ends the transaction itself.
        EXPECT_EQ(open_transactions(r), !c.down_from_the_start && c.back_after_ms == 0 ? 1u : 0u);
    }
}

}  // namespace
}  // namespace end_step_cluster_test
