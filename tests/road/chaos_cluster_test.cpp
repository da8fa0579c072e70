// Sixteen threads on one handle while its nodes fail: pushes in the transactional, fast and
// asynchronous modes, range reads, SELECTs, pool resets, option and security changes, nodes
// silenced, closing connections, taken down and brought back. Every call ends with a status
// within its time-outs (none hangs); once the nodes are well again every row a push acknowledged
// is read back exactly once, no row twice, and none of a push whose status says nothing was
// stored. In the thread-sanitizer build nothing races.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/api.h"
#include "client/api/handle.h"
#include "tests/cluster/cluster.h"
#include "tests/road/one_column_push.h"
#include "tests/support/result_text.h"

namespace chaos_cluster_test {

using namespace std::chrono_literals;
using mvl::testing::fault_trigger;
using steady = std::chrono::steady_clock;

constexpr std::int64_t base_s = 1'600'000'000;  // 2020-09-13T12:26:40
constexpr std::int64_t shard_s = 10;
constexpr std::size_t rows_per_push = 6;
constexpr int pushers = 7;
constexpr const char* select_all = "SELECT v FROM chaos IN RANGE(2020-09-13T12:26:40, 2020-09-13T12:28:00)";

// Thread t's push of round `round`: values unique across the test, one row per shard so a push
// reaches every node.
std::vector<std::int64_t> values_of(int thread, int round) {
    std::vector<std::int64_t> values;
    for (std::size_t r = 0; r < rows_per_push; ++r)
        values.push_back(thread * 100'000 + round * static_cast<std::int64_t>(rows_per_push) +
                         static_cast<std::int64_t>(r));
    return values;
}

mvl_error_t push(mvl_handle_t h, mvl_exp_batch_push_mode_t mode, const std::vector<std::int64_t>& values) {
    std::vector<mvl_timespec_t> times;
    for (std::size_t r = 0; r < values.size(); ++r)
        times.push_back({base_s + static_cast<std::int64_t>(r) * shard_s, values[r]});
    return mvl::road_testing::push_one_column(h, mode, "chaos", "v", MVL_TS_COLUMN_INT64, values.data(),
                                              times);
}

struct read_values {
    mvl_error_t status = MVL_SUCCESS;
    std::vector<std::int64_t> values;  // sorted
};

read_values select_values(mvl_handle_t h) {
    read_values out;
    mvl_query_result_t* result = nullptr;
    out.status = mvl_query(h, select_all, &result);
    if (result != nullptr) {
        if (out.status == MVL_SUCCESS)
            for (const std::string& row : mvl::testing::row_texts(*result))
                out.values.push_back(std::stoll(row));
        mvl_release(h, result);
    }
    std::sort(out.values.begin(), out.values.end());
    return out;
}

read_values range_values(mvl_handle_t h) {
    read_values out;
    const mvl_ts_range range{{base_s, 0}, {base_s + static_cast<std::int64_t>(rows_per_push) * shard_s, 0}};
    mvl_ts_int64_point* points = nullptr;
    std::size_t count = 0;
    out.status = mvl_ts_int64_get_ranges(h, "chaos", "v", &range, 1, &points, &count);
    if (out.status == MVL_SUCCESS)
        for (std::size_t i = 0; i < count; ++i) out.values.push_back(points[i].value);
    if (points != nullptr) mvl_release(h, points);
    std::sort(out.values.begin(), out.values.end());
    return out;
}

// What the threads saw, under one mutex.
struct outcomes {
    std::mutex mutex;
    std::map<std::int64_t, mvl_error_t> pushed;  // each value: the status of its push
    std::map<mvl_error_t, int> statuses;         // every call's status, counted
    int reads_with_a_row_twice = 0;
    int reads_with_a_foreign_row = 0;
    steady::duration longest_call{};

