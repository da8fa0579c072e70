/*
 * Checks the loop's threads and its shutdown through posted handlers and captured log lines.
 * Promises and atomics order the handlers against the test's own thread, so the outcomes do not
 * depend on sleeps.
 */
#include "client/network/event_loop.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <boost/asio/post.hpp>
#include <future>
#include <stdexcept>
#include <thread>

#include "client/network/loopback_node_testing.h"

namespace {

using namespace mvl;
using namespace mvl::network;
using mvl::network::testing::log_capture;

std::string current_thread_name() {
    // Room for 15 characters and the terminating zero, which "clibroker mux-0" fills exactly.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(EventLoop, ThreadsAreNamedAndSurviveThrowingHandlers) {
    log_capture logs;
    event_loop loop("clibroker", 1);
    // The second round shows that a stopped loop can be started again; the log counts of 2 below
    // come from one throw and one stop per round.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_FALSE(loop.start());
        std::promise<std::string> name;
        // Posted first, so that the name can only arrive if the single thread outlived the
        // exception.
        boost::asio::post(loop.io_context(), [] { throw std::runtime_error("boom"); });
        boost::asio::post(loop.io_context(), [&] { name.set_value(current_thread_name()); });
        EXPECT_EQ(name.get_future().get(), "clibroker mux-0");
        loop.stop();
    }
    EXPECT_EQ(logs.count("4 caught exception in clibroker mux: boom"), 2u);
    EXPECT_EQ(logs.count("2 stopping the clibroker mux event loop"), 2u);
}

TEST(EventLoop, HandlerQueuedAtStopRunsOnTheStoppingThread) {
    log_capture logs;
    event_loop loop("clibroker", 1);
    ASSERT_FALSE(loop.start());
    std::atomic<bool> release{false};
    std::atomic<bool> late_ran{false};
    std::promise<void> blocking;
    // Occupies the only thread, so the handler posted next has to stay in the queue.
    boost::asio::post(loop.io_context(), [&] {
        blocking.set_value();
        while (!release) std::this_thread::yield();
    });
    blocking.get_future().wait();
    boost::asio::post(loop.io_context(), [&] { late_ran = true; });
    // Releases the thread only once stop() has stopped the context. It then leaves run() without
    // taking the queued handler, which stop() polls itself.
    std::thread releaser([&] {
        while (!loop.io_context().stopped()) std::this_thread::yield();
        release = true;
    });
    loop.stop();
    releaser.join();
    EXPECT_TRUE(late_ran);
    EXPECT_TRUE(logs.contains("1 executed 1 remaining handlers"));
}

TEST(EventLoop, StopWithoutStartJoinsNothing) {
    log_capture logs;
    event_loop loop("clibroker", 1);
    // The one thread slot was never started and is not joinable, so stop() skips it.
    loop.stop();
    EXPECT_TRUE(logs.contains("stopped the clibroker mux event loop"));
    EXPECT_FALSE(logs.contains("joining the clibroker mux event loop thread "));
    EXPECT_FALSE(logs.contains("remaining handlers"));
}

}  // namespace
