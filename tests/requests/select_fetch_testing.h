// The select fetch of the cluster tests: three buckets of table "t" (one minute apart, column
// "d" at index 1 holding the doubles b and b + 0.5 at 0 s and 1 s of bucket b; column "g" at
// index 2 holding the int64 values 10 and b at the same times), stored on the nodes that own
// them, and one fetch of the column's requests sent through a policy.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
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

namespace mvl::query::select_fetch_testing {

inline const std::vector<std::string> buckets = {mvl::testing::bucket_prefix_of("t") + "0",
                                                 mvl::testing::bucket_prefix_of("t") + "60000",
                                                 mvl::testing::bucket_prefix_of("t") + "120000"};

struct fetch_run {
    mvl::testing::connected_cluster c;
    std::mutex mutex;
    std::vector<double> values;  // every merged double, in merge order
    std::size_t merges = 0;
    select_batch_policy policy;

    explicit fetch_run(std::size_t nodes) : c(nodes) {
        for (std::size_t b = 0; b < buckets.size(); ++b) {
            mvl::testing::shard_write w;
            w.message_id = 144;
            w.table = "t";
            w.bucket = buckets[b];
            w.shard_start_ms = static_cast<std::int64_t>(b) * 60'000;
            w.offsets = {0, 1'000'000'000};
            mvl::testing::shard_column d;
            d.index = 1;
            d.name = "d";
            d.values = std::vector<double>{double(b), double(b) + 0.5};
            w.columns.push_back(std::move(d));
            mvl::testing::shard_column g;
            g.index = 2;
            g.name = "g";
            g.values = std::vector<std::int64_t>{10, static_cast<std::int64_t>(b)};
            w.columns.push_back(std::move(g));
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

    // The column requests of the fetch (codes on column "d"), and its GROUP BY: a duration or
    // columns of "t" (index, name; "g" is {2, "g"}).
    std::vector<std::uint8_t> kinds = {column_request_key::default_kind};
    bool group_by = false;
    mvl::time::duration group_by_duration;
    group_by_column_set group_by_columns;
    std::optional<std::vector<std::uint8_t>> condition;  // the condition's bytes, as 124 writes them

    boost::system::error_code fetch() {
        select_request_plan plan;
        column_request_details d;
        d.type = 0;
        d.value = 1;
        for (std::uint8_t kind : kinds) {
            column_request_key key;
            key.kind = kind;
            key.column.table = "t";
            key.column.column = "d";
            plan.tables["t"].emplace(key, d);
        }
        plan.time_ranges = {{{0, 0}, {3600, 0}}};
        plan.group_by_duration = group_by_duration;
        if (!group_by_columns.empty()) plan.group_by_columns["t"] = group_by_columns;
        table_info info;
        info.name = "t";
        info.shard_size = 60'000;
        info.columns.emplace("d", column_info{0, 1, std::nullopt});
        info.columns.emplace("g", column_info{2, 2, std::nullopt});
        table_select_request request;
        make_table_select_request(request, "t", info, plan, group_by, nullptr, condition);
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

}  // namespace mvl::query::select_fetch_testing
