// The stress worker in this process against a stand-in node: the paths the program cannot be
// steered into from outside.
#include "tools/stress/stress_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <vector>

#include "tests/cluster/cluster.h"
#include "tools/stress/program_run_testing.h"

namespace mvl::stress {
namespace {

using mvl::testing::fault_trigger;
using testing::occurrences;

struct one_node {
    std::unique_ptr<mvl::testing::cluster> nodes = mvl::testing::cluster::start(1);
    stress_options options;
    std::vector<std::uint8_t> content = std::vector<std::uint8_t>(64, 0x5a);

    explicit one_node(std::uint64_t count) {
        options.uri = nodes->uri();
        options.count = count;
        options.backoff = 2;
    }
};

// Runs the worker on its own thread; a run that does not end is a failure, not a hung test.
void run_bounded(stress_worker& worker) {
    auto done = std::async(std::launch::async, [&worker] { worker.run(); });
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the worker's run did not end";
        std::_Exit(1);
    }
}

TEST(StressWorker, ReadsThatCannotBeIssuedCountAsDone) {
    one_node c(5);
    stress_worker worker(c.options, c.content);
    ASSERT_TRUE(c.nodes->entry(worker.key().alias).has_value());
    // The node leaves and the handle forgets the ring: each read fails before anything is sent.
    c.nodes->node(0).go_down();
    worker.handle().ring().clear_arcs();
    ::testing::internal::CaptureStderr();
    run_bounded(worker);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(err, "Cannot get content: "), 5u) << err;
    EXPECT_EQ(occurrences(err, "Could not remove: "), 1u) << err;
    EXPECT_EQ(worker.failed_reads(), 5u);
    EXPECT_TRUE(MVL_FAILED(worker.last_failure()));
}

TEST(StressWorker, ConnectAndWriteFailuresThrowWithTheirReasonPrinted) {
    one_node c(1);
    c.nodes->node(0).faults().conflict(fault_trigger::on_message(30));  // the blob's creation
    ::testing::internal::CaptureStderr();
    try {
        stress_worker worker(c.options, c.content);
        ADD_FAILURE() << "a refused write made a worker";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot put content");
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Cannot put content: ", 0), 0u) << err;

    c.options.uri = "mvl://127.0.0.1:1";
    ::testing::internal::CaptureStderr();
    try {
        stress_worker worker(c.options, c.content);
        ADD_FAILURE() << "an unreachable cluster made a worker";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot connect");
    }
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Cannot connect to mvl://127.0.0.1:1: ", 0), 0u) << err;
}

TEST(StressWorker, EveryReadCompletesAndNothingFailsOnAHealthyNode) {
    one_node c(40);
    c.options.backoff = 5;
    stress_worker worker(c.options, c.content);
    run_bounded(worker);
    EXPECT_EQ(worker.failed_reads(), 0u);
    EXPECT_GT(worker.duration_us(), 0);
    EXPECT_EQ(c.nodes->node(0).log().round_trips(1), 40u);
    EXPECT_FALSE(c.nodes->entry(worker.key().alias).has_value());
}

}  // namespace
}  // namespace mvl::stress
