// Cost of combining the row selections of two columns over 1M rows, as a multi-table SELECT
// combines its column restrictions: word by word when both columns hold the same rows (beside a
// memcpy of the same words, "x_memcpy"), and by time stamp when they do not (beside a linear
// merge of the two sorted offset arrays, "x_linear_merge"), each reference measured in the same
// run. Word by word, the columns' selections come from one fetch and share its offsets' stamp, so
// the path is picked without reading the offsets; "Unshared" is the same combine of two records
// with equal offsets but no common stamp, whose comparison of the two offset arrays (8 bytes per
// row, against 1/8 byte per row of selection words) picks that path.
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

// Times `combine` and `reference` alternately and reports both per iteration, in `scale` units
// per second, with their ratio under `ratio_name`.
template <class Combine, class Reference>
void measure(benchmark::State& state, Combine&& combine, Reference&& reference, double scale,
             const char* combine_name, const char* reference_name, const char* ratio_name) {
    double combined = 0, referenced = 0;
    for (auto _ : state) {
        combined += seconds_of(combine);
        referenced += seconds_of([&] {
            reference();
            benchmark::ClobberMemory();
        });
    }
    const double n = static_cast<double>(state.iterations());
    state.counters[combine_name] = combined * scale / n;
    state.counters[reference_name] = referenced * scale / n;
    state.counters[ratio_name] = combined / (referenced > 0 ? referenced : 1e-12);
}

void combine_word_by_word(benchmark::State& state, bool shared) {
    bucket_selection fetched = make_bucket(1000, 1);
    bucket_selection other = make_bucket(1000, 2);
    if (shared) {
        fetched.stamp_offsets();
        other.offsets_identity = fetched.offsets_identity;  // the same offsets, from one fetch
    }
    selection_list left = {std::move(fetched)};
    const selection_list right = {std::move(other)};
    std::vector<std::uint64_t> copy(left.front().selection_words.size());
    measure(
        state,
        [&] {
            and_selections(left, right);
            benchmark::DoNotOptimize(left.front().selection_words.data());
        },
        [&] {
            std::memcpy(copy.data(), right.front().selection_words.data(),
                        copy.size() * sizeof(std::uint64_t));
            benchmark::DoNotOptimize(copy.data());
        },
        1e6, "combine_us", "memcpy_us", "x_memcpy");
}

void BM_CombineWordByWord(benchmark::State& state) {
    combine_word_by_word(state, true);
}
BENCHMARK(BM_CombineWordByWord)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_CombineWordByWordUnshared(benchmark::State& state) {
    combine_word_by_word(state, false);
}
BENCHMARK(BM_CombineWordByWordUnshared)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_CombineByTimeStamp(benchmark::State& state) {
    // Rows every 2 us on the left and every 3 us on the right: one in three times meet.
    selection_list left = {make_bucket(2000, 3)};
    const selection_list right = {make_bucket(3000, 4)};
    std::vector<std::int64_t> merged(2 * static_cast<std::size_t>(rows));
    const auto& l = left.front().row_offsets;
    const auto& r = right.front().row_offsets;
    measure(
        state,
        [&] {
            and_selections(left, right);
            benchmark::DoNotOptimize(left.front().selection_words.data());
        },
        [&] {
            std::merge(l.begin(), l.end(), r.begin(), r.end(), merged.begin());
            benchmark::DoNotOptimize(merged.data());
        },
        1e3, "combine_ms", "merge_ms", "x_linear_merge");
}
BENCHMARK(BM_CombineByTimeStamp)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
