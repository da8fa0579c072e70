// Per-shard select fetches against stand-in nodes: one request per bucket built from the plan,
// the entries of every node merged, and a node that answers one reply short.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "client/api/timestamps.h"
#include "client/network/loopback_node_testing.h"
#include "client/requests/grouped_requests.h"
#include "client/requests/ring_fan_out.h"
#include "client/requests/select_policies.h"
#include "client/requests/table_select_request.h"
#include "client/wire/carrier_payload.h"
#include "tests/cluster/column_rows.h"
#include "tests/requests/connected_cluster_testing.h"

namespace mvl::query {
namespace {

using network::testing::log_capture;

const std::vector<std::string> buckets = {testing::bucket_prefix_of("t") + "0",
                                          testing::bucket_prefix_of("t") + "60000",
                                          testing::bucket_prefix_of("t") + "120000"};

struct fetch_run {
    testing::connected_cluster c;
    std::mutex mutex;
    std::vector<double> values;  // every merged double, in merge order
    std::size_t merges = 0;
    select_batch_policy policy;

    explicit fetch_run(std::size_t nodes) : c(nodes) {
        for (std::size_t b = 0; b < buckets.size(); ++b) {
            testing::shard_write w;
            w.message_id = 144;
            w.table = "t";
            w.bucket = buckets[b];
            w.shard_start_ms = static_cast<std::int64_t>(b) * 60'000;
            w.offsets = {0, 1'000'000'000};
            testing::shard_column d;
            d.index = 1;
            d.values = std::vector<double>{double(b), double(b) + 0.5};
            w.columns.push_back(std::move(d));
            c.nodes->node(c.owner(buckets[b])).shards().keep(std::move(w));
        }
        policy.merge = [this](node_results& entry) -> boost::system::error_code {
            const std::lock_guard lock(mutex);
            ++merges;
            for (const auto& [key, result] : std::get<1>(entry).columns)
                for (const auto& chunk : std::get<protocol::double_chunks>(result))
                    values.insert(values.end(), chunk.values.begin(), chunk.values.end());
            return {};
        };
    }

    boost::system::error_code fetch() {
        select_request_plan plan;
        column_request_details d;
        d.type = 0;
        d.value = 1;
        column_request_key key;
        key.column.table = "t";
        key.column.column = "d";
        plan.tables["t"].emplace(key, d);
        plan.time_ranges = {{{0, 0}, {3600, 0}}};
        table_info info;
        info.name = "t";
        info.shard_size = 60'000;
        info.columns.emplace("d", column_info{0, 1, std::nullopt});
        table_select_request request;
        make_table_select_request(request, "t", info, plan, false, nullptr);
        const client::built_payload message =
            build_statement_message(statement_ids::select_fetch, table_select_payload(request));
        EXPECT_FALSE(message.error);

        client::request_state state(client::transaction_token{}, {});
        EXPECT_EQ(client::take_ring_snapshot(c.handle(), state), MVL_SUCCESS);
        state.kept_buffers.push_back(message.buffer);
        const mvl::uuid stamp = client::token_uuid(state.token);
        for (const std::string& bucket : buckets) {
            state.request_names.push_back(bucket);
            state.carrier_requests.push_back(
                client::prepare_carrier_request(message, chord::make_id(bucket.c_str(), bucket.size() + 1),
                                                state.request_names.size() - 1, &stamp, 56)
                    .request);
        }
        if (boost::system::error_code ec = client::group_entries_by_node(state)) return ec;
        return client::dispatch_batch(c.handle(), state, policy);
    }
};

TEST(SelectRequests, EveryBucketsSeriesIsMergedOnOneAndOnThreeNodes) {
    for (std::size_t nodes : {1u, 3u}) {
        fetch_run run(nodes);
        ASSERT_FALSE(run.fetch()) << nodes;
        EXPECT_EQ(run.merges, 3u) << nodes;
        EXPECT_EQ(run.policy.rows.load(), 6u) << nodes;
        std::sort(run.values.begin(), run.values.end());
        EXPECT_EQ(run.values, (std::vector<double>{0, 0.5, 1, 1.5, 2, 2.5})) << nodes;
    }
}

TEST(SelectRequests, OneReplyShortOnOneNodeIsChordErrorFourAfterTheCountLine) {
    fetch_run run(1);
    run.c.nodes->node(0).faults().reply_count(-1, testing::fault_trigger::on_message(134));
    log_capture logs;
    EXPECT_EQ(run.fetch(), chord::make_error(chord::chord_error::unexpected_reply));
    EXPECT_TRUE(logs.contains("got a reply count of 2 and expected a count of 3"));
    EXPECT_EQ(run.merges, 0u);
    EXPECT_EQ(run.policy.rows.load(), 0u);
}

TEST(SelectRequests, OneReplyShortOnSeveralNodesIsNetworkErrorFive) {
    fetch_run run(3);
    const std::size_t owner = run.c.owner(buckets[0]);
    run.c.nodes->node(owner).faults().reply_count(-1, testing::fault_trigger::on_message(134));
    log_capture logs;
    EXPECT_EQ(run.fetch(), network::make_error(network::network_error::corrupted_data));
    EXPECT_FALSE(logs.contains("got a reply count of"));
    // The faulty node's entries never reach the merge; the other nodes' may.
    for (double v : run.values) EXPECT_NE(v, 0.0);
}

TEST(SelectRequests, AnEntryOfTheOtherRoadIsKernelErrorSeven) {
    fetch_run run(1);
    run.policy.group_by = true;
    EXPECT_EQ(run.fetch(), kernel::make_error(kernel::kernel_error::internal_error));
    EXPECT_EQ(run.merges, 0u);
}

}  // namespace
}  // namespace mvl::query
