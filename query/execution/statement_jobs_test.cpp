#include "query/execution/statement_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace mvl::query {
namespace {

// Every job runs once and has ended when the call returns; one thread or one job runs on the
// caller in order; a pool never has more threads than jobs.
TEST(StatementJobs, EveryJobRunsOnceBeforeTheCallReturns) {
    struct case_t {
        std::uint32_t threads;
        std::size_t count;
    };
    for (const case_t c : {case_t{1, 0}, {1, 5}, {4, 0}, {4, 1}, {4, 3}, {2, 7}, {4, 64}}) {
        SCOPED_TRACE(::testing::Message() << c.threads << " threads, " << c.count << " jobs");
        std::vector<std::atomic<int>> runs(c.count);
        std::mutex lock;
        std::vector<std::size_t> order;
        std::set<std::thread::id> threads;
        run_statement_jobs(c.threads, c.count, [&](std::size_t i) {
            std::this_thread::yield();
            runs[i].fetch_add(1);
            const std::lock_guard guard(lock);
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
        });
        ASSERT_EQ(order.size(), c.count);
        for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(runs[i].load(), 1) << "job " << i;
        if (c.threads <= 1 || c.count <= 1) {
            for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(order[i], i);
            if (c.count > 0) {
                EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
            }
        } else {
            EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
            EXPECT_LE(threads.size(), std::min<std::size_t>(c.threads, c.count));
        }
    }
}

}  // namespace
}  // namespace mvl::query
