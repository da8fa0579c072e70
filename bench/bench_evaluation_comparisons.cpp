// Comparisons of a condition, each beside a hand-written reference measured in the same run:
// - less_double_col_double and equal_double_col_double over 1M rows, beside a loop packing the
//   same predicate into 64-bit words ("x_hand_loop" = ours / the loop's; goal at most 1.5);
// - the HAVING road: evaluate_condition of `a > 100.0 AND b <= 5 OR s = 'AAPL'` with its literals
//   rewritten for every row, beside a lambda over the same rows ("x_lambda", printed);
//   "allocations_per_row" counts the evaluator's heap allocations (goal 0).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench/best_of.h"
#include "query/evaluation/comparison_kernels.h"
#include "query/evaluation/condition_evaluator.h"
#include "query/tree/constant_folding.h"
#include "query/tree/tree_testing.h"

namespace {
long heap_allocations = 0;
}  // namespace

// Counting only: every allocation of this program goes through here.
void* operator new(std::size_t size) {
    ++heap_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

namespace q = mvl::query;

constexpr std::size_t rows = 1'000'000;
constexpr int rounds = 15;

std::vector<double> random_prices(std::size_t n) {
    std::mt19937_64 random(63);
    std::uniform_real_distribution<double> price(0.0, 200.0);
    std::vector<double> out(n);
    for (auto& x : out) x = price(random);
    // Some exact hits for the equality.
    for (std::size_t i = 0; i < n; i += 7) out[i] = 100.0;
    return out;
}

// The hand loop: the predicate of every row packed into words, each word stored once.
template <class Predicate>
void pack_words(const std::vector<double>& column, std::vector<std::uint64_t>& words, Predicate holds) {
    const std::size_t n = column.size();
    for (std::size_t w = 0; w * 64 < n; ++w) {
        std::uint64_t word = 0;
        const std::size_t end = std::min(n, w * 64 + 64);
        for (std::size_t i = w * 64; i < end; ++i)
            word |= static_cast<std::uint64_t>(holds(column[i])) << (i % 64);
        words[w] = word;
    }
}

template <class Kernel, class Predicate>
void kernel_beside_loop(benchmark::State& state, Kernel kernel, Predicate holds) {
    const std::vector<double> column = random_prices(rows);
    std::vector<std::uint64_t> words((rows + 63) / 64);
    double ours = 0, hand = 0;
    for (auto _ : state) {
        ours = mvl::bench::best_seconds_of(rounds, [&] {
            q::value_slot out;
            kernel(out, column.data(), column.size(), 100.0);
            benchmark::DoNotOptimize(&out);
        });
        hand = mvl::bench::best_seconds_of(rounds, [&] {
            pack_words(column, words, holds);
            benchmark::DoNotOptimize(words.data());
        });
    }
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["hand_ms"] = hand * 1e3;
    state.counters["x_hand_loop"] = ours / (hand > 0 ? hand : 1e-12);
}

void BM_LessDoubleColDouble(benchmark::State& state) {
    kernel_beside_loop(state, q::kernels::less_double_col_double, [](double x) { return x < 100.0; });
}
BENCHMARK(BM_LessDoubleColDouble)->Iterations(2);

void BM_EqualDoubleColDouble(benchmark::State& state) {
    kernel_beside_loop(state, q::kernels::equal_double_col_double,
                       [](double x) { return q::almost_equal(x, 100.0); });
}
BENCHMARK(BM_EqualDoubleColDouble)->Iterations(2);

struct having_row {
    double a;
    std::int64_t b;
    std::string s;
};

void BM_HavingRoadPerRow(benchmark::State& state) {
    using q::testing::cbin;
    constexpr std::size_t having_rows = 200'000;
    std::mt19937_64 random(64);
    const char* symbols[] = {"AAPL", "MSFT", "IBM", "AAPL.X"};
    std::vector<having_row> table(having_rows);
    for (auto& r : table)
        r = {static_cast<double>(random() % 200), static_cast<std::int64_t>(random() % 10),
             symbols[random() % 4]};

    q::testing::condition tree =
        cbin<q::or_>(cbin<q::and_>(cbin<q::greater>(q::testing::condition(0.0), q::testing::condition(100.0)),
                                   cbin<q::less_equal>(q::testing::cint(0), q::testing::cint(5))),
                     cbin<q::equal>(q::testing::ctext(""), q::testing::ctext("AAPL")));
    // The leaves the per-row rewrite writes into.
    auto& or_node = *std::get<q::binary_condition_node<q::or_>>(tree);
    auto& and_node = *std::get<q::binary_condition_node<q::and_>>(or_node.left);
    double& a = std::get<double>(std::get<q::binary_condition_node<q::greater>>(and_node.left)->left);
    std::int64_t& b =
        std::get<std::int64_t>(std::get<q::binary_condition_node<q::less_equal>>(and_node.right)->left);
    std::string& s = std::get<std::string>(std::get<q::binary_condition_node<q::equal>>(or_node.right)->left);

    std::size_t ours_kept = 0, lambda_kept = 0;
    long allocations = 0;
    double ours = 0, hand = 0;
    for (auto _ : state) {
        ours = mvl::bench::best_seconds_of(5, [&] {
            ours_kept = 0;
            const long before = heap_allocations;
            for (const having_row& r : table) {
                a = r.a;
                b = r.b;
                s = r.s;
                ours_kept += q::evaluate_condition(tree) == q::condition_result::true_kind;
            }
            allocations = heap_allocations - before;
        });
        const auto holds = [](const having_row& r) { return (r.a > 100.0 && r.b <= 5) || r.s == "AAPL"; };
        hand = mvl::bench::best_seconds_of(5, [&] {
            lambda_kept = 0;
            for (const having_row& r : table) lambda_kept += holds(r);
            benchmark::DoNotOptimize(lambda_kept);
        });
    }
    if (ours_kept != lambda_kept) state.SkipWithError("the evaluator and the lambda keep different rows");
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["lambda_ms"] = hand * 1e3;
    state.counters["x_lambda"] = ours / (hand > 0 ? hand : 1e-12);
    state.counters["allocations_per_row"] = static_cast<double>(allocations) / having_rows;
}
BENCHMARK(BM_HavingRoadPerRow)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
