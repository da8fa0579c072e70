// Condition arithmetic over 1M rows: each kernel beside a std::transform of the same element
// rule into a reserved vector, measured in the same run ("x_transform" = the kernel's best time
// over the transform's; the goal is at most 1.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "bench/best_of.h"
#include "query/evaluation/arithmetic_kernels.h"

namespace {

namespace q = mvl::query;

constexpr std::size_t rows = 1'000'000;
// Repetitions handed to best_seconds_of for each side, within every benchmark iteration.
constexpr int rounds = 25;

template <class T>
std::vector<T> random_column(std::uint64_t seed) {
    // A fixed seed gives the same column on each run. Doubles are whole numbers from -1,000,000 to
    // 999,999 divided by 7, so a draw of 0 becomes about -142857.14. Integers are zero about one
    // time in 50 and otherwise span all 64 bits, negatives included, so products can overflow.
    std::mt19937_64 random(seed);
    std::vector<T> column(rows);
    for (auto& x : column) {
        if constexpr (std::is_same_v<T, double>)
            x = static_cast<double>(static_cast<std::int64_t>(random() % 2'000'000) - 1'000'000) / 7.0;
        else
            x = random() % 50 == 0 ? 0 : static_cast<std::int64_t>(random());
    }
    return column;
}

// `kernel(out)` fills the slot with a column of R; `rule` is the element rule for the transform.
template <class R, class T, class Kernel, class Rule>
void compare(benchmark::State& state, const std::vector<T>& column, Kernel kernel, Rule rule) {
    double ours = 0, reference = 0;
    std::vector<R> theirs;
    q::value_slot out;
    for (auto _ : state) {
        ours = mvl::bench::best_seconds_of(rounds, [&] {
            // Emptying the slot makes each repetition start without the previous result, as the
            // reference does with its new vector.
            out.reset();
            kernel(out);
            benchmark::DoNotOptimize(&*out);
        });
        reference = mvl::bench::best_seconds_of(rounds, [&] {
            theirs = std::vector<R>();
            theirs.reserve(column.size());
            std::transform(column.begin(), column.end(), std::back_inserter(theirs), rule);
            benchmark::DoNotOptimize(theirs.data());
        });
    }
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["transform_ms"] = reference * 1e3;
    state.counters["x_transform"] = ours / (reference > 0 ? reference : 1e-12);
    // An empty slot is caught before it is dereferenced. The comparison is exact, for doubles too,
    // so the rule passed in must match the kernel bit for bit in rounding and overflow.
    if (!out || std::get<std::vector<R>>(*out) != theirs)
        state.SkipWithError("the kernel and the transform disagree");
}

void BM_plus_double_col_double(benchmark::State& state) {
    const auto column = random_column<double>(1);
    double right = 2.5;
    benchmark::DoNotOptimize(right);  // a divisor or term known only at run time, as in a query
    compare<double>(
        state, column,
        [&](q::value_slot& out) { q::kernels::plus_double_col_double(out, column.data(), rows, right); },
        [right](double x) { return x + right; });
}
BENCHMARK(BM_plus_double_col_double)->Iterations(3);

void BM_times_int64_col_int64(benchmark::State& state) {
    const auto column = random_column<std::int64_t>(2);
    std::int64_t right = 3;
    benchmark::DoNotOptimize(right);
    compare<std::int64_t>(
        state, column,
        [&](q::value_slot& out) { q::kernels::times_int64_col_int64(out, column.data(), rows, right); },
        [right](std::int64_t x) {
            // Multiplying as unsigned wraps modulo 2^64, where signed overflow would be undefined:
            // 2^62 times 3 comes out as -2^62.
            return static_cast<std::int64_t>(static_cast<std::uint64_t>(x) *
                                             static_cast<std::uint64_t>(right));
        });
}
BENCHMARK(BM_times_int64_col_int64)->Iterations(3);

void BM_divide_int64_col_int64(benchmark::State& state) {
    const auto column = random_column<std::int64_t>(3);
    std::int64_t right = 7;
    // Hides the value from the optimiser, which could otherwise replace the division by 7 with
    // cheaper constant arithmetic.
    benchmark::DoNotOptimize(right);
    compare<std::int64_t>(
        state, column,
        [&](q::value_slot& out) { q::kernels::divide_int64_col_int64(out, column.data(), rows, right); },
        [right](std::int64_t x) {
            // The rule for any divisor, though 7 reaches only the last return. Zero yields the
            // smallest int64 instead of trapping.
            if (right == 0) return std::numeric_limits<std::int64_t>::min();
            // Negating as unsigned avoids the one overflowing quotient: the smallest int64 divided
            // by -1 wraps back to itself.
            if (right == -1) return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(x));
            return x / right;
        });
}
BENCHMARK(BM_divide_int64_col_int64)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
