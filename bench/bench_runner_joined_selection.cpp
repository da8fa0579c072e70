// The joined-selection phase with one query thread against 2 stand-in nodes that answer every
// range read 1 ms late: k double columns of 4,000 rows cost k round trips per node, one after
// the other. Measured in the same run beside the selection of one column: "x_one_column" is the
// phase's time over the one-column time (it grows with k, each column waiting for its own
// delayed reply, above a fixed part per selection), "round_trips" the range reads per node and
// selection (k).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "client/api.h"
#include "client/api/handle.h"
#include "query/execution/joined_selection.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/column_rows.h"

namespace {

using namespace mvl;
using clock_type = std::chrono::steady_clock;

// Eight buckets of 500 rows give 4,000 rows per column; at 60,000 ms a bucket they cover 0 to 480
// s.
constexpr std::int64_t bucket_count = 8;
constexpr std::size_t rows_per_bucket = 500;
constexpr std::int64_t shard_ms = 60'000;
// keep_rows stores columns 1 to this number, so a benchmark argument above it would ask for
// columns no bucket holds and the count check in run would fail.
constexpr std::int64_t max_columns = 8;

// Stores each bucket at the node that owns its name's id, so the range reads find the rows where
// the client looks for them.
void keep_rows(testing::cluster& c) {
    for (std::int64_t b = 0; b < bucket_count; ++b) {
        testing::shard_write w;
        w.message_id = 144;
        w.table = "t";
        w.bucket = testing::bucket_prefix_of("t") + std::to_string(b * shard_ms);
        w.shard_start_ms = b * shard_ms;
        // Offsets are in nanoseconds, one row per millisecond: the last of 500 rows lies at 499
        // ms, well inside its 60,000 ms bucket.
        for (std::size_t r = 0; r < rows_per_bucket; ++r)
            w.offsets.push_back(static_cast<std::int64_t>(r) * 1'000'000);
        for (std::int64_t column = 1; column <= max_columns; ++column) {
            testing::shard_column d;
            d.index = column;
            std::vector<double> values(rows_per_bucket);
            // Values differ by bucket, column and row: bucket 2, column 3, row 10 holds 6 + 0.01 =
            // 6.01.
            for (std::size_t r = 0; r < rows_per_bucket; ++r)
                values[r] = static_cast<double>(b * column) + static_cast<double>(r) * 1e-3;
            d.values = std::move(values);
            w.columns.push_back(std::move(d));
        }
        // Copied first because the next statement both hashes the name and gives w away. The id
        // covers the terminating zero too, hence size() + 1.
        const std::string bucket = w.bucket;
        c.node(c.owner_of(chord::make_id(bucket.c_str(), bucket.size() + 1))).shards().keep(std::move(w));
    }
}

// A hand-built plan for the first columns of table t, reused for many selections. view is built
// from context, so context must stay declared before it.
struct selection_plan {
    query::query_context context{nullptr};
    query::select_execution_view view{context};

    explicit selection_plan(std::int64_t columns) {
        context.where_truth = 1;
        context.time_ranges = {{{0, 0}, {bucket_count * shard_ms / 1000, 0}}};
        query::table_info info;
        info.name = "t";
        // Two bytes: the letter and its terminating zero, as with the bucket names. The column
        // keys and the table key below carry this same identity.
        info.table_identity = chord::make_id("t", 2);
        info.shard_size = shard_ms;
        // Numbering starts at 1 to match the indexes keep_rows stored, so d1 is column 1.
        for (std::int64_t c = 1; c <= columns; ++c) {
            const std::string name = "d" + std::to_string(c);
            info.columns.emplace(name, query::column_info{0, c, std::nullopt});
            query::column_request_key key;
            key.column = query::table_column_id{info.table_identity, "t", name};
            context.columns_by_table[query::table_key{info.table_identity, "t"}].emplace(
                key, query::planned_column_request{0, query::column_info{0, c, std::nullopt}});
        }
        // Moved last, since the loop above still reads the identity and fills the columns.
        query::insert_table_info(context.table_infos, std::move(info));
    }

