// One SELECT over 10,000 one-row tables on 3 stand-in nodes through mvl_query: the tables listed
// in FROM, found by FIND(TAG='m'), and listed with a lookup of each table's entry beside $table.
// Each beside one loopback TCP round trip of the statement text measured in the same run
// ("x_tcp_round_trip" = one statement's time / that round trip's; "round_trips_per_table" the
// same divided by the tables). "peak_rss_mb" is the process's peak resident size, the nodes'
// share included: run one benchmark per process (--benchmark_filter) to read a shape's own peak.
// "requests_N_per_table": the carrier requests of message N the nodes received, over the tables.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "bench/loopback_echo_reference.h"
#include "client/api.h"
#include "tests/cluster/bucket_rows.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/shard_store.h"
#include "tests/cluster/standin_tables.h"

namespace {

using namespace mvl;

constexpr std::size_t table_count = 10'000;
constexpr std::int64_t day_ms = 86'400'000;
const std::string day = " IN RANGE(2020-01-01, +1d)";

std::string table_name(std::size_t i) {
    return "h" + std::to_string(i);
}

// Every table tagged "m" holds v = i at i milliseconds past 2020-01-01; each tenth table has an
// entry "p.<table>" for the lookup to read.
struct many_tables {
    std::unique_ptr<testing::cluster> cluster = testing::cluster::start(3);
    mvl_handle_t h = nullptr;
    bool ready = false;

    many_tables() {
        constexpr std::int64_t start_ms = 1'577'836'800'000;  // 2020-01-01
        testing::stored_table table;
        table.shard_size_ms = day_ms;
        table.columns.push_back({"v", 2, {}});
        for (std::size_t i = 0; i < table_count; ++i) {
            const std::string name = table_name(i);
            testing::seed_table(*cluster, name, table);
            cluster->attach_tag(name, "m");
            testing::shard_write w;
            w.message_id = 144;
            w.table = name;
            w.bucket = testing::bucket_prefix_of(name) + std::to_string(start_ms);
            w.shard_size_ms = day_ms;
            w.shard_start_ms = start_ms;
            w.offsets.push_back(static_cast<std::int64_t>(i) * 1'000'000);
            testing::shard_column v;
            v.index = 0;
            v.values = std::vector<std::int64_t>{static_cast<std::int64_t>(i)};
            w.columns.push_back(std::move(v));
            const std::string bucket = w.bucket;
            cluster->node(cluster->owner_of(chord::make_id(bucket.c_str(), bucket.size() + 1)))
                .shards()
                .keep(std::move(w));
            if (i % 10 == 0) {
                testing::stored_entry entry;
                entry.type = testing::entry_types::integer;
                entry.value = static_cast<std::int64_t>(i);
                cluster->put_entry("p." + name, std::move(entry));
            }
        }
        const std::string uri = cluster->uri();
        ready = mvl_open(&h, MVL_P_TCP) == MVL_SUCCESS && mvl_connect(h, uri.c_str()) == MVL_SUCCESS &&
                mvl_option_set_timeout(h, 600'000) == MVL_SUCCESS;
    }
    ~many_tables() { mvl_close(h); }
};

std::string listed() {
    std::string text;
    for (std::size_t i = 0; i < table_count; ++i) text.append(i == 0 ? "" : ", ").append(table_name(i));
    return text;
}

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void run_statement(benchmark::State& state, const std::string& text) {
    many_tables f;
    if (!f.ready) return state.SkipWithError("the stand-in nodes are not available");
    state.counters["seeded_rss_mb"] = peak_rss_mb();
    const auto requests = [&f] {
        std::map<std::uint16_t, std::size_t> out;
        for (std::size_t n = 0; n < f.cluster->size(); ++n)
            for (const auto& [id, count] : f.cluster->node(n).log().requests_by_id()) out[id] += count;
        return out;
    };
    const auto before = requests();
    std::string failure;
    bench::run_against_tcp_round_trip(state, text, [&] {
        mvl_query_result_t* result = nullptr;
        const mvl_error_t status = mvl_query(f.h, text.c_str(), &result);
        if (status != MVL_SUCCESS)
            failure = "status " + std::to_string(status);
        else if (result == nullptr || result->row_count != table_count)
            failure = "rows " + std::to_string(result == nullptr ? 0 : result->row_count);
        mvl_release(f.h, result);
    });
    if (!failure.empty()) state.SkipWithError(failure.c_str());
    state.counters["peak_rss_mb"] = peak_rss_mb();
    // The carrier requests the nodes received per table, by message id.
    for (const auto& [id, count] : requests()) {
        const auto was = before.find(id);
        const std::size_t sent = count - (was == before.end() ? 0 : was->second);
        if (sent != 0)
            state.counters["requests_" + std::to_string(id) + "_per_table"] =
                static_cast<double>(sent) / static_cast<double>(table_count);
    }
    if (state.counters.contains("x_tcp_round_trip"))
        state.counters["round_trips_per_table"] = state.counters["x_tcp_round_trip"] / table_count;
}

void BM_listed_tables(benchmark::State& state) {
    run_statement(state, "SELECT v FROM " + listed() + day);
}

void BM_find_tables(benchmark::State& state) {
    run_statement(state, "SELECT v FROM FIND(TAG='m')" + day);
}

void BM_listed_tables_lookup(benchmark::State& state) {
    run_statement(state, "SELECT $table, lookup('p.' || $table), v FROM " + listed() + day);
}

}  // namespace

BENCHMARK(BM_listed_tables)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_find_tables)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_listed_tables_lookup)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
