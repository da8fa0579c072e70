// Pool resets and security changes while many threads run requests on one handle: the resets
// never touch a queue another thread uses, and once a security change returns no request runs on
// a client made before it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "client/requests/grouped_requests.h"
#include "tests/road/road_testing.h"

namespace pool_generation_cluster_test {

using namespace mvl;
using mvl::road_testing::add_step_request;
using mvl::road_testing::connected_ring;
using namespace std::chrono_literals;

struct accepting_policy {
    boost::system::error_code decode_replies(const client::node_group&,
                                             std::span<const chord::chord_carrier_reply> r) {
        for (const auto& one : r)
            if (one.result.error.failed()) return one.result.error;
        return {};
    }
};

mvl_error_t one_batch(connected_ring& ring, const std::vector<std::string>& aliases) {
    client::request_state state(ring.token.copy(), {});
    for (const auto& a : aliases) add_step_request(state, a);
    accepting_policy policy;
    return client::run_batch(ring.handle(), state, policy);
}

std::vector<std::string> one_alias_per_node(connected_ring& ring) {
    std::vector<std::string> aliases;
    for (std::size_t n = 0; n < ring.cluster->size(); ++n) aliases.push_back(ring.alias_on(n));
    return aliases;
}

TEST(PoolGeneration, HundredResetsBesideEightThreadsOfGroupedRequests) {
    connected_ring ring(3);
    const auto aliases = one_alias_per_node(ring);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::atomic<int> batches{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t)
        workers.emplace_back([&] {
            while (!stop.load()) {
                if (one_batch(ring, aliases) != MVL_SUCCESS) ++failures;
                ++batches;
            }
        });
    for (int i = 0; i < 100; ++i) {
        ring.handle().reset_connection_state();
        std::this_thread::sleep_for(2ms);
    }
    stop = true;
    for (auto& w : workers) w.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(batches.load(), 0);
}

// After mvl_option_set_encryption(1) without keys no client may carry a request in clear: every
// request that starts once the call has returned fails with "login failed" (a new client refuses
// to connect unsealed), and of those already running at most one per thread still ends well.
TEST(PoolGeneration, EncryptionSwitchedOnReachesClientsInFlight) {
    struct row {
        const char* name;
        std::size_t nodes;  // one: the blocking road and the "sync" pool; three: the "async" pool
    };
    for (const row& r : {row{"sync pool", 1}, row{"async pool", 3}}) {
        SCOPED_TRACE(r.name);
        constexpr int threads = 16;
        connected_ring ring(r.nodes);
        const auto aliases = one_alias_per_node(ring);
        std::atomic<bool> stop{false};
        std::atomic<bool> switched{false};
        std::atomic<int> late_successes{0};
        std::atomic<int> late_other{0};
        std::atomic<int> late_refused{0};
        std::atomic<int> overlapping_successes{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                while (!stop.load()) {
                    const bool late = switched.load();
                    const mvl_error_t s = one_batch(ring, aliases);
                    if (!late) {
                        if (s == MVL_SUCCESS && switched.load()) ++overlapping_successes;
                        continue;
                    }
                    if (s == MVL_SUCCESS)
                        ++late_successes;
                    else if (s == MVL_E_LOGIN_FAILED)
                        ++late_refused;
                    else
                        ++late_other;
                }
            });
        std::this_thread::sleep_for(100ms);
        ASSERT_EQ(mvl_option_set_encryption(ring.opened.h, MVL_CRYPT_AES_GCM_256), MVL_SUCCESS);
        switched = true;
        std::this_thread::sleep_for(300ms);
        stop = true;
        for (auto& w : workers) w.join();
        EXPECT_EQ(late_successes.load(), 0);
        EXPECT_EQ(late_other.load(), 0);
        EXPECT_GT(late_refused.load(), 0);
        EXPECT_LE(overlapping_successes.load(), threads);
    }
}

}  // namespace pool_generation_cluster_test
