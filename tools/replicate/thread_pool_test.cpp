/*
 * Runs the pool with environments tied to a shared pool_watch. Watched jobs raise and lower its
 * running count and note their thread and environment, and an environment destroyed while that
 * count is not zero sets a flag. The tests read the watch after wait() or once the pool's scope
 * has closed, to check the cap, the one environment per thread and the order of shutdown. The
 * failure tests use throwing jobs or a throwing factory and expect the exception at wait().
 */
#include "tools/replicate/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "tests/support/log_capture.h"

namespace mvl::replicate {
namespace {

// What the pool's jobs share: counters checked when an environment goes.
struct pool_watch {
    std::atomic<int> running{0};
    std::atomic<int> most_running{0};
    // Counts worker environments only and gives them their numbers from 1; the main environment is
    // number 0 and is not counted.
    std::atomic<int> made{0};
    std::atomic<bool> ended_while_running{false};
    std::mutex mutex;
    // A set of addresses, so that a thread handed a second environment shows up as a size above 1.
    std::map<std::thread::id, std::set<const void*>> environments_by_thread;
};

struct test_environment {
    explicit test_environment(pool_watch& w, int n) : watch(w), number(n) {}
    ~test_environment() {
        if (watch.running.load() != 0) watch.ended_while_running = true;
    }
    // Held by reference, and read in the destructor, so the watch must outlive the pool: the tests
    // declare it first.
    pool_watch& watch;
    int number;
};

using pool = thread_pool<test_environment>;

// The pool can be neither copied nor moved; returning it as a temporary builds it directly in the
// caller's variable.
pool make_pool(pool_watch& watch, std::uint32_t max_threads) {
    return pool(
        std::make_unique<test_environment>(watch, 0),
        [&watch](test_environment&) { return std::make_unique<test_environment>(watch, ++watch.made); },
        max_threads);
}

// A job that records where it ran and how many ran at once.
pool::job watched_job(std::chrono::microseconds length) {
    // The length is captured by value because the job runs after this function has returned.
    return [length](test_environment& env) {
        pool_watch& w = env.watch;
        const int now = ++w.running;
        int most = w.most_running.load();
        // A failed exchange reloads most, so the loop ends once another job has stored as much.
        // With now 3 and most 2, if another job stores 4 first, most becomes 4 and nothing is
        // written.
        while (now > most && !w.most_running.compare_exchange_weak(most, now)) {
        }
        {
            // Held for the insertion only; keeping it through the sleep would make the jobs run
            // one after another.
            std::lock_guard lock(w.mutex);
            w.environments_by_thread[std::this_thread::get_id()].insert(&env);
        }
        std::this_thread::sleep_for(length);
        --w.running;
    };
}

TEST(ThreadPool, OneThreadRunsEverythingOnTheWaitingThread) {
    mvl::testing::log_capture log;
    pool_watch watch;
    {
        pool p = make_pool(watch, 1);
        for (int i = 0; i < 50; ++i) p.post(watched_job(std::chrono::microseconds(100)));
        EXPECT_EQ(p.wait(), tbb::task_group_status::complete);
    }
    ASSERT_EQ(watch.environments_by_thread.size(), 1u);
    EXPECT_EQ(watch.environments_by_thread.begin()->first, std::this_thread::get_id());
    EXPECT_EQ(watch.environments_by_thread.begin()->second.size(), 1u);
    EXPECT_EQ(watch.made, 0);
    EXPECT_EQ(watch.most_running, 1);
    EXPECT_FALSE(log.contains("New worker added by TBB."));
}

TEST(ThreadPool, AtMostTheCapAndOneEnvironmentAThread) {
    mvl::testing::log_capture log;
    pool_watch watch;
    {
        pool p = make_pool(watch, 4);
        // The second round checks that a thread returning for a new batch finds the environment it
        // already has.
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 200; ++i) p.post(watched_job(std::chrono::milliseconds(2)));
            EXPECT_EQ(p.wait(), tbb::task_group_status::complete);
        }
    }
    EXPECT_LE(watch.most_running, 4);
    EXPECT_LE(watch.environments_by_thread.size(), 4u);
    EXPECT_GE(watch.environments_by_thread.size(), 2u) << "no worker thread ever ran a job";
    std::set<const void*> all;
    for (const auto& [thread, environments] : watch.environments_by_thread) {
        EXPECT_EQ(environments.size(), 1u);
        all.insert(environments.begin(), environments.end());
    }
    // The sizes match only if no environment was shared by two threads.
    EXPECT_EQ(all.size(), watch.environments_by_thread.size());
    // Every thread but the main one made its environment once, and said so once.
    const auto workers =
        watch.environments_by_thread.size() - watch.environments_by_thread.count(std::this_thread::get_id());
    EXPECT_EQ(static_cast<std::size_t>(watch.made.load()), workers);
    EXPECT_EQ(log.count("1 New worker added by TBB."), workers);
    EXPECT_EQ(log.count("1 Opened a new session for the two clusters."), workers);
    EXPECT_FALSE(watch.ended_while_running);
}

