// The reference of the grammar benchmarks: a memcpy of the benchmark's text, measured in the same
// run, so that each figure reads as a ratio ("x_memcpy" = the body's time / memcpy's).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace mvl::bench {

inline double memcpy_ns(const std::string& text) {
    std::vector<char> out(text.size());
    const int rounds = 200000;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        std::memcpy(out.data(), text.data(), text.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
           rounds;
}

template <class F>
void run_against_memcpy(benchmark::State& state, const std::string& text, F body) {
    double reference = memcpy_ns(text);
    std::size_t iterations = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        body();
        ++iterations;
    }
    double per = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                 static_cast<double>(iterations ? iterations : 1);
    state.counters["memcpy_ns"] = reference;
    state.counters["x_memcpy"] = per / reference;
}

}  // namespace mvl::bench
