// Single-entry requests through the entry road (owner lookup, one carrier request, the reply
// check and the decoder) against a stand-in node on loopback: blob reads of 64 bytes and 1 MiB,
// and integer additions. Each row's "x_raw_tcp" is its time per request over a raw loopback TCP
// round trip of the same request and reply frame sizes, measured in the same run. The stand-in
// records every frame it reads and writes, which the raw reference does not.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/raw_tcp_reference.h"
#include "client/api.h"
#include "client/api/handle.h"
#include "client/requests/single_entry_requests.h"
#include "runtime/platform/endpoint_text.h"
#include "tests/cluster/cluster.h"

namespace {

using namespace mvl;
using clock_type = std::chrono::steady_clock;

struct one_node {
    std::unique_ptr<testing::cluster> cluster = testing::cluster::start(1);
    mvl_handle_t h = nullptr;

    one_node() {
        mvl_open(&h, MVL_P_TCP);
        mvl_connect(h, ("mvl://" + sys::endpoint_text(cluster->endpoints()[0])).c_str());
    }
    ~one_node() { mvl_close(h); }
    api::handle& handle() { return *api::handle::from_c(h); }

    // The sizes of the last request and reply frames, then an empty log.
    std::pair<std::size_t, std::size_t> last_frame_sizes() {
        auto& log = cluster->node(0).log();
        const auto in = log.entries(testing::direction::in);
        const auto out = log.entries(testing::direction::out);
        log.clear();
        if (in.empty() || out.empty()) return {0, 0};
        return {in.back().bytes->size(), out.back().bytes->size()};
    }
};

template <class Request>
void measure(benchmark::State& state, one_node& node, Request&& request) {
    if (request() != MVL_SUCCESS) {
        state.SkipWithError("the stand-in node did not answer");
        return;
    }
    const auto [request_size, reply_size] = node.last_frame_sizes();
    const auto start = clock_type::now();
    for (auto _ : state) {
        if (request() != MVL_SUCCESS) {
            state.SkipWithError("request failed");
            break;
        }
        node.cluster->node(0).log().clear();
    }
    const double per_request = std::chrono::duration<double>(clock_type::now() - start).count() /
                               static_cast<double>(state.iterations());
    const int rounds =
        static_cast<int>(std::max<std::size_t>(20, (8u << 20) / std::max(request_size, reply_size)));
    const double raw = mvl::bench::raw_round_trip_seconds(request_size, reply_size, std::min(rounds, 2'000));
    state.counters["requests"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x_raw_tcp"] = per_request / raw;
    state.counters["reply_bytes"] = static_cast<double>(reply_size);
}

void BM_blob_get(benchmark::State& state) {
    one_node node;
    const api::entry_key key("bench.blob");
    const std::vector<std::uint8_t> content(static_cast<std::size_t>(state.range(0)), 0x5A);
    testing::stored_entry e;
    e.content = content;
    node.cluster->node(0).store().put(key.alias, e);
    std::vector<std::uint8_t> read;
    measure(state, node, [&] { return client::blob_get(node.handle(), key, read); });
}

void BM_integer_add(benchmark::State& state) {
    one_node node;
    const api::entry_key key("bench.integer");
    client::integer_put(node.handle(), key, 0, {});
    std::int64_t after = 0;
    measure(state, node, [&] { return client::integer_add(node.handle(), key, 1, &after); });
}

}  // namespace

BENCHMARK(BM_blob_get)->Arg(64)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_integer_add)->UseRealTime();

BENCHMARK_MAIN();
