// Test support: rows of hour-long shards stored on the stand-in nodes that own them, and one
// GROUP BY fetch (134) of a table's column requests merged into the table's group-by state.
// Without gtest, so that the benchmarks use it too.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "client/api/handle.h"
#include "client/api/timestamps.h"
#include "client/requests/grouped_requests.h"
#include "client/requests/ring_fan_out.h"
#include "client/requests/select_policies.h"
#include "client/requests/table_select_request.h"
#include "client/wire/carrier_payload.h"
#include "query/execution/select_reply_merges.h"
#include "runtime/names/entry_id.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/column_rows.h"

namespace mvl::query::grouped_fetch_testing {

inline constexpr std::int64_t hour_ms = 3'600'000;
inline constexpr std::int64_t ns_per_s = 1'000'000'000;
// Column "v" (doubles) at index 1, "g" (int64) at index 2, "h" (int64) at index 3.
inline constexpr std::uint64_t v_index = 1, g_index = 2, h_index = 3;

// The row times of a column, whatever its storage.
inline std::vector<mvl::timespec> times_of(const timestamped_column& c) {
    return std::visit([](const auto& r) { return r.times; }, c.storage());
}

// A request of `kind` on table.column.
inline column_request_key request_key(const std::string& table, std::uint8_t kind,
                                      const std::string& column = "v") {
    column_request_key key;
    key.kind = kind;
    key.column.table = table;
    key.column.column = column;
    return key;
}

inline std::string bucket_of(const std::string& table, std::int64_t start_ms) {
    return mvl::testing::bucket_prefix_of(table) + std::to_string(start_ms);
}

struct grouped_fetch {
    mvl::testing::cluster& nodes;
    api::handle& handle;
    std::vector<std::string> buckets;

    std::size_t owner(const std::string& bucket) const {
        return nodes.owner_of(chord::make_id(bucket.c_str(), bucket.size() + 1));
    }

    // Rows at the given offsets (nanoseconds into the shard starting at start_ms) of one column.
    void store(const std::string& table, std::int64_t start_ms, std::vector<std::int64_t> offsets_ns,
               std::uint64_t index, mvl::testing::shard_values values) {
        mvl::testing::shard_write w;
        w.message_id = 144;
        w.table = table;
        w.bucket = bucket_of(table, start_ms);
        w.shard_start_ms = start_ms;
        w.offsets = std::move(offsets_ns);
        mvl::testing::shard_column column;
        column.index = static_cast<std::int64_t>(index);
        column.values = std::move(values);
        w.columns.push_back(std::move(column));
        if (std::find(buckets.begin(), buckets.end(), w.bucket) == buckets.end()) buckets.push_back(w.bucket);
        nodes.node(owner(w.bucket)).shards().keep(std::move(w));
    }

    // The same at whole seconds since the epoch (not into the shard).
    void store_at_seconds(const std::string& table, std::int64_t start_ms,
                          const std::vector<std::int64_t>& seconds, std::uint64_t index,
                          mvl::testing::shard_values values) {
        std::vector<std::int64_t> offsets;
        for (std::int64_t s : seconds) offsets.push_back(s * ns_per_s - start_ms * 1'000'000);
        store(table, start_ms, std::move(offsets), index, std::move(values));
    }

    // An hour after `from_ms` whose shard another node owns than the one at `from_ms` (on one
    // node, the next hour).
    std::int64_t hour_on_other_node(const std::string& table, std::int64_t from_ms) const {
        for (std::int64_t h = 1; h < 64; ++h)
            if (owner(bucket_of(table, from_ms + h * hour_ms)) != owner(bucket_of(table, from_ms)))
                return from_ms + h * hour_ms;
        return from_ms + hour_ms;
    }

    // Sends the table's requests with the GROUP BY (a bucket, and the column the nodes group by
    // when given) to every stored bucket of the table, merging the answers into `reply`.
    boost::system::error_code fetch(const std::string& table, const column_request_map& requests,
                                    const time::duration& bucket, std::optional<std::uint64_t> by_column,
                                    const std::vector<time::interval>& time_ranges, group_by_state& reply) {
        select_request_plan plan;
        plan.tables[table] = requests;
        plan.time_ranges = time_ranges;
        plan.group_by_duration = bucket;
        table_info info;
        info.name = table;
        info.shard_size = hour_ms;
        info.columns.emplace("v", column_info{0, static_cast<std::int64_t>(v_index), std::nullopt});
        info.columns.emplace("g", column_info{2, static_cast<std::int64_t>(g_index), std::nullopt});
        info.columns.emplace("h", column_info{2, static_cast<std::int64_t>(h_index), std::nullopt});
        if (by_column) {
            // The column the nodes group by, as the builder lays it into the request's group map.
            for (const auto& [name, column] : info.columns)
                if (static_cast<std::uint64_t>(column.index) == *by_column)
                    plan.group_by_columns[table][*by_column] = name;
        }
        // The executor's group-by ranges are the statement's time ranges.
        plan.group_by_ranges[table] = time_ranges;
        table_select_request request;
        make_table_select_request(request, table, info, plan, true, nullptr);
        const client::built_payload message =
            build_statement_message(statement_ids::select_fetch, table_select_payload(request));
        if (message.error) return message.error;

        select_batch_policy policy;
        use_group_by_merges(policy, reply);
        client::request_state state(client::transaction_token{}, {});
        if (client::take_ring_snapshot(handle, state) != MVL_SUCCESS)
            return kernel::make_error(kernel::kernel_error::internal_error);
        state.kept_buffers.push_back(message.buffer);
        const mvl::uuid stamp = client::token_uuid(state.token);
        const std::string prefix = mvl::testing::bucket_prefix_of(table);
        for (const std::string& b : buckets) {
            if (b.rfind(prefix, 0) != 0) continue;
            state.request_names.push_back(b);
            state.carrier_requests.push_back(
                client::prepare_carrier_request(message, chord::make_id(b.c_str(), b.size() + 1),
                                                state.request_names.size() - 1, &stamp, 56)
                    .request);
        }
        if (boost::system::error_code ec = client::group_entries_by_node(state)) return ec;
        return client::dispatch_batch(handle, state, policy);
    }
};

}  // namespace mvl::query::grouped_fetch_testing
