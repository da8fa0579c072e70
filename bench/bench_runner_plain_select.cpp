// A plain SELECT of one double column over 1M rows (200 buckets of 5,000 rows) from 3 stand-in
// nodes through the request phase into the statement's result column, beside a raw loopback TCP
// stream of the same reply bytes measured in the same run: "x_raw_tcp" is the phase's time over
// the raw stream's. Each node computes its answer once (the warm-up round) and gives the same
// bytes afterwards, so the figure is the client's road and merge, not the stand-in's scan.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/cpu_meter.h"
#include "bench/raw_tcp_reference.h"
#include "client/api.h"
#include "client/api/handle.h"
#include "query/execution/select_requests.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/column_rows.h"

namespace {

using namespace mvl;
using clock_type = std::chrono::steady_clock;

// 200 x 5,000 gives the million rows, and 200 buckets of 60 s cover 0 to 12,000 s.
constexpr std::int64_t bucket_count = 200;
constexpr std::size_t rows_per_bucket = 5'000;
constexpr std::int64_t shard_ms = 60'000;

// Fills column index 1 of table t, the index the plan below asks for; every bucket goes to the
// node owning its id.
void keep_rows(testing::cluster& c) {
    for (std::int64_t b = 0; b < bucket_count; ++b) {
        testing::shard_write w;
        w.message_id = 144;
        w.table = "t";
        w.bucket = testing::bucket_prefix_of("t") + std::to_string(b * shard_ms);
        w.shard_start_ms = b * shard_ms;
        testing::shard_column d;
        d.index = 1;
        std::vector<double> values(rows_per_bucket);
        for (std::size_t r = 0; r < rows_per_bucket; ++r) {
            // One row per millisecond, in nanoseconds: the last offset is 4,999 ms, so no row
            // leaves its 60,000 ms bucket.
            w.offsets.push_back(static_cast<std::int64_t>(r) * 1'000'000);
            // Bucket 3, row 20 holds 3 + 0.002 = 3.002.
            values[r] = static_cast<double>(b) + static_cast<double>(r) * 1e-4;
        }
        d.values = std::move(values);
        w.columns.push_back(std::move(d));
        // The name must outlive the move of w in the next statement, where it is hashed together
        // with its terminating zero.
        const std::string bucket = w.bucket;
        c.node(c.owner_of(chord::make_id(bucket.c_str(), bucket.size() + 1))).shards().keep(std::move(w));
    }
}

// The node's first answer kept and given again to every later fetch.
struct kept_answer {
    // Guards the check and the filling of bytes. The vector is const once stored, so answers can
    // share it after the lock is released.
    std::mutex mutex;
    // Null until the node has answered once without error, then unchanged for the rest of the
    // benchmark.
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

void BM_PlainSelectFromThreeNodes(benchmark::State& state) {
    constexpr std::size_t nodes = 3;
    auto cluster = testing::cluster::start(nodes);
    keep_rows(*cluster);
    std::vector<std::shared_ptr<kept_answer>> kept;
    for (std::size_t n = 0; n < nodes; ++n) {
        // Shared between this list, which later sums the sizes, and the node's handler, which
        // holds its own reference and so does not depend on the list's lifetime.
        auto answer = kept.emplace_back(std::make_shared<kept_answer>());
        auto& handlers = cluster->node(n).handlers();
        // Fetched before set puts the wrapper in its place; the wrapper needs it to compute the
        // first answer.
        const auto next = handlers.find(134);
        // The kept bytes are returned whatever the later request asks, so every run must send the
        // same plan. A changed range or column would get the old answer.
        handlers.set(134, [answer, next](testing::carrier_call& call) {
            // Held while the first answer is computed, so a second fetch arriving meanwhile waits
            // and reuses the result instead of scanning again.
            const std::lock_guard lock(answer->mutex);
            if (!answer->bytes) {
                testing::carrier_answer first = next(call);
                // An error is passed on and not kept, so the next fetch tries the real handler
                // again.
                if (first.error) return first;
                answer->bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(first.content));
            }
            testing::carrier_answer a;
            // The first answer takes this path too, so each successful reply shares one buffer and
            // no round copies it here.
            a.shared_content = answer->bytes;
            return a;
        });
    }
    mvl_handle_t h = nullptr;
    const std::string uri = cluster->uri();
    if (mvl_open(&h, MVL_P_TCP) != MVL_SUCCESS || mvl_connect(h, uri.c_str()) != MVL_SUCCESS) {
        state.SkipWithError("connect failed");
        mvl_close(h);
        return;
    }
    api::handle& handle = *api::handle::from_c(h);

