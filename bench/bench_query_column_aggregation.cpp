// Client-side aggregation of one column, beside the plain loop that computes the same number in
// the same run ("x_plain_loop" = fold time / loop time; the goal for sum, min and count is 1.5 or
// less):
// - sum, min and count over 1M doubles and over 1M int64 (nulls skipped in both loops);
// - population variance beside its power-sum loop;
// - distinct_count of 1M distinct int64 beside 1M inserts into a tsl::robin_map.
#include <benchmark/benchmark.h>
#include <tsl/robin_map.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/best_of.h"
#include "query/evaluation/aggregate_column.h"

namespace {

using namespace mvl::query;
using mvl::aggregation_type;

constexpr std::size_t rows = 1'000'000;
constexpr int rounds = 5;

// Values lie between -1000 and 1000 and none is NaN, so the null tests in the loops cost a compare
// but skip no row. Row i has time i s, already ascending.
std::shared_ptr<timestamped_column> double_column() {
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> d(-1000, 1000);
    auto column = std::make_shared<timestamped_column>(rows_from_nodes, 0);
    column->reserve(rows);
    for (std::size_t i = 0; i < rows; ++i)
        column->append(mvl::timespec{static_cast<std::int64_t>(i), 0}, d(random));
    return column;
}

// Distinct values in a shuffled order, so that the map sees no pattern.
std::shared_ptr<timestamped_column> int64_column() {
    std::vector<std::int64_t> values(rows);
    // Each step adds 7919, so no value repeats: they run from -3,000,000,000 to 999,999 * 7919 -
    // 3,000,000,000 = 4,918,992,081. A running sum of them in any order stays below 5e15, far
    // inside int64.
    for (std::size_t i = 0; i < rows; ++i) values[i] = static_cast<std::int64_t>(i * 7919) - 3'000'000'000;
    std::shuffle(values.begin(), values.end(), std::mt19937_64(9));
    auto column = std::make_shared<timestamped_column>(rows_from_nodes, 2);
    column->reserve(rows);
    for (std::size_t i = 0; i < rows; ++i)
        column->append(mvl::timespec{static_cast<std::int64_t>(i), 0}, values[i]);
    return column;
}

// Value has to be the type the column really stores, as rows<>() picks the typed rows by it. Both
// passes run `rounds` times per iteration and add their best time to the totals. The time the
// library itself reports spans both passes, so only the counters compare them.
template <class Value, class Loop>
void against_plain_loop(benchmark::State& state, const timestamped_column& column, aggregation_type code,
                        Loop&& loop) {
    const auto& values = column.rows<column_rows<Value>>().values;
    double fold = 0, plain = 0;
    for (auto _ : state) {
        fold += mvl::bench::best_seconds_of(rounds, [&] {
            aggregation_state s = fold_column(column, code);
            // The address is handed over so that the state must exist in memory and the fold can't
            // be dropped as unused.
            benchmark::DoNotOptimize(&s);
        });
        plain += mvl::bench::best_seconds_of(rounds, [&] {
            auto r = loop(values);
            benchmark::DoNotOptimize(r);
        });
    }
    // One pass per iteration is counted, since only the best of the five rounds was added: 0.002 s
    // over one iteration of 1,000,000 rows is 2 ns per row.
    const double n = static_cast<double>(state.iterations()) * rows;
    state.counters["fold_ns_per_row"] = fold * 1e9 / n;
    state.counters["loop_ns_per_row"] = plain * 1e9 / n;
    state.counters["x_plain_loop"] = fold / (plain > 0 ? plain : 1e-12);
}

// NaN compares unequal even to itself, so the double overload needs isnan() where int64 can test
// for one value. The loop templates pick the overload by Value.
bool null_of(double v) {
    return std::isnan(v);
}
bool null_of(std::int64_t v) {
    return v == int64_null;
}

template <class Value>
auto sum_loop(const std::vector<Value>& values) {
    Value total = 0;
    std::uint64_t n = 0;
    for (const Value v : values) {
        if (null_of(v)) continue;
        total += v;
        ++n;
    }
    // Adding the count keeps n in use, so the compiler can't drop the counting. The result is
    // therefore not the plain sum: {1.5, NaN, 2} gives 3.5 + 2 = 5.5.
    return total + static_cast<Value>(n);
}

template <class Value>
auto min_loop(const std::vector<Value>& values) {
    // Needs at least one value, as front() of an empty vector is undefined.
    Value best = values.front();
    std::size_t at = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (null_of(values[i])) continue;
        // The strict < keeps the first of equal minima. The index joins the result only to stay in
        // use: {3, 1, 2} has best 1 at index 1 and returns 2.
        if (values[i] < best) {
            best = values[i];
            at = i;
        }
    }
    return best + static_cast<Value>(at);
}