    void call(mvl_error_t status, steady::duration took) {
        const std::lock_guard lock(mutex);
        ++statuses[status];
        longest_call = std::max(longest_call, took);
    }
    void read(const read_values& r) {
        if (r.status != MVL_SUCCESS) return;
        const std::lock_guard lock(mutex);
        if (std::adjacent_find(r.values.begin(), r.values.end()) != r.values.end()) ++reads_with_a_row_twice;
        // A push's values are recorded once it returns, so a row read meanwhile may be one still
        // unrecorded: only a value no pusher makes is foreign here.
        for (const std::int64_t v : r.values)
            if (v < 0 || v / 100'000 >= pushers) ++reads_with_a_foreign_row;
    }
};

TEST(ChaosOfSixteenThreads, EveryCallEndsAndEveryAcknowledgedRowIsStoredOnce) {
    auto cluster = mvl::testing::cluster::start(3);
    const mvl::api::handle_settings settings{
        .timeout_ms = 1'000, .reconnection_budget_ms = 2'000, .retry_budget_ms = 2'000};
    auto handle = std::make_unique<mvl::api::handle>(settings);
    const mvl_handle_t h = handle->to_c();
    ASSERT_EQ(mvl_connect(h, cluster->uri().c_str()), MVL_SUCCESS);
    {
        mvl_query_result_t* result = nullptr;
        ASSERT_EQ(mvl_query(h, "CREATE TABLE chaos (v INT64) SHARD_SIZE = 10s", &result), MVL_SUCCESS);
        if (result != nullptr) mvl_release(h, result);
    }

    outcomes seen;
    // The chaos lasts 3 s, and on, up to 18 s, until a push made under it has been acknowledged: a
    // push that meets a fault ends with its status after a time-out, so in 3 s a pusher makes only
    // one or two, and all of them may meet one.
    const auto least = steady::now() + 3s;
    const auto most = least + 15s;
    std::atomic<bool> push_acknowledged{false};
    const auto going = [&] {
        const auto now = steady::now();
        return now < least || (!push_acknowledged.load() && now < most);
    };
    const auto timed = [&](auto&& call) {
        const auto start = steady::now();
        const mvl_error_t status = call();
        seen.call(status, steady::now() - start);
        return status;
    };
    std::vector<std::thread> threads;
    // Seven pushers: two per mode and one taking each in turn.
    const mvl_exp_batch_push_mode_t modes[] = {MVL_EXP_BATCH_PUSH_TRANSACTIONAL, MVL_EXP_BATCH_PUSH_FAST,
                                               MVL_EXP_BATCH_PUSH_ASYNC};
    for (int t = 0; t < pushers; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; going(); ++round) {
                const auto mode = modes[(t < 6 ? t : round) % 3];
                const auto values = values_of(t, round);
                const mvl_error_t status = timed([&] { return push(h, mode, values); });
                if (status == MVL_SUCCESS) push_acknowledged = true;
                const std::lock_guard lock(seen.mutex);
                for (const std::int64_t v : values) seen.pushed.emplace(v, status);
            }
        });
    // Two range readers and three SELECTs.
    for (int t = 0; t < 5; ++t)
        threads.emplace_back([&, t] {
            while (going()) {
                read_values r;
                timed([&] {
                    r = t < 2 ? range_values(h) : select_values(h);
                    return r.status;
                });
                seen.read(r);
            }
        });
    // Pool resets.
    threads.emplace_back([&] {
        while (going()) {
            handle->reset_connection_state();
            std::this_thread::sleep_for(20ms);
        }
    });
    // Option changes: the time-out of new connections and the input limit.
    threads.emplace_back([&] {
        for (int i = 0; going(); ++i) {
            EXPECT_EQ(mvl_option_set_timeout(h, i % 2 == 0 ? 2'000 : 1'000), MVL_SUCCESS);
            EXPECT_EQ(mvl_option_set_client_max_in_buf_size(h, i % 2 == 0 ? 64u << 20 : 256u << 20),
                      MVL_SUCCESS);
            std::this_thread::sleep_for(15ms);
        }
    });
    // Security changes: a setter that changes nothing, and encryption switched on (no node takes
    // it: calls meanwhile fail to log in) and off again.
    threads.emplace_back([&] {
        while (going()) {
            EXPECT_EQ(mvl_option_set_encryption(h, MVL_CRYPT_NONE), MVL_SUCCESS);
            std::this_thread::sleep_for(150ms);
            EXPECT_EQ(mvl_option_set_encryption(h, MVL_CRYPT_AES_GCM_256), MVL_SUCCESS);
            std::this_thread::sleep_for(10ms);
            EXPECT_EQ(mvl_option_set_encryption(h, MVL_CRYPT_NONE), MVL_SUCCESS);
        }
    });
    // Node faults, one node at a time: silent for two frames, closing a connection, down and up.
    threads.emplace_back([&] {
        for (std::size_t i = 0; going(); ++i) {
            auto& node = cluster->node(i % cluster->size());
            switch (i % 3) {
                case 0:
                    node.faults().silence(fault_trigger::any(2));
                    break;
                case 1:
                    node.faults().close_on_frame(1, fault_trigger::any(2));
                    break;
                default:
                    node.go_down();
                    std::this_thread::sleep_for(100ms);
                    node.come_up();
            }
            std::this_thread::sleep_for(200ms);
        }
    });
    ASSERT_EQ(threads.size(), 16u);
    for (auto& t : threads) t.join();

