// kelvash's scan of the generated node database (92 shards in four tables, about 100 MiB,
// written by mvl_storage_generator), beside a raw RocksDB iteration over the same keys in the
// same run: every entry record of the meta family and every record of the blob family, each
// value touched. Every line carries "vs_raw_iteration": its time over the raw iteration's time.
#include <benchmark/benchmark.h>
#include <rocksdb/db.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/best_of.h"
#include "persistence/column_families.h"
#include "persistence/key_value.h"
#include "persistence/storage_service.h"
#include "persistence/store_settings_testing.h"
#include "tests/support/temp_directory.h"
#include "tools/storage/database_scan.h"
#include "tools/storage/storage_settings.h"

namespace {

using namespace mvl;

// A generator process writes the database into a temporary directory, and one storage service
// opens it for both benchmarks, which share it through database(). Each benchmark times its own
// passes, and finish() divides the time per pass by a cached raw reference. Member order matters:
// storage is declared after directory, so it is destroyed first, while the directory object still
// exists.
struct generated_database {
    mvl::testing::temp_directory directory;
    dbtool::options record;
    config::node_configuration settings;
    std::unique_ptr<persistence::storage_service> storage;
    dbtool::db::accessor db;

    generated_database() {
        const std::string root = (directory.path() / "node").string();
        // The single quotes keep paths with spaces whole in the shell; only standard output is
        // discarded, so the generator's error messages stay visible.
        const std::string command = std::string("'") + STORAGE_GENERATOR + "' write '" + root + "' '" +
                                    (directory.path() / "manifest.txt").string() + "' >/dev/null";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "the generator failed: %s\n", command.c_str());
            std::abort();
        }
        record.database = root;
        settings = dbtool::make_storage_settings(record);
        storage = std::make_unique<persistence::storage_service>(settings);
        // A true result from start() means failure, and without an open store there is nothing to
        // measure.
        if (storage->start()) std::abort();
        db.engine = storage->engine();
        db.store = &std::get<0>(db.engine.value())->store();
    }
};

generated_database& database() {
    // Built on the first call and kept until the process exits, so later benchmarks skip
    // generation.
    static generated_database d;
    return d;
}

std::size_t raw_family(persistence::column_family family) {
    persistence::rocksdb_store& store = *database().db.store;
    rocksdb::ReadOptions read;
    // Asks for full key order even where a prefix extractor is configured; otherwise the walk
    // might not cover the whole family.
    read.total_order_seek = true;
    // Blocks read here are not added to the block cache, so the raw passes do not warm it for the
    // scan.
    read.fill_cache = false;
    std::unique_ptr<rocksdb::Iterator> it(store.db()->NewIterator(read, store.family(family)));
    std::size_t bytes = 0;
    for (it->SeekToFirst(); it->Valid(); it->Next()) {
        const rocksdb::Slice value = it->value();
        bytes += value.size();
        // Reads the last byte of the value; an empty one is skipped because size() - 1 would wrap
        // around.
        if (!value.empty()) benchmark::DoNotOptimize(value.data()[value.size() - 1]);
    }
    return bytes;
}

std::size_t raw_pass() {
    return raw_family(persistence::column_family::meta) + raw_family(persistence::column_family::blob);
}

double raw_seconds() {
    // The static runs the five passes once, and every later call returns the same figure, so both
    // benchmarks share one reference.
    static const double seconds =
        mvl::bench::best_seconds_of(5, [] { benchmark::DoNotOptimize(raw_pass()); });
    return seconds;
}

void finish(benchmark::State& state, std::chrono::steady_clock::time_point start) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // For example, 10 iterations in 2 s against a raw pass of 0.1 s give 0.2 / 0.1 = 2.
    state.counters["vs_raw_iteration"] = seconds / static_cast<double>(state.iterations()) / raw_seconds();
}

void storage_scan(benchmark::State& state) {
    // Called for its side effects: it opens the database and measures the reference before the
    // clock starts, keeping both out of the first iteration.
    raw_seconds();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        dbtool::detail::scanner<dbtool::scanner> walk(database().record, dbtool::scanner{});
        // A true result means the scan found a problem, which marks the run as failed.
        if (walk.scan_database(database().db))
            state.SkipWithError("the generated database does not scan clean");
    }
    finish(state, start);
}

void raw_rocksdb_iteration(benchmark::State& state) {
    raw_seconds();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(raw_pass());
    finish(state, start);
}

BENCHMARK(storage_scan)->Unit(benchmark::kMillisecond);
BENCHMARK(raw_rocksdb_iteration)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
