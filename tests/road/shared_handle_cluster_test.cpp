// Many threads sharing one handle on the asynchronous road: every request gets its own answers,
// the nodes see every batch, and (in the thread-sanitizer build) nothing races.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "client/requests/entry_operation.h"
#include "client/requests/grouped_requests.h"
#include "tests/road/road_testing.h"

namespace shared_handle_cluster_test {

using namespace mvl;
using mvl::road_testing::add_step_request;
using mvl::road_testing::connected_ring;

struct counting_policy {
    std::atomic<std::size_t> replies{0};
    boost::system::error_code decode_replies(const client::node_group& g,
                                             std::span<const chord::chord_carrier_reply> r) {
        replies += r.size();
        for (std::size_t i = 0; i < r.size(); ++i)
            if (r[i].client_id != g.carrier_requests[i].client_id)
                return chord::make_error(chord::chord_error::logic_error);
        return {};
    }
};

TEST(SharedHandle, SixteenThreadsRunGroupedRequestsAndTransactionStepsOnOneHandle) {
    constexpr int threads = 16;
    constexpr int rounds = 20;
    connected_ring ring(3);
    // One node drops a pooled connection once, so a replay runs among the others (the grouped
    // requests only read, so the one that meets the drop may go again).
    ring.cluster->node(1).faults().close_on_frame(3, mvl::testing::fault_trigger::on_alternative(9, 1));
    std::vector<std::string> aliases;
    for (std::size_t n = 0; n < 3; ++n)
        for (const char* stem : {"e0_", "e1_"}) aliases.push_back(ring.alias_on(n, stem));
    std::atomic<int> failures{0};
    std::atomic<int> step_failures{0};
    std::atomic<std::size_t> replies{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round) {
                if ((round + t) % 5 == 0) {
                    std::vector<client::touched_entry> entries;
                    for (const auto& a : aliases)
                        entries.emplace_back(chord::make_id(a.c_str(), a.size() + 1), a);
                    if (client::send_entry_operation(ring.handle(), ring.token, entries, 1) != MVL_SUCCESS)
                        ++step_failures;
                    continue;
                }
                client::request_state state(ring.token.copy(), {});
                for (const auto& a : aliases) add_step_request(state, a, 1, client::payload_reads_entry);
                counting_policy policy;
                if (client::run_batch(ring.handle(), state, policy) != MVL_SUCCESS) ++failures;
                replies += policy.replies.load();
            }
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(failures.load(), 0);
    // A transaction step writes: the one the drop may meet fails instead of going again.
    EXPECT_LE(step_failures.load(), 1);
    std::size_t grouped = 0;
    for (int t = 0; t < threads; ++t)
        for (int round = 0; round < rounds; ++round) grouped += (round + t) % 5 == 0 ? 0 : 1;
    EXPECT_EQ(replies.load(), grouped * aliases.size());
}

}  // namespace shared_handle_cluster_test