    // One selection from a fresh environment; false when it failed or missed rows.
    bool run(api::handle& h, std::int64_t columns) {
        // Both resets are needed for the check below: without the second, a repeated one-column
        // run would count 8,000 values instead of 4,000. They also make each run fetch its columns
        // again.
        context.environment.columns.clear();
        context.environment.extracted_values = 0;
        query::selection_work work{h, view, context.environment, {}};
        // Success alone is not enough, as a short reply would look fast. Four columns must extract
        // 4 x 8 x 500 = 16,000 values.
        return query::select_for_asof_join(work) == MVL_SUCCESS &&
               context.environment.extracted_values.load() ==
                   static_cast<std::uint32_t>(columns * bucket_count) * rows_per_bucket;
    }
};

// Sums the message 115 round trips in the nodes' logs. The logs are not cleared here, so callers
// take the difference of two readings.
std::size_t range_reads(testing::cluster& c) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < c.size(); ++i) n += c.node(i).log().round_trips(115);
    return n;
}

void BM_JoinedColumnsWithDelayedNodes(benchmark::State& state) {
    const std::int64_t columns = state.range(0);
    constexpr std::size_t nodes = 2;
    auto cluster = testing::cluster::start(nodes);
    keep_rows(*cluster);
    // Set before any selection, so the one-column reference waits for the same delay as the
    // measured runs.
    for (std::size_t n = 0; n < nodes; ++n)
        cluster->node(n).faults().delay(1, testing::fault_trigger::on_message(115, -1));
    mvl_handle_t h = nullptr;
    const std::string uri = cluster->uri();
    if (mvl_open(&h, MVL_P_TCP) != MVL_SUCCESS || mvl_connect(h, uri.c_str()) != MVL_SUCCESS) {
        state.SkipWithError("connect failed");
        mvl_close(h);
        return;
    }
    api::handle& handle = *api::handle::from_c(h);
    // With a single thread the columns' waits cannot overlap, which is what lets the time grow
    // with the number of columns.
    handle.set_query_threads(1);
    selection_plan one(1);
    selection_plan many(columns);
    // Checks both plans once before any timing, which also keeps the cost of a first selection out
    // of both figures.
    if (!one.run(handle, 1) || !many.run(handle, columns)) {
        state.SkipWithError("selection failed");
        mvl_close(h);
        return;
    }
    constexpr int reference_rounds = 5;
    const auto reference_start = clock_type::now();
    for (int i = 0; i < reference_rounds; ++i) one.run(handle, 1);
    const double one_seconds =
        std::chrono::duration<double>(clock_type::now() - reference_start).count() / reference_rounds;
    // Read after the checks and the reference rounds, so that only the measured selections count.
    const std::size_t reads_before = range_reads(*cluster);
    double seconds = 0;
    std::int64_t rounds = 0;
    for (auto _ : state) {
        const auto start = clock_type::now();
        if (!many.run(handle, columns)) {
            // A failed selection adds neither time nor a round, so the averages cover complete
            // ones only.
            state.SkipWithError("selection failed");
            break;
        }
        seconds += std::chrono::duration<double>(clock_type::now() - start).count();
        ++rounds;
    }
    // Guards the divisions when the first selection already failed. For 4 columns, 10 rounds on 2
    // nodes make 80 reads, and 80 / 20 gives 4 round trips.
    if (rounds > 0) {
        state.counters["x_one_column"] = seconds / static_cast<double>(rounds) / one_seconds;
        state.counters["round_trips"] = static_cast<double>(range_reads(*cluster) - reads_before) /
                                        static_cast<double>(rounds * static_cast<std::int64_t>(nodes));
    }
    mvl_close(h);
}
// One column is the control, whose ratio should stay near 1; the largest argument equals
// max_columns.
BENCHMARK(BM_JoinedColumnsWithDelayedNodes)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
