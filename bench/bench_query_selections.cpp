// Cost of combining the row selections of two columns over 1M rows, as a multi-table SELECT
// combines its column restrictions: word by word when both columns hold the same rows (beside a
// memcpy of the same words, "x_memcpy"), and by time stamp when they do not (beside a linear
// merge of the two sorted offset arrays, "x_linear_merge"), each reference measured in the same
// run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "query/planner/selection_combination.h"

namespace {

using namespace mvl::query;

constexpr std::uint32_t rows = 1'000'000;

bucket_selection make_bucket(std::int64_t step, std::uint64_t seed) {
    bucket_selection b;
    b.row_count = rows;
    b.row_offsets.resize(rows);
    for (std::uint32_t i = 0; i < rows; ++i) b.row_offsets[i] = static_cast<std::int64_t>(i) * step;
    std::mt19937_64 random(seed);
    b.selection_words.resize(words_for_rows(rows));
    for (auto& w : b.selection_words) w = random() | random();  // about three rows in four
    return b;
}

template <class F>
double seconds_of(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_CombineWordByWord(benchmark::State& state) {
    selection_list left = {make_bucket(1000, 1)};
    const selection_list right = {make_bucket(1000, 2)};
    std::vector<std::uint64_t> copy(left.front().selection_words.size());
    double combine = 0, reference = 0;
    for (auto _ : state) {
        combine += seconds_of([&] { and_selections(left, right); });
        benchmark::DoNotOptimize(left.front().selection_words.data());
        reference += seconds_of([&] {
            std::memcpy(copy.data(), right.front().selection_words.data(),
                        copy.size() * sizeof(std::uint64_t));
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        });
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["combine_us"] = combine * 1e6 / n;
    state.counters["memcpy_us"] = reference * 1e6 / n;
    state.counters["x_memcpy"] = combine / (reference > 0 ? reference : 1e-12);
}
BENCHMARK(BM_CombineWordByWord)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_CombineByTimeStamp(benchmark::State& state) {
    // Rows every 2 us on the left and every 3 us on the right: one in three times meet.
    selection_list left = {make_bucket(2000, 3)};
    const selection_list right = {make_bucket(3000, 4)};
    std::vector<std::int64_t> merged(2 * static_cast<std::size_t>(rows));
    double combine = 0, reference = 0;
    for (auto _ : state) {
        combine += seconds_of([&] { and_selections(left, right); });
        benchmark::DoNotOptimize(left.front().selection_words.data());
        reference += seconds_of([&] {
            std::merge(left.front().row_offsets.begin(), left.front().row_offsets.end(),
                       right.front().row_offsets.begin(), right.front().row_offsets.end(), merged.begin());
            benchmark::DoNotOptimize(merged.data());
            benchmark::ClobberMemory();
        });
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["combine_ms"] = combine * 1e3 / n;
    state.counters["merge_ms"] = reference * 1e3 / n;
    state.counters["x_linear_merge"] = combine / (reference > 0 ? reference : 1e-12);
}
BENCHMARK(BM_CombineByTimeStamp)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
