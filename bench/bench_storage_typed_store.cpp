// Reading 1M int64 values of a fixture table (16 shards of 65,536 rows) through the typed entry
// store, beside a raw RocksDB iteration over the same column keys in the same run. Every line
// carries "vs_raw_iteration": its time over the raw iteration's time.
#include <benchmark/benchmark.h>
#include <rocksdb/db.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "bench/best_of.h"
#include "persistence/engine_ref.h"
#include "persistence/key_value.h"
#include "persistence/store_settings_testing.h"
#include "tests/storage_fixtures/fixture_writer.h"
#include "tests/support/temp_directory.h"

namespace {

using namespace mvl::persistence;

constexpr std::size_t shard_count = 16;
constexpr std::size_t rows_per_shard = 65536;
constexpr std::size_t value_count = shard_count * rows_per_shard;

struct fixture_table {
    mvl::testing::temp_directory directory;
    // Members are initialised in declaration order: the settings need the directory's path and the
    // engine needs the settings. Destruction runs backwards, so the table drops its engine before
    // the directory object goes.
    mvl::config::node_configuration settings = small_store_settings(directory.path());
    std::shared_ptr<key_value> engine = std::make_shared<key_value>(settings);
    std::vector<mvl::kernel::column_key> columns;
    std::string column_prefix;

    // Stores one column key per shard for the typed reads. A true result from start() or
    // read_directory() means failure and ends the process, so no ratio comes from a partly built
    // table.
    fixture_table() {
        if (engine->start()) std::abort();
        std::vector<std::int64_t> offsets(rows_per_shard), values(rows_per_shard);
        for (std::size_t i = 0; i < rows_per_shard; ++i) offsets[i] = static_cast<std::int64_t>(i) * 1000;
        for (std::size_t shard = 0; shard < shard_count; ++shard) {
            for (std::size_t i = 0; i < rows_per_shard; ++i) values[i] = static_cast<std::int64_t>(shard * i);
            const fixtures::shard_column_fixture column[] = {
                {"0", mvl::kernel::directory_type::int64_column,
                 fixtures::int64_column_record(3600000, 3600000 * shard, offsets, values)}};
            const auto written = fixtures::write_table_shard(engine->store(), "bench",
                                                             static_cast<std::int64_t>(shard), column);
            mvl::kernel::entry_directory dir;
            if (engine_ref(engine).read_directory(written.alias, written.xmin, dir)) std::abort();
            // The explicit length 2 keeps the trailing zero byte in the name; built from the bare
            // literal, the string would stop at "0" and be a different key.
            columns.push_back(dir.find(std::string("0\0", 2)));
        }
        // Has to follow the table name "bench" and the column "0" used above; if no key matched
        // it, raw_pass() would return 0 bytes and the reference would time an empty loop.
        column_prefix = "..ts.bench.col.0.bkt.";
        auto& store = engine->store();
        // Flushing moves the rows from memtables into table files, and compacting the blob family
        // over its whole key range (both bounds null) merges them, so that both benchmarks read
        // from files.
        for (auto* family : store.handles()) store.db()->Flush({}, family);
        store.db()->CompactRange({}, store.family(column_family::blob), nullptr, nullptr);
    }
};

fixture_table& table() {
    static fixture_table t;
    return t;
}

// One raw pass: every column record's bytes, by iteration in key order.
std::size_t raw_pass() {
    auto& store = table().engine->store();
    rocksdb::ReadOptions read;
    read.total_order_seek = true;
    std::unique_ptr<rocksdb::Iterator> it(store.db()->NewIterator(read, store.family(column_family::blob)));
    std::size_t bytes = 0;
    const std::string& prefix = table().column_prefix;
    // Keys come in sorted order, so those sharing the prefix are contiguous and the first key
    // without it ends the pass.
    for (it->Seek(prefix); it->Valid() && it->key().starts_with(prefix); it->Next()) {
        const rocksdb::Slice value = it->value();
        bytes += value.size();
        benchmark::DoNotOptimize(value.data()[value.size() - 1]);
    }
    return bytes;
}

double raw_seconds() {
    // The ten passes run on the first call; later calls return the stored figure, so both
    // benchmarks divide by the same reference.
    static const double seconds =
        mvl::bench::best_seconds_of(10, [] { benchmark::DoNotOptimize(raw_pass()); });
    return seconds;
}

void finish(benchmark::State& state, std::chrono::steady_clock::time_point start) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * value_count));
    // Ten iterations in 0.05 s are 5 ms each; over a raw pass of 2.5 ms the counter reads 2.
    state.counters["vs_raw_iteration"] = seconds / static_cast<double>(state.iterations()) / raw_seconds();
}

void typed_store_int64_column(benchmark::State& state) {
    const engine_ref ref(table().engine);
    raw_seconds();
    mvl::kernel::int64_column column;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (const auto& key : table().columns) {
            if (ref.read_int64_column(key.data_key, key.stamp, column)) state.SkipWithError("read failed");
            for (std::int64_t v : column.values) sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    finish(state, start);
}

void raw_rocksdb_iteration(benchmark::State& state) {
    // Called for its side effects: it builds the fixture and takes the reference before the clock
    // starts. Without it, the first timed pass would include writing the whole table.
    raw_seconds();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(raw_pass());
    finish(state, start);
}

BENCHMARK(typed_store_int64_column)->Unit(benchmark::kMillisecond);
BENCHMARK(raw_rocksdb_iteration)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
