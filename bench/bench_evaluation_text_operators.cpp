// The text operators of condition evaluation over 1M rows, each beside a hand-written loop doing
// the same work in the same run ("x_hand_loop" = the evaluator's time / the loop's; the goal is
// at most 1.5): concat of a text column with an int64 (std::to_chars and one string per row), a
// whole-value match of short texts (boost::regex_match per row) and IN FIND over int64 rows (one
// set lookup per row into bitmap words).
#include <benchmark/benchmark.h>

#include <boost/regex.hpp>
#include <charconv>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/best_of.h"
#include "query/evaluation/binary_dispatch.h"
#include "query/evaluation/condition_value.h"

namespace {

namespace q = mvl::query;
namespace vi = q::value_index;

constexpr std::size_t rows = 1'000'000;
// The hand bitmap's length: 1000063 / 64 = 15625 words, the last of them full.
constexpr std::size_t words = (rows + 63) / 64;
constexpr int rounds = 5;

// Texts of 2 to 10 letters from 'a' to 'd', the same for the same seed. The small alphabet lets a
// good share of them match the pattern used below.
std::vector<std::string> short_texts(std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<std::string> texts(rows);
    for (auto& s : texts) {
        // Drawn before the letters and kept in a variable, so the loop bound stays fixed while
        // further draws are made.
        const std::size_t length = 2 + random() % 9;
        for (std::size_t i = 0; i < length; ++i) s += static_cast<char>('a' + random() % 4);
    }
    return texts;
}

template <class Ours, class Hand>
void compare(benchmark::State& state, Ours ours, Hand hand) {
    double a = 0, b = 0;
    for (auto _ : state) {
        // The last iteration's figures win. Both callables run repeatedly, so they must assign
        // their results afresh rather than add to them.
        a = mvl::bench::best_seconds_of(rounds, ours);
        b = mvl::bench::best_seconds_of(rounds, hand);
    }
    state.counters["ours_ms"] = a * 1e3;
    state.counters["hand_ms"] = b * 1e3;
    state.counters["x_hand_loop"] = a / (b > 0 ? b : 1e-12);
}

// The hand loop of a bitmap kernel: bit i of plain words set where `holds(i)`; the set bits.
template <class Holds>
std::size_t hand_bitmap_count(Holds holds) {
    // Must start zeroed, since the loop below only ors bits in.
    std::vector<std::uint64_t> w(words, 0);
    // Row 130 goes to word 130 / 64 = 2, bit 130 % 64 = 2. The predicate's bool is widened first,
    // because a shift by up to 63 needs a 64-bit operand.
    for (std::size_t i = 0; i < rows; ++i) w[i / 64] |= static_cast<std::uint64_t>(holds(i)) << (i % 64);
    benchmark::DoNotOptimize(w.data());
    std::size_t set = 0;
    for (std::uint64_t x : w) set += static_cast<std::size_t>(__builtin_popcountll(x));
    return set;
}

void BM_ConcatOfTextsAndAnInt64(benchmark::State& state) {
    const auto texts = short_texts(1);
    // The span points into texts without owning the strings, so texts is declared first and
    // outlives the operand.
    const q::condition_value left = q::make_value<vi::str_span>(std::span(texts));
    const q::condition_value right = q::make_value<vi::int64>(-1234567);
    std::size_t ours_bytes = 0, hand_bytes = 0;
    compare(
        state,
        [&] {
            q::value_slot out;
            q::dispatch_concat(out, q::node_binding{left}, right);
            // The last row's length stands for the result: a 5-letter text joined with the 8
            // characters of -1234567 gives 13.
            ours_bytes = std::get<vi::str_col>(*out).back().size();
        },
        [&] {
            std::vector<std::string> joined;
            joined.reserve(rows);
            for (const std::string& s : texts) {
                // Room for the longest int64, -9223372036854775808, with its sign and 19 digits;
                // to_chars therefore cannot run out of space and its error code is not read.
                char digits[20];
                const auto end = std::to_chars(digits, digits + sizeof digits, std::int64_t{-1234567}).ptr;
                std::string row;
                // Reserving the exact length up front means at most one allocation per row, even
                // where the joined text outgrows the string's internal buffer.
                row.reserve(s.size() + static_cast<std::size_t>(end - digits));
                // to_chars writes no terminating zero, so the digits are appended as a range
                // ending at end.
                row.append(s).append(digits, end);
                joined.push_back(std::move(row));
            }
            benchmark::DoNotOptimize(joined.data());
            hand_bytes = joined.back().size();
        });
    if (ours_bytes != hand_bytes) state.SkipWithError("the kernel and the hand loop disagree");
}
BENCHMARK(BM_ConcatOfTextsAndAnInt64)->Iterations(1);

void BM_MatchOfShortTexts(benchmark::State& state) {
    const auto texts = short_texts(2);
    // Compiled once, before the timing. As a whole-value match, "ab" holds (with .* empty) and so
    // does "abcd", while "abdd" fails because one d at most may follow the last b or c.
    const q::regex pattern("a.*(b|c)d?", true);
    const q::condition_value left = q::make_value<vi::str_span>(std::span(texts));
    // Passes the address of pattern, which has to stay alive while right is in use.
    const q::condition_value right = q::make_value<vi::regex_ref>(&pattern);
    std::size_t ours_set = 0, hand_set = 0;
    compare(
        state,
        [&] {
            q::value_slot out;
            q::dispatch_match(out, q::node_binding{left}, right);
            ours_set = std::get<vi::truth>(*out).bitmap.bits().count();
        },
        [&] {
            // Uses the same compiled expression as the operator, so both sides run one automaton
            // over the same texts.
            hand_set = hand_bitmap_count(
                [&](std::size_t i) { return boost::regex_match(texts[i], pattern.compiled); });
        });
    if (ours_set != hand_set) state.SkipWithError("the kernel and the hand loop disagree");
}
BENCHMARK(BM_MatchOfShortTexts)->Iterations(1);

void BM_InFindOverInt64Rows(benchmark::State& state) {
    std::mt19937_64 random(3);
    std::vector<std::int64_t> column(rows);
    for (auto& x : column) x = static_cast<std::int64_t>(random() % 4096);
    q::find found;
    found.values = std::make_shared<std::set<std::int64_t>>();
    // Multiples of 3 from 0 to 4095, 1366 keys in all; with column values drawn from 0 to 4095,
    // about a third of the lookups hit.
    for (std::int64_t k = 0; k < 4096; k += 3) found.values->insert(k);
    const q::condition_value left = q::make_value<vi::int64_span>(std::span(column));
    const q::condition_value right = q::make_value<vi::find_ref>(&found);
    // A reference to the operator's own set, so both sides search the same tree nodes.
    const std::set<std::int64_t>& set = *found.values;
    std::size_t ours_set = 0, hand_set = 0;
    compare(
        state,
        [&] {
            q::value_slot out;
            q::dispatch_in(out, q::node_binding{left}, right);
            ours_set = std::get<vi::truth>(*out).bitmap.bits().count();
        },
        [&] { hand_set = hand_bitmap_count([&](std::size_t i) { return set.count(column[i]) != 0; }); });
    if (ours_set != hand_set) state.SkipWithError("the kernel and the hand loop disagree");
}
BENCHMARK(BM_InFindOverInt64Rows)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
