// The column transformations of a SELECT over 10M values (double and int64, 1 % nulls, a row
// every 10 ms): each kernel beside a plain cumulative-sum loop over a copy of the same values,
// measured in the same run; "x_cumsum_loop" is the kernel's best time over the loop's best.
// The moving windows run at N = 10, N = 1000 and over 1 h (360,000 rows).
//
// The moving extremes on descending input (the worst case of a maximum whose extreme leaves the
// window at every row) run at N = 1000 over 10M and 20M rows and at N = 10 over 10M:
// "growth_2x" is the time at twice the length over the time at the length (2 when linear) and
// "x_window_10" the time at N = 1000 over the time at N = 10 (1 when the cost does not depend on
// the window, 100 for a search of the window at every row).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "query/execution/column_transformations.h"
#include "query/execution/column_values.h"
#include "query/execution/moving_windows.h"

namespace {

using namespace mvl::query;

constexpr std::size_t rows = 10'000'000;
constexpr int rounds = 5;

template <class Value>
column_rows<Value> make_input() {
    column_rows<Value> column;
    column.times.reserve(rows);
    column.values.reserve(rows);
    std::mt19937_64 random(52);
    double level = 1000;
    for (std::size_t i = 0; i < rows; ++i) {
        const auto ms = static_cast<std::int64_t>(i) * 10;
        column.times.push_back({ms / 1000, (ms % 1000) * 1'000'000});
        level += static_cast<double>(static_cast<int>(random() % 201) - 100) / 100;
        if (random() % 100 == 0)
            column.values.push_back(null_value_of<Value>());
        else if constexpr (std::is_same_v<Value, double>)
            column.values.push_back(level);
        else
            column.values.push_back(static_cast<std::int64_t>(level * 1000));
    }
    return column;
}

template <class Value>
const column_rows<Value>& input() {
    static const column_rows<Value> column = make_input<Value>();
    return column;
}

template <class F>
double seconds_of(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The time of `kernel` over a fresh copy of `column` (the copy is not timed).
template <class Value>
double kernel_seconds(const column_rows<Value>& column,
                      const std::function<void(column_rows<Value>&)>& kernel) {
    column_rows<Value> copy = column;
    const double seconds = seconds_of([&] { kernel(copy); });
    benchmark::DoNotOptimize(copy.values.data());
    return seconds;
}

// The best times of several passes, taken in turns so that a busy moment of the machine weighs
// on every pass alike.
template <class... Pass>
std::array<double, sizeof...(Pass)> best_of_turns(Pass&&... passes) {
    std::array<double, sizeof...(Pass)> best;
    best.fill(1e9);
    for (int round = 0; round < rounds; ++round) {
        std::size_t k = 0;
        ((best[k] = std::min(best[k], passes()), ++k), ...);
    }
    return best;
}

template <class Value>
void plain_cumulative_sum(column_rows<Value>& column) {
    Value sum{};
    for (Value& v : column.values) {
        sum = add_values(sum, v);
        v = sum;
    }
}

template <class Value>
void run_kernel(benchmark::State& state, const std::function<void(column_rows<Value>&)>& kernel) {
    const column_rows<Value>& column = input<Value>();
    std::array<double, 2> best{};
    for (auto _ : state)
        best = best_of_turns([&] { return kernel_seconds<Value>(column, kernel); },
                             [&] { return kernel_seconds<Value>(column, plain_cumulative_sum<Value>); });
    state.counters["kernel_ms"] = best[0] * 1e3;
    state.counters["cumsum_loop_ms"] = best[1] * 1e3;
    state.counters["x_cumsum_loop"] = best[0] / best[1];
}

template <class Value>
void register_kernels(const std::string& type) {
    using kernel = std::function<void(column_rows<Value>&)>;
    const mvl::time::duration hour{0, 0, 0, 3600, 0};
    const auto item = [](mvl::aggregation_type kind) {
        column_request_key key;
        key.kind = static_cast<std::uint8_t>(kind);
        return key;
    };
    std::vector<std::pair<std::string, kernel>> kernels = {
        {"cumulative_sum",
         [item](auto& c) { transform_column(c, item(mvl::aggregation_type::cumulative_sum)); }},
        {"cumulative_product",
         [item](auto& c) { transform_column(c, item(mvl::aggregation_type::cumulative_product)); }},
        {"macd", [item](auto& c) { transform_column(c, item(mvl::aggregation_type::macd)); }},
        {"rsi", [](auto& c) { rsi(c); }},
        {"exponential_moving_average/10", [](auto& c) { exponential_moving_average(c, 10); }},
    };
    for (const std::uint64_t n : {std::uint64_t{10}, std::uint64_t{1000}}) {
        const std::string w = "/" + std::to_string(n);
        kernels.push_back({"moving_average" + w, [n](auto& c) { moving_average(c, n); }});
        kernels.push_back({"moving_sum" + w, [n](auto& c) { moving_sum(c, n); }});
        kernels.push_back({"moving_min" + w, [n](auto& c) { moving_min(c, n); }});
        kernels.push_back({"moving_max" + w, [n](auto& c) { moving_max(c, n); }});
    }
    kernels.push_back({"moving_average/1h", [hour](auto& c) { moving_average(c, hour); }});
    kernels.push_back({"moving_sum/1h", [hour](auto& c) { moving_sum(c, hour); }});
    kernels.push_back({"moving_min/1h", [hour](auto& c) { moving_min(c, hour); }});
    kernels.push_back({"moving_max/1h", [hour](auto& c) { moving_max(c, hour); }});
    for (auto& [name, k] : kernels) {
        benchmark::RegisterBenchmark(("BM_" + type + "/" + name).c_str(),
                                     [k = k](benchmark::State& state) { run_kernel<Value>(state, k); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
}

// Descending values: the sample kernels read no time, so the columns carry none.
double_rows descending(std::size_t n) {
    double_rows column;
    column.values.resize(n);
    for (std::size_t i = 0; i < n; ++i) column.values[i] = static_cast<double>(n - i);
    return column;
}

void run_descending(benchmark::State& state, void (*kernel)(double_rows&, std::uint64_t)) {
    const double_rows once = descending(rows);
    const double_rows twice = descending(2 * rows);
    std::array<double, 4> best{};
    const auto window_of = [kernel](std::uint64_t n) {
        return [kernel, n](double_rows& c) { kernel(c, n); };
    };
    for (auto _ : state)
        best = best_of_turns([&] { return kernel_seconds<double>(once, window_of(1000)); },
                             [&] { return kernel_seconds<double>(twice, window_of(1000)); },
                             [&] { return kernel_seconds<double>(once, window_of(10)); },
                             [&] { return kernel_seconds<double>(once, plain_cumulative_sum<double>); });
    const auto [at_1x, at_2x, at_n10, loop] = best;
    state.counters["ms_1x"] = at_1x * 1e3;
    state.counters["ms_2x"] = at_2x * 1e3;
    state.counters["growth_2x"] = at_2x / at_1x;
    state.counters["x_window_10"] = at_1x / at_n10;
    state.counters["x_cumsum_loop"] = at_1x / loop;
}

void BM_DescendingMovingMax(benchmark::State& state) {
    run_descending(state, [](double_rows& c, std::uint64_t n) { moving_max(c, n); });
}
BENCHMARK(BM_DescendingMovingMax)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DescendingMovingMin(benchmark::State& state) {
    run_descending(state, [](double_rows& c, std::uint64_t n) { moving_min(c, n); });
}
BENCHMARK(BM_DescendingMovingMin)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    register_kernels<double>("double");
    register_kernels<std::int64_t>("int64");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
