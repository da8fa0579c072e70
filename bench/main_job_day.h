// The main job's day of ticks, as its demonstration generates them: row i at day_start + i x (one
// day / rows), its symbol i mod 4 (each row's text pointing to one of four names), its price and
// size from i.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "client/api.h"

namespace mvl::bench {

inline constexpr std::int64_t day_start = 1767312000;  // 2026-01-02T00:00:00Z
inline const std::array<std::string, 4> symbol_names = {"AAPL", "MSFT", "NVDA", "AMZN"};

struct day {
    std::vector<mvl_timespec_t> timestamps;
    std::vector<double> prices;
    std::vector<std::int64_t> sizes;
    std::vector<mvl_string_t> symbols;

    explicit day(std::size_t rows) : timestamps(rows), prices(rows), sizes(rows), symbols(rows) {
        const std::int64_t step = 86400LL * 1'000'000'000LL / static_cast<std::int64_t>(rows);
        for (std::size_t i = 0; i < rows; ++i) {
            const std::int64_t ns = static_cast<std::int64_t>(i) * step;
            timestamps[i] = {day_start + ns / 1'000'000'000LL, ns % 1'000'000'000LL};
            prices[i] = 100.0 + static_cast<double>(i % 1000) * 0.25 + 50.0 * static_cast<double>(i % 4);
            sizes[i] = 1 + static_cast<std::int64_t>((i * 7) % 100);
            symbols[i] = {symbol_names[i % 4].data(), symbol_names[i % 4].size()};
        }
    }
    std::size_t rows() const { return prices.size(); }
};

}  // namespace mvl::bench
