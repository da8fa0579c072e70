// The reference of the grouped SELECT benchmarks: per-minute counts and sums of the same rows,
// written by hand as one loop. Answers the result rows a SELECT of count and sum by minute gives:
// every minute for the count, the minutes with rows for the sum.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace mvl::bench {

// `times` in nanoseconds from the first minute's start, each below `minutes` minutes.
inline std::size_t minute_count_sum_rows(const std::vector<std::int64_t>& times,
                                         const std::vector<double>& values, std::size_t minutes) {
    constexpr std::int64_t minute_ns = 60'000'000'000;
    std::vector<std::uint32_t> counts(minutes, 0);
    std::vector<double> sums(minutes, 0.0);
    for (std::size_t i = 0; i < times.size(); ++i) {
        const auto m = static_cast<std::size_t>(times[i] / minute_ns);
        ++counts[m];
        sums[m] += values[i];
    }
    benchmark::DoNotOptimize(counts.data());
    benchmark::DoNotOptimize(sums.data());
    std::size_t rows = minutes;
    for (const std::uint32_t c : counts) rows += c != 0 ? 1 : 0;
    return rows;
}

}  // namespace mvl::bench
