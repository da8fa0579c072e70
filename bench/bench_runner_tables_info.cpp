// The table information fetch of 100 tables from one and from three stand-in nodes on loopback,
// beside one loopback TCP round trip of the same request bytes measured in the same run
// ("x_tcp_round_trip" = one fetch's time / that round trip's).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>

#include "bench/loopback_echo_reference.h"
#include "client/api.h"
#include "client/api/handle.h"
#include "client/api/timestamps.h"
#include "client/requests/table_requests.h"
#include "client/requests/table_schemas.h"
#include "query/runner/tables_info_fetch.h"
#include "runtime/platform/endpoint_text.h"
#include "tests/cluster/cluster.h"

namespace {

using namespace mvl;
using std::string_view_literals::operator""sv;

// Each run starts a cluster of the requested node count, connects one handle to it and creates the
// tables, keeping the payload of one information request per table. Only then does the harness get
// those bytes and the fetch body, which builds a fresh query context and checks the number of
// infos returned.
constexpr int table_count = 100;

struct ring_fixture {
    std::unique_ptr<testing::cluster> cluster;
    mvl_handle_t h = nullptr;
    client::transaction_token token;
    std::string request_bytes;

    explicit ring_fixture(std::size_t nodes) : cluster(testing::cluster::start(nodes)) {
        mvl_open(&h, MVL_P_TCP);
        const std::string uri = cluster->uri();
        mvl_connect(h, uri.c_str());
        client::acquire_timestamp(token, handle(), chord::entry_id{}, false, false);
        // The sv literal counts the written NUL, so "v\0"sv has length 2; a view made from a plain
        // C string would stop before it.
        const client::column_definition columns[] = {{"v\0"sv, 0, {}}, {"s\0"sv, 5, "sy"}, {"t\0"sv, 3, {}}};
        for (int i = 0; i < table_count; ++i) {
            const std::string name = fmt::format("table{:03}", i);
            // The key is hashed from the bare name, while the table is created under the name with
            // its NUL: 8 and 9 characters for table000.
            const std::string with_nul = name + '\0';
            client::create_table(handle(), api::entry_key(name), {with_nul, 60'000, columns}, 0);
            const auto prepared = client::make_table_info_request(api::entry_key(name), i, mvl::uuid{});
            request_bytes.append(reinterpret_cast<const char*>(prepared.request.payload.data()),
                                 prepared.request.payload.size());
        }
    }
    // The handle closes before the members are destroyed, so the cluster still exists at that
    // point.
    ~ring_fixture() { mvl_close(h); }
    api::handle& handle() { return *api::handle::from_c(h); }
};

void BM_fetch_tables_info(benchmark::State& state) {
    ring_fixture f(static_cast<std::size_t>(state.range(0)));
    bool failed = false;
    bench::run_against_tcp_round_trip(state, f.request_bytes, [&] {
        // A new context per fetch keeps table infos from one pass out of the next.
        query::query_context context(&f.handle());
        context.token = f.token.copy();
        for (int i = 0; i < table_count; ++i)
            context.tables.insert({api::entry_key(fmt::format("table{:03}", i)), 0});
        query::tables_info_fetcher fetcher(f.handle(), context);
        // The count is checked as well as the status, so a successful fetch with a table missing
        // still fails the run.
        if (query::fetch_tables_info(fetcher) != MVL_SUCCESS || context.table_infos.size() != table_count)
            failed = true;
        benchmark::DoNotOptimize(context.table_infos.data());
    });
    if (failed) state.SkipWithError("a fetch failed");
}

}  // namespace

BENCHMARK(BM_fetch_tables_info)->Arg(1)->Arg(3)->UseRealTime();

BENCHMARK_MAIN();
