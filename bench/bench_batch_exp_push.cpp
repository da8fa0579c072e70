// mvl_exp_batch_push through the selvane shared library (loaded at run time, so its handle and
// everything inside it are selvane's own), 200,000 rows x 5 columns (double, int64, timestamp,
// 16-byte strings, 64-byte blobs) to 3 discarding stand-in nodes: rows in and out of timestamp
// order, schemas supplied and fetched. Each case prints "x_ts_batch_push", its time over that of
// ts_batch_push of the same rows (in order) with the same schema, measured in the same run on a
// handle of the statically linked client, both pushed in every round.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "bench/batch_push_rows.h"
#include "client/api/handle.h"
#include "client/api/timestamps.h"
#include "client/batch/batch_push.h"
#include "tests/cluster/cluster.h"

namespace {

using namespace mvl;
using clock_type = std::chrono::steady_clock;

constexpr std::size_t push_rows = 200'000;

using bench::pushed_rows;

const pushed_rows& rows_of(bool in_order) {
    static const pushed_rows sorted(push_rows, true);
    static const pushed_rows shuffled(push_rows, false);
    return in_order ? sorted : shuffled;
}

// The C interface of the shared library, looked up by name.
struct selvane_library {
    void* library = nullptr;
    decltype(&mvl_open) open = nullptr;
    decltype(&mvl_connect) connect = nullptr;
    decltype(&mvl_close) close = nullptr;
    decltype(&mvl_exp_batch_push) push = nullptr;

    selvane_library() {
        library = dlopen(SELVANE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return;
        open = reinterpret_cast<decltype(open)>(dlsym(library, "mvl_open"));
        connect = reinterpret_cast<decltype(connect)>(dlsym(library, "mvl_connect"));
        close = reinterpret_cast<decltype(close)>(dlsym(library, "mvl_close"));
        push = reinterpret_cast<decltype(push)>(dlsym(library, "mvl_exp_batch_push"));
    }
    bool loaded() const { return open && connect && close && push; }
};

const selvane_library& selvane() {
    static const selvane_library s;
    return s;
}

std::unique_ptr<testing::cluster> discarding_cluster() {
    auto cluster = testing::cluster::start(3);
    testing::stored_table stored;
    stored.shard_size_ms = 10'000;
    stored.columns = {{"d", 0, ""}, {"i", 2, ""}, {"m", 3, ""}, {"s", 4, ""}, {"b", 1, ""}};
    for (std::size_t n = 0; n < cluster->size(); ++n) {
        cluster->node(n).shards().discard(true);
        cluster->node(n).tables().put("bench", stored);  // whichever node owns it answers
    }
    return cluster;
}

// One ts_batch_push of the in-order rows through the static client: its seconds, or a negative
// value when it failed.
double reference_seconds(api::handle& h) {
    client::transaction_token token;
    if (client::acquire_timestamp(token, h, chord::entry_id{}, false, true) != MVL_SUCCESS) return -1;
    const auto start = clock_type::now();
    if (client::ts_batch_push(h, token, client::batch_push_mode::fast, rows_of(true).push()) != MVL_SUCCESS)
        return -1;
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Each round pushes through both, so that the load of the machine weighs on both alike.
void BM_ExpBatchPush(benchmark::State& state, bool in_order, bool supplied) {
    const selvane_library& lib = selvane();
    if (!lib.loaded()) {
        state.SkipWithError("cannot load " SELVANE_LIBRARY);
        return;
    }
    auto cluster = discarding_cluster();
    api::handle reference_handle;
    mvl_handle_t h = nullptr;
    if (mvl_connect(reference_handle.to_c(), cluster->uri().c_str()) != MVL_SUCCESS ||
        lib.open(&h, MVL_P_TCP) != MVL_SUCCESS || lib.connect(h, cluster->uri().c_str()) != MVL_SUCCESS) {
        state.SkipWithError("connect failed");
        if (h != nullptr) lib.close(h);
        return;
    }
    const pushed_rows& d = rows_of(in_order);
    const mvl_exp_batch_push_table_schema* schema = &d.schema;
    // A first push of each warms the connections up.
    (void)reference_seconds(reference_handle);
    (void)lib.push(h, MVL_EXP_BATCH_PUSH_FAST, &d.table, supplied ? &schema : nullptr, 1);
    double reference = 0;
    double seconds = 0;
    for (auto _ : state) {
        const double r = reference_seconds(reference_handle);
        const auto start = clock_type::now();
        const mvl_error_t status =
            lib.push(h, MVL_EXP_BATCH_PUSH_FAST, &d.table, supplied ? &schema : nullptr, 1);
        seconds += std::chrono::duration<double>(clock_type::now() - start).count();
        reference += r;
        if (status != MVL_SUCCESS || r < 0) state.SkipWithError("push failed");
        state.PauseTiming();
        for (std::size_t n = 0; n < cluster->size(); ++n) cluster->node(n).log().clear();
        state.ResumeTiming();
    }
    lib.close(h);
    state.counters["ts_batch_push_s"] = reference / static_cast<double>(state.iterations());
    state.counters["x_ts_batch_push"] = reference > 0 ? seconds / reference : 0;
}
BENCHMARK_CAPTURE(BM_ExpBatchPush, in_order_supplied, true, true)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExpBatchPush, in_order_fetched, true, false)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExpBatchPush, out_of_order_supplied, false, true)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExpBatchPush, out_of_order_fetched, false, false)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
