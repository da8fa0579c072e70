// ALTER TABLE ADD COLUMN over a table of 1M rows in 100 shards on 3 stand-in nodes on loopback:
// the row-time listing, the column read and the null fill of every row inside the statement's
// transaction, then its commit. Beside it, in the same run, a raw loopback TCP stream of the same
// fill bytes ("x_raw_tcp" = one statement's time / that stream's).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bench/raw_tcp_reference.h"
#include "client/api.h"
#include "client/wire/carrier_requests.h"
#include "client/wire/shard_rows.h"
#include "runtime/names/entry_names.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/shard_store.h"

namespace {

using namespace mvl;
using clock_type = std::chrono::steady_clock;

constexpr std::size_t shard_count = 100;
constexpr std::size_t rows_per_shard = 10'000;
constexpr std::int64_t shard_ms = 3'600'000;
constexpr std::int64_t first_shard_ms = 1'609'459'200'000;  // 2021-01-01
constexpr std::int64_t row_step_ns = shard_ms * 1'000'000 / static_cast<std::int64_t>(rows_per_shard);

std::vector<std::int64_t> shard_offsets() {
    std::vector<std::int64_t> offsets(rows_per_shard);
    for (std::size_t k = 0; k < rows_per_shard; ++k) offsets[k] = static_cast<std::int64_t>(k) * row_step_ns;
    return offsets;
}

// The rows, stored at each bucket's owner as a push would leave them.
void seed_rows(testing::cluster& c) {
    const std::vector<std::int64_t> offsets = shard_offsets();
    for (std::size_t s = 0; s < shard_count; ++s) {
        const std::int64_t start = first_shard_ms + static_cast<std::int64_t>(s) * shard_ms;
        const api::entry_key bucket = kernel::bucket_entry_name("t", start);
        testing::shard_write w;
        w.message_id = 144;
        w.table = "t";
        w.bucket = bucket.alias;
        w.shard_size_ms = shard_ms;
        w.shard_start_ms = start;
        w.offsets = offsets;
        testing::shard_column a;
        a.index = 0;
        a.name = "a";
        a.kind = 1;
        a.values = std::vector<double>(rows_per_shard, 1.5);
        w.columns.push_back(std::move(a));
        c.node(c.owner_of(bucket.id)).shards().keep(std::move(w));
    }
}

// The bytes of the fill's shard messages, as the statement builds them.
std::size_t fill_bytes() {
    std::size_t total = 0;
    query::shard_rows<double> rows{
        shard_ms, 0, shard_offsets(),
        std::vector<double>(rows_per_shard, std::numeric_limits<double>::quiet_NaN())};
    for (std::size_t s = 0; s < shard_count; ++s) {
        rows.start_ms = first_shard_ms + static_cast<std::int64_t>(s) * shard_ms;
        const std::string bucket = kernel::bucket_entry_name("t", rows.start_ms).alias + '\0';
        total += client::build_shard_values_request(
                     client::shard_column_values<double>{"t\0", "c\0", bucket, s, &rows})
                     .bytes.size();
    }
    return total;
}

void BM_AlterTableAddFill(benchmark::State& state) {
    auto cluster = testing::cluster::start(3);
    mvl_handle_t h = nullptr;
    const std::string uri = cluster->uri();
    mvl_query_result_t* result = nullptr;
    if (mvl_open(&h, MVL_P_TCP) != MVL_SUCCESS || mvl_connect(h, uri.c_str()) != MVL_SUCCESS ||
        mvl_query(h, "CREATE TABLE t (a DOUBLE) SHARD_SIZE = 1h", &result) != MVL_SUCCESS) {
        state.SkipWithError("setup failed");
        mvl_close(h);
        return;
    }
    mvl_release(h, result);
    seed_rows(*cluster);
    const std::size_t bytes = fill_bytes();
    const double reference = bench::raw_stream_seconds(bytes, 1 << 20);
    double seconds = 0;
    std::size_t rounds = 0;
    for (auto _ : state) {
        // A new column each time: the earlier ones are committed and filled already.
        const std::string statement = fmt::format("ALTER TABLE t ADD c{} DOUBLE", rounds);
        const auto start = clock_type::now();
        const mvl_error_t status = mvl_query(h, statement.c_str(), &result);
        seconds += std::chrono::duration<double>(clock_type::now() - start).count();
        ++rounds;
        if (status != MVL_SUCCESS) state.SkipWithError("the statement failed");
        state.PauseTiming();
        mvl_release(h, result);
        result = nullptr;
        for (std::size_t n = 0; n < cluster->size(); ++n) cluster->node(n).log().clear();
        state.ResumeTiming();
    }
    mvl_close(h);
    state.counters["rows"] = static_cast<double>(shard_count * rows_per_shard);
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["raw_tcp_s"] = reference;
    state.counters["x_raw_tcp"] = seconds / static_cast<double>(rounds ? rounds : 1) / reference;
}

}  // namespace

BENCHMARK(BM_AlterTableAddFill)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
