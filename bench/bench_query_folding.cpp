// Cost of constant folding as the ASOF path uses it: a three-node condition (x > a) AND (y < b)
// built from each candidate row's values and folded to its truth, over 1M rows, reported beside
// a plain typed comparison loop over the same values measured in the same run
// ("x_typed_loop" = folding's time per row / the loop's).
// And the tree walks of planning over a 30-term condition: a deep copy, its printing and its
// fold, beside a memcpy of the condition's text ("x_memcpy" = the walks' time / the memcpy's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/memcpy_reference.h"
#include "query/tree/condition.h"
#include "query/tree/constant_folding.h"
#include "query/tree/tree_copy.h"
#include "query/tree/tree_printer.h"

namespace {

using namespace mvl::query;
using condition = v0::conditional_expression;

constexpr std::size_t rows = 1'000'000;
constexpr std::int64_t a = 0, b = 0;

struct row_values {
    std::vector<std::int64_t> x, y;
};

row_values make_rows() {
    std::mt19937_64 random(42);
    std::uniform_int_distribution<std::int64_t> d(-1000, 1000);
    row_values v;
    v.x.resize(rows);
    v.y.resize(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        v.x[i] = d(random);
        v.y[i] = d(random);
    }
    return v;
}

std::size_t typed_loop(const row_values& v) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < rows; ++i) kept += (v.x[i] > a && v.y[i] < b) ? 1 : 0;
    return kept;
}

std::size_t folding_loop(const row_values& v) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < rows; ++i) {
        condition c(make_binary_condition<and_>(condition(make_binary_condition<greater>(v.x[i], a)),
                                                condition(make_binary_condition<less>(v.y[i], b))));
        kept += truth_value(rewrite_expression(std::move(c))) == truth_true ? 1 : 0;
    }
    return kept;
}

template <class F>
double seconds_of(F&& f, std::size_t& result) {
    const auto start = std::chrono::steady_clock::now();
    result = f();
    benchmark::DoNotOptimize(result);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FoldThreeNodeConditionPerRow(benchmark::State& state) {
    const row_values v = make_rows();
    double folding = 0, typed = 0;
    std::size_t kept_folding = 0, kept_typed = 0;
    for (auto _ : state) {
        folding += seconds_of([&] { return folding_loop(v); }, kept_folding);
        typed += seconds_of([&] { return typed_loop(v); }, kept_typed);
    }
    if (kept_folding != kept_typed) state.SkipWithError("folding and the typed loop disagree");
    const double n = static_cast<double>(state.iterations()) * rows;
    state.counters["fold_ns_per_row"] = folding * 1e9 / n;
    state.counters["typed_ns_per_row"] = typed * 1e9 / n;
    state.counters["x_typed_loop"] = folding / (typed > 0 ? typed : 1e-12);
}
BENCHMARK(BM_FoldThreeNodeConditionPerRow)->Unit(benchmark::kMillisecond)->Iterations(3);

// x1 = 1 AND (1 + 2) > 2 AND x3 = 3 ...: column terms that stay, literal terms that fold away.
condition thirty_term_condition() {
    const auto term = [](std::int64_t i) {
        if (i % 2 == 0)
            return condition(make_binary_condition<greater>(
                condition(make_binary_condition<plus>(i, std::int64_t{2})), i));
        std::string column = "x";
        column += std::to_string(i);
        return condition(make_binary_condition<equal>(identifier(std::move(column)), i));
    };
    condition c = term(1);
    for (std::int64_t i = 2; i <= 30; ++i) c = condition(make_binary_condition<and_>(std::move(c), term(i)));
    return c;
}

void BM_CopyPrintFoldThirtyTermCondition(benchmark::State& state) {
    const condition c = thirty_term_condition();
    const std::string text = print_conditional_expression(c);
    mvl::bench::run_against_memcpy(state, text, [&] {
        condition copy = deep_copy_condition(c);
        std::string printed = print_conditional_expression(copy);
        benchmark::DoNotOptimize(printed.data());
        condition folded = rewrite_expression(std::move(copy));
        benchmark::DoNotOptimize(&folded);
    });
    state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_CopyPrintFoldThirtyTermCondition);

}  // namespace

BENCHMARK_MAIN();