TEST(ThreadPool, AFailedJobIsRethrownAtTheWait) {
    pool_watch watch;
    pool p = make_pool(watch, 3);
    std::atomic<int> ran{0};
    for (int i = 0; i < 20; ++i)
        p.post([i, &ran](test_environment&) {
            ++ran;
            if (i == 7) throw std::runtime_error("job 7 failed");
        });
    try {
        p.wait();
        ADD_FAILURE() << "the failure was not rethrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "job 7 failed");
    }
    // The throw cancels jobs not yet started, so the count varies from run to run; job 7 counts
    // itself before it throws, which makes 1 the least.
    EXPECT_GE(ran.load(), 1);
    // The pool goes on after a failed batch.
    bool again = false;
    // A plain bool is enough, since it is read only after wait() has returned.
    p.post([&](test_environment&) { again = true; });
    EXPECT_EQ(p.wait(), tbb::task_group_status::complete);
    EXPECT_TRUE(again);

    // An empty job is accepted by post() and fails when it is run, so the exception comes out of
    // wait().
    p.post(pool::job{});
    EXPECT_THROW(p.wait(), std::bad_function_call);
}

TEST(ThreadPool, AWorkerEnvironmentThatCannotBeMadeFailsItsJob) {
    pool_watch watch;
    std::atomic<int> attempts{0};
    pool p(
        std::make_unique<test_environment>(watch, 0),
        [&](test_environment&) -> std::unique_ptr<test_environment> {
            ++attempts;
            throw std::runtime_error("connection refused");
        },
        2);
    const std::thread::id main = std::this_thread::get_id();
    // A cap of 2 leaves one worker thread. The jobs that the waiting thread runs hold it until
    // that worker has tried to make its environment, so each round fails by the worker's attempt;
    // the second round shows that the failed thread kept no environment and tried again.
    for (int round = 1; round <= 2; ++round) {
        for (int i = 0; i < 4; ++i)
            p.post([&, round](test_environment& env) {
                // A worker fails in environment() before it reaches the job's body, so only the
                // waiting thread gets here, with the main environment.
                EXPECT_EQ(std::this_thread::get_id(), main);
                EXPECT_EQ(env.number, 0);
                // The time limit keeps the test from hanging when no worker turns up; wait() then
                // returns normally and the failure below is reported.
                const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (attempts.load() < round && std::chrono::steady_clock::now() < give_up)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
        try {
            p.wait();
            ADD_FAILURE() << "round " << round << ": no worker failed";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "connection refused");
        }
        EXPECT_GE(attempts.load(), round);
    }
}

TEST(ThreadPool, EndingWithJobsOutstandingWaitsForThem) {
    pool_watch watch;
    {
        pool p = make_pool(watch, 3);
        // There is no wait() here on purpose: closing the scope leaves the pool's destructor to
        // cancel the jobs and wait for those already running.
        for (int i = 0; i < 100; ++i) p.post(watched_job(std::chrono::milliseconds(1)));
    }
    EXPECT_EQ(watch.running, 0);
    EXPECT_FALSE(watch.ended_while_running);
}

}  // namespace
}  // namespace mvl::replicate
