// Grouped requests per second on one handle from 1, 4 and 16 threads (three stand-in nodes on
// loopback, one entry per node, so every request is three asynchronous exchanges and three
// futures), beside the synchronous round-trip rate of the same handle measured in the same run:
// "x_sync_round_trip" is grouped requests per second over blocking round trips per second.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <mutex>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/api/timestamps.h"
#include "client/requests/grouped_requests.h"
#include "client/wire/carrier_requests.h"
#include "client/wire/name_bytes.h"
#include "runtime/platform/endpoint_text.h"
#include "tests/cluster/cluster.h"

namespace {

using namespace mvl;
using clock_type = std::chrono::steady_clock;

struct ring_fixture {
    std::unique_ptr<testing::cluster> cluster = testing::cluster::start(3);
    mvl_handle_t h = nullptr;
    client::transaction_token token;
    std::vector<std::string> aliases;
    double sync_round_trips_per_second = 0;

    ring_fixture() {
        mvl_open(&h, MVL_P_TCP);
        const std::string uri = cluster->uri();
        mvl_connect(h, uri.c_str());
        client::acquire_timestamp(token, handle(), cluster->node(0).info().id, false, true);
        for (std::size_t n = 0; n < 3; ++n)
            for (int i = 0;; ++i) {
                std::string alias = fmt::format("bench{}", i);
                if (cluster->owner_of(chord::make_id(alias.c_str(), alias.size() + 1)) != n) continue;
                if (std::find(aliases.begin(), aliases.end(), alias) != aliases.end()) continue;
                aliases.push_back(alias);
                break;
            }
        sync_round_trips_per_second = measure_sync();
    }
    ~ring_fixture() { mvl_close(h); }
    api::handle& handle() { return *api::handle::from_c(h); }

    // One message-8 request per alias; every node answers it with success.
    void fill(client::request_state& state) const {
        for (const auto& alias : aliases) {
            const std::string_view name = client::with_nul(alias);
            auto prepared = client::prepare_carrier_request(
                client::build_blob_and_byte_request(
                    client::message_ids::blob_and_byte, client::payload_writes_entry,
                    {reinterpret_cast<const std::uint8_t*>(name.data()), name.size()}, 1),
                chord::make_id(alias.c_str(), alias.size() + 1), state.carrier_requests.size(), nullptr, 0);
            state.kept_buffers.push_back(prepared.payload_buffer);
            state.request_names.push_back(alias);
            state.carrier_requests.push_back(prepared.request);
        }
    }

    double measure_sync() {
        constexpr int rounds = 2'000;
        client::request_state state(token.copy(), {});
        fill(state);
        const protocol::message request(std::vector{state.carrier_requests.front()});
        const chord::node_info node =
            cluster->node(cluster->owner_of(state.carrier_requests.front().id)).info();
        protocol::message reply;
        handle().acquire_client(node, request, reply);
        const auto start = clock_type::now();
        for (int i = 0; i < rounds; ++i) handle().acquire_client(node, request, reply);
        return rounds / std::chrono::duration<double>(clock_type::now() - start).count();
    }
};

// Closed before main returns: mvl_close from a static destructor would run after the thread's
// call context (a thread_local) is gone.
std::unique_ptr<ring_fixture> shared;

ring_fixture& fixture() {
    if (!shared) shared = std::make_unique<ring_fixture>();
    return *shared;
}

void BM_grouped_requests_one_handle(benchmark::State& state) {
    ring_fixture& f = fixture();
    client::only_check_error_batch_policy policy;
    for (auto _ : state) {
        client::request_state request(f.token.copy(), {});
        f.fill(request);
        if (client::run_batch(f.handle(), request, policy) != MVL_SUCCESS) {
            state.SkipWithError("a grouped request failed");
            break;
        }
    }
    state.counters["requests"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Per thread: Google Benchmark sums the counters of the threads, so the ratio adds up.
    state.counters["x_sync_round_trip"] = benchmark::Counter(
        static_cast<double>(state.iterations()) / f.sync_round_trips_per_second, benchmark::Counter::kIsRate);
    state.counters["sync_round_trips"] = f.sync_round_trips_per_second / state.threads();
}

}  // namespace

BENCHMARK(BM_grouped_requests_one_handle)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    shared.reset();
    benchmark::Shutdown();
    return 0;
}