template <class Value>
auto count_loop(const std::vector<Value>& values) {
    std::uint64_t n = 0;
    for (const Value v : values) n += null_of(v) ? 0 : 1;
    return n;
}

void BM_DoubleSum(benchmark::State& state) {
    const auto c = double_column();
    against_plain_loop<double>(state, *c, aggregation_type::sum, sum_loop<double>);
}
void BM_DoubleMin(benchmark::State& state) {
    const auto c = double_column();
    against_plain_loop<double>(state, *c, aggregation_type::min, min_loop<double>);
}
void BM_DoubleCount(benchmark::State& state) {
    const auto c = double_column();
    against_plain_loop<double>(state, *c, aggregation_type::count, count_loop<double>);
}
void BM_Int64Sum(benchmark::State& state) {
    const auto c = int64_column();
    // The int64 sum keeps a double shadow beside the exact total; so does the loop.
    against_plain_loop<std::int64_t>(state, *c, aggregation_type::sum,
                                     [](const std::vector<std::int64_t>& values) {
                                         // The partial sums of int64_column() stay below 2^53, so
                                         // the double shadow is exact here too. Returning the
                                         // three numbers added together keeps all of them in use.
                                         std::int64_t total = 0;
                                         double shadow = 0;
                                         std::uint64_t n = 0;
                                         for (const std::int64_t v : values) {
                                             if (v == int64_null) continue;
                                             total += v;
                                             shadow += static_cast<double>(v);
                                             ++n;
                                         }
                                         return shadow + static_cast<double>(total) + static_cast<double>(n);
                                     });
}
void BM_Int64Min(benchmark::State& state) {
    const auto c = int64_column();
    against_plain_loop<std::int64_t>(state, *c, aggregation_type::min, min_loop<std::int64_t>);
}
void BM_Int64Count(benchmark::State& state) {
    const auto c = int64_column();
    against_plain_loop<std::int64_t>(state, *c, aggregation_type::count, count_loop<std::int64_t>);
}
void BM_Variance(benchmark::State& state) {
    const auto c = double_column();
    against_plain_loop<double>(state, *c, aggregation_type::population_variance,
                               [](const std::vector<double>& values) {
                                   double s1 = 0, s2 = 0;
                                   std::uint64_t n = 0;
                                   for (const double x : values) {
                                       if (std::isnan(x)) continue;
                                       s1 += x;
                                       s2 += x * x;
                                       ++n;
                                   }
                                   // n counts the non-null values alone, so mean and variance
                                   // leave nulls out. {1, 3} gives s1 = 4, s2 = 10, mean 2 and 10
                                   // / 2 - 4 = 1.
                                   const double mean = s1 / static_cast<double>(n);
                                   return s2 / static_cast<double>(n) - mean * mean;
                               });
}
void BM_DistinctCount(benchmark::State& state) {
    const auto c = int64_column();
    against_plain_loop<std::int64_t>(state, *c, aggregation_type::distinct_count,
                                     [](const std::vector<std::int64_t>& values) {
                                         tsl::robin_map<std::int64_t, std::uint64_t> seen;
                                         // operator[] inserts a new key with count 0 before ++
                                         // raises it. As the 1,000,000 values are distinct, every
                                         // step is an insert, and the map, not reserved, pays for
                                         // its growth inside the timed loop.
                                         for (const std::int64_t v : values) ++seen[v];
                                         return seen.size();
                                     });
}

// One iteration already holds five rounds of each pass; the fixed count keeps the library from
// choosing its own.
BENCHMARK(BM_DoubleSum)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DoubleMin)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DoubleCount)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Int64Sum)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Int64Min)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Int64Count)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Variance)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DistinctCount)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
