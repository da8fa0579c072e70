// ORDERBOOK's exchange-message replay with a zero step (one sample per distinct row time) over an
// hour of generated order messages, against TOP over the same rows measured in the same run:
// - "x_top": FULL, FULL with MAX_LEVEL 5 and COLLAPSED per TOP. FULL emits every live order at
//   every sample, so its ratio is about the book's size; MAX_LEVEL 5 and COLLAPSED should stay
//   near TOP's cost plus their output.
// - "growth": the time for twice the rows in the same hour over the time for the rows; about 2
//   when a sample costs what the book holds, 4 if each sample's cost grew with the rows replayed
//   so far (a copy and sort of everything seen).
// The book is kept to at most 64 live orders, as a steady feed keeps it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "client/api/handle.h"
#include "query/market/order_book_testing.h"
#include "query/market/orderbook_statement.h"

namespace {

namespace finance = mvl::finance;
using finance::testing::message_rows;

constexpr std::int64_t hour_seconds = 3600;
constexpr std::size_t book_bound = 64;

message_rows generate(std::size_t count) {
    message_rows rows;
    std::mt19937_64 gen(75);
    std::uniform_int_distribution<int> cents(9900, 10100);
    std::vector<std::pair<std::uint32_t, const char*>> open;
    std::int64_t sequence = 1;
    for (std::uint32_t i = 0; rows.result().rows.size() < count; ++i) {
        // Spread over the hour in time order, two messages a time.
        const auto n = static_cast<std::int64_t>(rows.result().rows.size());
        mvl::timespec when{};
        when.add_nanoseconds(n / 2 * 2 * (hour_seconds * 1'000'000'000 / static_cast<std::int64_t>(count)));
        if (!open.empty() && (open.size() >= book_bound || gen() % 2 == 0)) {
            const std::size_t k = gen() % open.size();
            const auto [id, table] = open[k];
            open[k] = open.back();
            open.pop_back();
            rows.add({when, table, "done", "canceled",
                      finance::testing::id_text(finance::testing::test_id(id, 75)), sequence++, 0, 0, 0});
            continue;
        }
        const char* table = gen() % 2 == 0 ? "coinbase/btc_usd/orders_buy" : "coinbase/btc_usd/orders_sell";
        open.emplace_back(i, table);
        rows.add({when, table, "open", "", finance::testing::id_text(finance::testing::test_id(i, 75)),
                  sequence++, cents(gen) / 100.0, 1.0 + static_cast<double>(gen() % 8), 0});
    }
    return rows;
}

// The best of three replays, each into a fresh runner made outside the timed part (a book
// reserves room for 200000 orders a side up front).
double replay_seconds(message_rows& rows, finance::execution_mode mode, std::uint32_t max_level,
                      std::size_t& emitted) {
    mvl::api::handle h;
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        finance::runner_outcome made =
            finance::make_order_book_runner(h, finance::execution_engine_type::coinbase, mode, "BTC-USD",
                                            {{0, 0}, {hour_seconds, 0}}, {}, max_level);
        const auto start = std::chrono::steady_clock::now();
        const finance::market_outcome out = finance::replay_exchange_messages(*made.runner, rows.result());
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        emitted = out.result.rows.size();
        benchmark::DoNotOptimize(out.result.rows.data());
    }
    return best;
}

void BM_ReplayViewsAgainstTop(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    message_rows rows = generate(count);
    message_rows doubled = generate(2 * count);
    const struct {
        const char* name;
        finance::execution_mode mode;
        std::uint32_t max_level;
    } views[] = {
        {"full", finance::execution_mode::full, 0},
        {"full_level5", finance::execution_mode::full, 5},
        {"collapsed", finance::execution_mode::collapsed, 0},
    };
    for (auto _ : state) {
        std::size_t emitted = 0;
        const double top = replay_seconds(rows, finance::execution_mode::top, 0, emitted);
        state.counters["top_rows"] = static_cast<double>(emitted);
        for (const auto& v : views) {
            const double seconds = replay_seconds(rows, v.mode, v.max_level, emitted);
            const double twice = replay_seconds(doubled, v.mode, v.max_level, emitted);
            state.counters[std::string(v.name) + "_x_top"] = seconds / top;
            state.counters[std::string(v.name) + "_growth"] = twice / seconds;
            std::printf("%-12s %8zu rows: %.3f s, %.1f x TOP, twice the rows %.2f x the time\n", v.name,
                        count, seconds, seconds / top, twice / seconds);
        }
    }
}
BENCHMARK(BM_ReplayViewsAgainstTop)->Arg(50'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
