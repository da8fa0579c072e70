// The word-wise work of condition evaluation over 1M rows, each beside a hand-written loop over
// plain 64-bit words measured in the same run ("x_hand_loop" = the evaluator's time / the
// loop's; the goal is at most 1.5): AND and OR of two row bitmaps (as combine_and/combine_or do
// them), NOT (the flip of evaluate_not), and the truth of a double column (truth_double_col).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/best_of.h"
#include "query/evaluation/column_kernels.h"
#include "query/evaluation/condition_value.h"

namespace {

namespace q = mvl::query;

// Both sides of each comparison work over this many rows, so their times can be divided without
// scaling.
constexpr std::size_t rows = 1'000'000;
// Rounded up so that a partly filled last word would still have its place: 1000063 / 64 gives
// 15625, and 15625 * 64 is exactly 1000000.
constexpr std::size_t words = (rows + 63) / 64;
constexpr int rounds = 25;

// The seed fixes the sequence, so a rerun measures the same bits; one draw of the 64-bit generator
// fills a whole word.
std::vector<std::uint64_t> random_words(std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<std::uint64_t> w(words);
    for (auto& x : w) x = random();
    w.back() &= (std::uint64_t{1} << (rows % 64)) - 1;
    return w;
}

// Times come in seconds and are shown in milliseconds; 0.002 against 0.001 gives x_hand_loop 2. A
// hand time of zero is replaced by 1e-12 to keep the ratio finite.
void report(benchmark::State& state, double ours, double hand) {
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["hand_ms"] = hand * 1e3;
    state.counters["x_hand_loop"] = ours / (hand > 0 ? hand : 1e-12);
}

template <class Ours, class Hand>
void compare(benchmark::State& state, Ours ours, Hand hand) {
    double a = 0, b = 0;
    for (auto _ : state) {
        // Overwritten in each iteration, so the counters show the last one. The callables run
        // again and again, and what they change carries over to the next call.
        a = mvl::bench::best_seconds_of(rounds, ours);
        b = mvl::bench::best_seconds_of(rounds, hand);
    }
    report(state, a, b);
}

// `ours` combines a row bitmap in place, `hand` one word with another.
template <class Ours, class Hand>
void combine_two(benchmark::State& state, Ours ours_step, Hand hand_step) {
    // Two seeds, because equal operands would make AND and OR leave the left side as it was.
    const auto left = random_words(1), right = random_words(2);
    q::row_bitmap ours = q::row_bitmap::from_words(left, rows);
    const q::row_bitmap other = q::row_bitmap::from_words(right, rows);
    std::vector<std::uint64_t> hand = left;
    compare(
        state,
        [&] {
            // Combining in place settles after the first call, since (a & b) & b is a & b, and
            // likewise for OR; later calls still go over the words.
            ours_step(ours, other);
            benchmark::DoNotOptimize(&ours);
        },
        [&] {
            for (std::size_t i = 0; i < words; ++i) hand[i] = hand_step(hand[i], right[i]);
            benchmark::DoNotOptimize(hand.data());
        });
}

void BM_AndOfTwoBitmaps(benchmark::State& state) {
    combine_two(
        state, [](q::row_bitmap& a, const q::row_bitmap& b) { a.and_assign(b); },
        [](std::uint64_t a, std::uint64_t b) { return a & b; });
}
// A fixed iteration count, as compare already repeats the work itself.
BENCHMARK(BM_AndOfTwoBitmaps)->Iterations(3);

void BM_OrOfTwoBitmaps(benchmark::State& state) {
    combine_two(
        state, [](q::row_bitmap& a, const q::row_bitmap& b) { a.or_assign(b); },
        [](std::uint64_t a, std::uint64_t b) { return a | b; });
}
BENCHMARK(BM_OrOfTwoBitmaps)->Iterations(3);

void BM_NotOfABitmap(benchmark::State& state) {
    const auto bits = random_words(5);
    q::row_bitmap ours = q::row_bitmap::from_words(bits, rows);
    std::vector<std::uint64_t> hand = bits;
    compare(
        state,
        [&] {
            // Flipping twice restores the bits, so successive calls alternate between two states,
            // with the same work in both.
            ours.flip();
            benchmark::DoNotOptimize(&ours);
        },
        [&] {
            for (std::size_t i = 0; i < words; ++i) hand[i] = ~hand[i];
            hand.back() &= (std::uint64_t{1} << (rows % 64)) - 1;
            benchmark::DoNotOptimize(hand.data());
        });
}
BENCHMARK(BM_NotOfABitmap)->Iterations(3);

void BM_TruthOfADoubleColumn(benchmark::State& state) {
    std::mt19937_64 random(6);
    std::vector<double> column(rows);
    // A quarter of the rows are 0.0, 3/28 are NaN and the remaining 9/14, about 64 percent, are
    // 1.5.
    for (auto& d : column) d = random() % 4 == 0 ? 0.0 : random() % 7 == 0 ? std::nan("") : 1.5;
    std::size_t ours_set = 0, hand_set = 0;
    compare(
        state,
        [&] {
            q::value_slot out;
            q::kernels::truth_double_col(out, column.data(), column.size());
            ours_set = std::get<q::value_index::truth>(*out).bitmap.bits().count();
        },
        [&] {
            std::vector<std::uint64_t> w(words, 0);
            for (std::size_t i = 0; i < rows; ++i) {
                const double d = column[i];
                // d == d is false for NaN alone, which d != 0.0 would let through as true. Row 70
                // lands in word 1, bit 6.
                w[i / 64] |= static_cast<std::uint64_t>(d == d && d != 0.0) << (i % 64);
            }
            benchmark::DoNotOptimize(w.data());
            hand_set = 0;
            for (std::uint64_t x : w) hand_set += static_cast<std::size_t>(__builtin_popcountll(x));
        });
    // Compares the number of set bits, not their positions.
    if (ours_set != hand_set) state.SkipWithError("the kernel and the hand loop disagree");
}
BENCHMARK(BM_TruthOfADoubleColumn)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