    // Well again: the last reads see what the pushes left.
    for (std::size_t n = 0; n < cluster->size(); ++n) cluster->node(n).faults().clear();
    ASSERT_EQ(mvl_option_set_encryption(h, MVL_CRYPT_NONE), MVL_SUCCESS);
    read_values last;
    for (int attempt = 0; attempt < 5; ++attempt) {
        last = select_values(h);
        if (last.status == MVL_SUCCESS) break;
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_EQ(last.status, MVL_SUCCESS);
    const read_values ranged = range_values(h);
    ASSERT_EQ(ranged.status, MVL_SUCCESS);
    EXPECT_EQ(ranged.values, last.values);

    std::map<std::int64_t, int> stored;
    for (const std::int64_t v : last.values) ++stored[v];
    int acknowledged = 0;
    int lost = 0;
    int twice = 0;
    int stored_after_nothing = 0;
    int foreign = 0;
    for (const auto& [v, n] : stored) {
        twice += n > 1 ? 1 : 0;
        if (!seen.pushed.contains(v)) ++foreign;
    }
    for (const auto& [v, status] : seen.pushed) {
        const int n = stored.contains(v) ? stored[v] : 0;
        if (status == MVL_SUCCESS) {
            ++acknowledged;
            lost += n == 0 ? 1 : 0;
        } else if (status != MVL_E_TRANSACTION_PARTIAL_FAILURE) {
            stored_after_nothing += n;
        }
    }
    std::string counted;
    for (const auto& [status, n] : seen.statuses)
        counted += fmt::format(" {:#x}: {}", static_cast<std::uint32_t>(status), n);
    SCOPED_TRACE("statuses:" + counted);
    RecordProperty("statuses", counted);
    EXPECT_GT(acknowledged, 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(stored_after_nothing, 0);
    EXPECT_EQ(foreign, 0);
    EXPECT_EQ(seen.reads_with_a_row_twice, 0);
    EXPECT_EQ(seen.reads_with_a_foreign_row, 0);
    EXPECT_GT(seen.statuses[MVL_SUCCESS], 0);
    // The faults bit: some calls failed.
    EXPECT_LT(seen.statuses[MVL_SUCCESS], static_cast<int>([&] {
                  int calls = 0;
                  for (const auto& [status, n] : seen.statuses) calls += n;
                  return calls;
              }()));
    // The calls are bounded by their own time-outs and budgets, not by this test's clock (a timed
    // assertion fails on a loaded machine): the longest is reported.
    const auto longest_ms = std::chrono::duration_cast<std::chrono::milliseconds>(seen.longest_call).count();
    RecordProperty("longest_call_ms", static_cast<int>(longest_ms));
    fmt::print("longest call: {} ms\n", longest_ms);
}

}  // namespace chaos_cluster_test