    query::select_plan plan;
    // 200 x 60,000 / 1000 = 12,000 seconds, the end of the last bucket.
    plan.request.time_ranges = {{{0, 0}, {bucket_count * shard_ms / 1000, 0}}};
    query::column_request_key key;
    key.column.table = "t";
    key.column.column = "d";
    query::column_request_details details;
    details.type = 0;
    // The column's index as stored by keep_rows; the column_info below must name the same one.
    details.value = 1;
    plan.request.tables["t"].emplace(key, details);
    plan.from.push_back({chord::make_id("t", 2), "t"});
    query::table_info info;
    info.name = "t";
    info.table_identity = plan.from.back().table_identity;
    info.shard_size = shard_ms;
    info.columns.emplace("d", query::column_info{0, 1, std::nullopt});
    query::insert_table_info(plan.tables, std::move(info));

    // Sends the plan into the given environment and succeeds only if the column arrived with all
    // 1,000,000 rows. Each call needs a new environment, so that the rows counted are its own.
    const auto run = [&](query::statement_environment& environment) {
        query::select_send_context context{handle, plan, environment, {}};
        const mvl_error_t status = query::send_select_requests(context);
        const auto it = environment.columns.find(key);
        return status == MVL_SUCCESS && it != environment.columns.end() &&
               it->second->size() == static_cast<std::size_t>(bucket_count) * rows_per_bucket;
    };
    {
        // This round makes the nodes compute and keep their answers, so it must come before
        // reply_bytes is summed. Its own scope frees the million rows before anything is measured.
        query::statement_environment warm_up;
        if (!run(warm_up)) {
            state.SkipWithError("select failed");
            mvl_close(h);
            return;
        }
    }
    std::size_t reply_bytes = 0;
    // A node that was never asked has no bytes and adds nothing.
    for (const auto& answer : kept) reply_bytes += answer->bytes ? answer->bytes->size() : 0;
    const double reference = bench::raw_stream_seconds(reply_bytes, 1 << 20);
    const double fresh_receive = bench::fresh_receive_cpu_seconds(reply_bytes, 1 << 20);
    bench::cpu_meter cpu(*cluster);
    double seconds = 0;
    std::size_t rounds = 0;
    for (auto _ : state) {
        // Freed while the timing is paused: the environment holds atomics, so it is not reassigned.
        auto environment = std::make_unique<query::statement_environment>();
        // The CPU meter starts before the clock and stops after it, so its own work is not in the
        // seconds.
        cpu.start();
        const auto start = clock_type::now();
        const bool done = run(*environment);
        seconds += std::chrono::duration<double>(clock_type::now() - start).count();
        cpu.stop();
        ++rounds;
        if (!done) state.SkipWithError("select failed");
        // Freeing a million rows and clearing the logs stay outside the library's timing; the
        // seconds above have already been taken.
        state.PauseTiming();
        environment.reset();
        for (std::size_t n = 0; n < nodes; ++n) cluster->node(n).log().clear();
        state.ResumeTiming();
    }
    // Closed while the cluster still runs, since the nodes are only destroyed when the function
    // returns.
    mvl_close(h);
    state.counters["rows"] = static_cast<double>(bucket_count) * rows_per_bucket;
    state.counters["MB"] = static_cast<double>(reply_bytes) / 1e6;
    state.counters["raw_tcp_s"] = reference;
    // Mean time of a round over the raw stream's: rounds of 30 ms against a stream of 10 ms would
    // give 3. With no rounds the divisor is 1.
    state.counters["x_raw_tcp"] = seconds / static_cast<double>(rounds ? rounds : 1) / reference;
    cpu.report(state, static_cast<double>(reply_bytes) / 1e6, rounds, fresh_receive);
}
BENCHMARK(BM_PlainSelectFromThreeNodes)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
