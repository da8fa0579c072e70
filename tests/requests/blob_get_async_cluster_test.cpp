// The asynchronous blob read against stand-in nodes: every issued read completes exactly once on
// the handle's loop, whatever the node does, so a caller that counts completions never waits
// forever.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/requests/blob_get_async.h"
#include "client/wire/packed_content.h"
#include "tests/requests/connected_cluster_testing.h"

namespace blob_get_async_cluster_test {

using mvl::client::blob_get_reply;
using mvl::testing::fault_trigger;
using namespace std::chrono_literals;

// The tests issue blob reads that do not block against in-process nodes and compare what the
// completions recorded with what was issued. A completions object hands out a request whose
// handler stores each reply under a mutex; the test thread issues reads, calls settle with the
// number accepted, then looks at copies of the records. The return value of blob_get_async says
// only whether a read was accepted, and the outcome arrives later in reply.status. The handler
// points back at the completions object, so that object must stay alive until the accepted reads
// have completed.
constexpr std::uint16_t blob_get_message = 1;

// What the completions saw, in the order they ran.
class completions {
public:
    mvl::client::blob_get_request request() {
        // The shared pointer keeps the handler alive, but the handler holds a bare this, so it
        // does not keep the completions object alive.
        return {std::make_shared<const mvl::client::blob_get_handler>([this](blob_get_reply& reply) {
            const std::lock_guard lock(mutex_);
            statuses_.push_back(reply.status);
            // Copied before reply.buffer is reset below, so the recorded text does not depend on
            // that buffer. Failed replies are appended too, which keeps statuses_ and contents_ at
            // the same length and index.
            contents_.emplace_back(reply.content.begin(), reply.content.end());
            threads_.insert(std::this_thread::get_id());
            reply.buffer.reset();
            changed_.notify_all();
        })};
    }
    // Waits for n completions, then a little longer to catch any completion beyond them.
    bool settle(std::size_t n) {
        std::unique_lock lock(mutex_);
        // The predicate is tested before waiting, so completions that ran before this call count
        // as well. False means that n was not reached within 30 seconds.
        if (!changed_.wait_for(lock, 30s, [&] { return statuses_.size() >= n; })) return false;
        // The handler needs this mutex: holding it through the sleep would block a surplus
        // completion instead of letting it be recorded. The caller still has to compare the final
        // count with n.
        lock.unlock();
        std::this_thread::sleep_for(100ms);
        return true;
    }
    std::vector<mvl_error_t> statuses() {
        const std::lock_guard lock(mutex_);
        // A copy made under the lock can be iterated while further completions run. Each getter
        // locks on its own, so two calls may see different moments.
        return statuses_;
    }
    std::vector<std::string> contents() {
        const std::lock_guard lock(mutex_);
        return contents_;
    }
    std::set<std::thread::id> threads() {
        const std::lock_guard lock(mutex_);
        return threads_;
    }
    std::size_t failures() {
        std::size_t n = 0;
        // Locking is left to statuses(); taking mutex_ here as well would deadlock, since
        // std::mutex is not recursive.
        for (mvl_error_t s : statuses()) n += MVL_FAILED(s) ? 1 : 0;
        return n;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<mvl_error_t> statuses_;
    std::vector<std::string> contents_;
    // A set, so its size is the number of distinct threads that ran the handler.
    std::set<std::thread::id> threads_;
};

TEST(BlobGetAsync, EveryIssuedReadCompletesOnceOnTheLoopWithTheContent) {
    // A compressible content stored packed comes back unpacked; a short one as it is.
    const std::string long_content(3000, 'q');
    mvl::client::packed_content packed(
        {reinterpret_cast<const std::uint8_t*>(long_content.data()), long_content.size()}, 1);
    packed.pack();
    // If packing did not shrink the text, the long read would say nothing about unpacking.
    ASSERT_LT(packed.output().size(), long_content.size());
    for (const std::size_t nodes : {1u, 3u}) {
        mvl::testing::connected_cluster c(nodes);
        c.seed_blob("short", "abc");
        c.seed_blob("long", std::string(packed.output().begin(), packed.output().end()));
        completions seen;
        const mvl::client::blob_get_request request = seen.request();
        const mvl::api::entry_key short_key("short"), long_key("long");
        // Even i reads the short entry and odd i the long one, so 30 reads give 15 of each.
        for (int i = 0; i < 30; ++i)
            ASSERT_EQ(mvl::client::blob_get_async(c.handle(), i % 2 == 0 ? short_key : long_key, request),
                      MVL_SUCCESS);
        ASSERT_TRUE(seen.settle(30)) << nodes << " nodes";
        EXPECT_EQ(seen.statuses(), std::vector<mvl_error_t>(30, MVL_SUCCESS));
        const std::vector<std::string> received = seen.contents();
        // Completion order is not part of the contract tested here, so the contents are counted
        // rather than compared in sequence.
        const std::multiset<std::string> contents(received.begin(), received.end());
        EXPECT_EQ(contents.count("abc"), 15u);
        EXPECT_EQ(contents.count(long_content), 15u);
        EXPECT_EQ(seen.threads().size(), 1u);
        // The one thread that ran the handlers is not the issuing thread.
        EXPECT_EQ(seen.threads().count(std::this_thread::get_id()), 0u);
        // Summed over the nodes, so the test need not know which node holds which key. Exactly 30
        // also rules out repeated exchanges.
        std::size_t sent = 0;
        for (std::size_t i = 0; i < nodes; ++i) sent += c.nodes->node(i).log().round_trips(blob_get_message);
        EXPECT_EQ(sent, 30u);
    }
}

TEST(BlobGetAsync, NodeFailuresAndMissingEntriesCompleteWithTheirStatus) {
    mvl::testing::connected_cluster c(3);
    c.seed_blob("b", "content");
    // The fault is set on the node that owns the key, with a count of 3: of the ten reads three
    // must fail and seven succeed.
    c.nodes->node(c.owner("b")).faults().conflict(fault_trigger::on_message(blob_get_message, 3));
    completions seen;
    const mvl::client::blob_get_request request = seen.request();
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(mvl::client::blob_get_async(c.handle(), mvl::api::entry_key("b"), request), MVL_SUCCESS);
    ASSERT_TRUE(seen.settle(10));
    EXPECT_EQ(seen.statuses().size(), 10u);
    EXPECT_EQ(seen.failures(), 3u);
    for (mvl_error_t s : seen.statuses())
        if (MVL_FAILED(s)) {
            EXPECT_EQ(s, MVL_E_CONFLICT) << std::hex << s;
        }

    completions missing;
    // A missing entry is no reason to refuse the read: the call succeeds and the status comes with
    // the completion, along with one empty content.
    ASSERT_EQ(mvl::client::blob_get_async(c.handle(), mvl::api::entry_key("nothing"), missing.request()),
              MVL_SUCCESS);
    ASSERT_TRUE(missing.settle(1));
    EXPECT_EQ(missing.statuses(), std::vector<mvl_error_t>{MVL_E_ALIAS_NOT_FOUND});
    EXPECT_EQ(missing.contents(), std::vector<std::string>{""});

    // A request without a handler is refused before anything is sent.
    EXPECT_EQ(mvl::client::blob_get_async(c.handle(), mvl::api::entry_key("b"), {}), MVL_E_INVALID_ARGUMENT);
}

TEST(BlobGetAsync, ANodeGoingDownMidwayStillCompletesEveryIssuedRead) {
    for (const std::size_t nodes : {1u, 3u}) {
        mvl::testing::connected_cluster c(nodes);
        c.seed_blob("b", "content");
        completions seen;
        const mvl::client::blob_get_request request = seen.request();
        // Reads refused at issue get no completion, so only accepted ones are counted and waited
        // for.
        std::size_t issued = 0;
        for (int i = 0; i < 40; ++i) {
            if (i == 20) c.nodes->node(c.owner("b")).go_down();
            if (MVL_SUCCEEDED(mvl::client::blob_get_async(c.handle(), mvl::api::entry_key("b"), request)))
                ++issued;
        }
        // The reads for i = 0 to 19 are issued before the node goes down, so at least those 20
        // must be accepted.
        ASSERT_GE(issued, 20u);
        ASSERT_TRUE(seen.settle(issued)) << nodes << " nodes: " << seen.statuses().size() << " of " << issued;
        EXPECT_EQ(seen.statuses().size(), issued) << nodes << " nodes";
        EXPECT_GE(seen.failures(), 1u) << nodes << " nodes";
        for (mvl_error_t s : seen.statuses())
            if (MVL_FAILED(s)) {
                EXPECT_EQ(MVL_ORIGIN(s), MVL_ORIGIN_CONNECTION) << std::hex << s;
            }
    }
}

TEST(BlobGetAsync, ASilentNodeIsGivenUpAfterTheTimeout) {
    mvl::testing::connected_cluster c(1);
    c.seed_blob("b", "content");
    ASSERT_EQ(c.handle().set_timeout(1000), MVL_SUCCESS);
    c.nodes->node(0).faults().silence(fault_trigger::on_message(blob_get_message, -1));
    completions seen;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(mvl::client::blob_get_async(c.handle(), mvl::api::entry_key("b"), seen.request()), MVL_SUCCESS);
    ASSERT_TRUE(seen.settle(1));
    // The lower bound sits a little under the timeout of 1000 to leave room for timer slack; it
    // shows that the read waited rather than failing at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
    ASSERT_EQ(seen.statuses().size(), 1u);
    EXPECT_EQ(seen.statuses().front(), MVL_E_TIMEOUT) << std::hex << seen.statuses().front();
}

}  // namespace blob_get_async_cluster_test
