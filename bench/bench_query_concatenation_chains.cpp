// A left-deep || chain of 1,000 to 4,000 terms over a text column of 100 rows, step by step as the
// expression walk runs it: each step's left value handed over to the next ("handed_over", how the
// walk runs a chain), and the same steps with every left value still held elsewhere ("held", so
// that each step copies the whole text so far into new buffers). "ns_per_term_row" should stay
// flat as the terms grow for the handed-over chain; the held one grows with the chain's length.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bench/best_of.h"
#include "query/evaluation/operator_dispatch.h"
#include "runtime/memory/buffer.h"

namespace {

namespace q = mvl::query;

constexpr std::size_t rows = 100;

std::shared_ptr<q::timestamped_column> text_column() {
    auto column = std::make_shared<q::timestamped_column>(q::rows_from_nodes, 5);
    const std::string text = "term";
    for (std::size_t r = 0; r < rows; ++r)
        column->append(mvl::timespec{static_cast<std::int64_t>(r), 0},
                       mvl::make_shared_buffer(text.data(), text.size()));
    return column;
}

void run_chain(benchmark::State& state, bool handed_over) {
    const auto terms = static_cast<std::size_t>(state.range(0));
    const auto s = text_column();
    std::size_t length = 0;
    double seconds = 1e9;
    for (auto _ : state) {
        seconds = mvl::bench::best_seconds_of(3, [&] {
            std::shared_ptr<q::timestamped_column> acc = s;
            std::shared_ptr<q::timestamped_column> held;
            for (std::size_t i = 1; i < terms; ++i) {
                if (handed_over) {
                    acc = q::apply_binary_operator<q::concat>(std::move(acc), s);
                } else {
                    held = acc;
                    acc = q::apply_binary_operator<q::concat>(acc, s);
                }
            }
            length = acc->rows<q::buffer_rows>().values.front()->size();
            benchmark::DoNotOptimize(acc);
        });
        state.SetIterationTime(seconds);
    }
    if (length != 4 * terms) state.SkipWithError("a row does not hold every term");
    state.counters["ns_per_term_row"] = seconds * 1e9 / static_cast<double>(terms * rows);
}

void BM_ConcatChainHandedOver(benchmark::State& state) {
    run_chain(state, true);
}
void BM_ConcatChainHeld(benchmark::State& state) {
    run_chain(state, false);
}

void chain_lengths(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(2000)->Arg(4000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_ConcatChainHandedOver)->Apply(chain_lengths);
BENCHMARK(BM_ConcatChainHeld)->Apply(chain_lengths);

BENCHMARK_MAIN();
