// Reference passes are timed as the best of a few rounds: the least disturbed one is the cost of
// the work itself, which the ratios of a benchmark are taken against.
#pragma once

#include <algorithm>
#include <chrono>

namespace mvl::bench {

template <class Pass>
double best_seconds_of(int rounds, Pass pass) {
    double best = 1e9;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        pass();
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

}  // namespace mvl::bench
