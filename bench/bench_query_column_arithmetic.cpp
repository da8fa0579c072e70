// Column arithmetic of value expressions over 1M rows, one run: each operation through the
// operator dispatch beside a hand-written loop over the same vectors writing the same rows into
// reserved vectors ("x_loop" = the dispatch's best time over the loop's; the goal is at most 1.5
// for the numeric kernels). x + y runs over equal and over interleaved times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "bench/best_of.h"
#include "query/evaluation/operator_dispatch.h"
#include "runtime/memory/buffer.h"

namespace {

namespace q = mvl::query;

constexpr std::size_t rows = 1'000'000;
constexpr int rounds = 7;
constexpr std::int64_t null = std::numeric_limits<std::int64_t>::min();

// Ascending for a positive step, the order the merge below relies on: times(0, 2) gives 0, 2, ...
// 1,999,998.
std::vector<mvl::timespec> times(std::int64_t first, std::int64_t step) {
    std::vector<mvl::timespec> t(rows);
    for (std::size_t i = 0; i < rows; ++i) t[i] = {first + static_cast<std::int64_t>(i) * step, 0};
    return t;
}

std::shared_ptr<q::timestamped_column> int64s(const std::vector<mvl::timespec>& t, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    q::int64_rows r;
    r.times = t;
    r.values.resize(rows);
    // Values run from 1 to 1,000,000, with about one in 64 forced to 1. None is 0 or null, so the
    // loops test for their special cases but don't take them. `t` needs `rows` entries, to match
    // the values.
    for (auto& v : r.values) v = random() % 64 == 0 ? 1 : static_cast<std::int64_t>(random() % 1'000'000) + 1;
    auto c = std::make_shared<q::timestamped_column>(2, 2);
    c->take_rows(std::move(r));
    return c;
}

std::shared_ptr<q::timestamped_column> strings(const std::vector<mvl::timespec>& t) {
    q::buffer_rows r;
    r.times = t;
    r.values.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i) r.values.push_back(mvl::make_shared_buffer("key", 3));
    auto c = std::make_shared<q::timestamped_column>(2, 5);
    c->take_rows(std::move(r));
    return c;
}

template <class Ours, class Loop>
void compare(benchmark::State& state, Ours ours, Loop loop) {
    double ours_s = 0, loop_s = 0;
    // Rounds alternate, so that both passes meet the allocator in the same state.
    for (auto _ : state) {
        // 1e9 s is above any real time, so the first round replaces it. The reset also means that
        // the counters show the last iteration alone.
        ours_s = loop_s = 1e9;
        for (int round = 0; round < rounds; ++round) {
            // The pointer returned by ours() is released inside the timed lambda, so giving up the
            // result counts in its time. The loop's pointer is only passed on as a value, never
            // read through.
            ours_s = std::min(
                ours_s, mvl::bench::best_seconds_of(1, [&] { benchmark::DoNotOptimize(ours().get()); }));
            loop_s =
                std::min(loop_s, mvl::bench::best_seconds_of(1, [&] { benchmark::DoNotOptimize(loop()); }));
        }
    }
    state.counters["ours_ms"] = ours_s * 1e3;
    state.counters["loop_ms"] = loop_s * 1e3;
    state.counters["x_loop"] = ours_s / (loop_s > 0 ? loop_s : 1e-12);
}

// Built on the first call and then shared by the benchmarks. They ask for it before compare()
// starts, so building it is not timed.
const std::vector<mvl::timespec>& even_times() {
    static const auto t = times(0, 2);
    return t;
}
const std::vector<mvl::timespec>& odd_times() {
    static const auto t = times(1, 2);
    return t;
}

void times_two(benchmark::State& state) {
    const auto x = int64s(even_times(), 1);
    const auto two = std::make_shared<q::timestamped_column>(1, 2);
    // One row with the null time is the constant operand, applied to each row of x; the loop
    // multiplies by a literal 2 instead.
    two->append(mvl::timespec::null(), std::int64_t{2});
    const auto& xr = x->rows<q::int64_rows>();
    compare(
        state, [&] { return q::apply_binary_operator<q::times>(x, two); },
        [&] {
            q::int64_rows out;
            out.times = xr.times;
            out.values.reserve(rows);
            // Null is tested first, as doubling the smallest int64 would overflow.
            for (const std::int64_t v : xr.values) out.values.push_back(v == null ? null : v * 2);
            return out.values.data();
        });
}

// The reference merge of two ascending series, with the zero for a side's missing row.
template <class Element>
std::int64_t* merge_loop(const q::int64_rows& a, const q::int64_rows& b, q::int64_rows& out,
                         Element element) {
    // clear() keeps the capacity, so with `out` owned by the caller only the first round
    // allocates. The reserve covers the largest result, when no time is shared: 2,000,000 rows
    // here. Equal times fill half of it.
    out.times.clear();
    out.values.clear();
    out.times.reserve(a.times.size() + b.times.size());
    out.values.reserve(a.times.size() + b.times.size());
    std::size_t i = 0, j = 0;
    // Each step takes the smaller time and moves past it, so the output stays ascending: times {0,
    // 2} and {1, 2} give 0 (a, 0), 1 (0, b) and 2 (a, b). The time is pushed before i++ or j++
    // moves the index.
    while (i < a.times.size() && j < b.times.size()) {
        if (a.times[i] == b.times[j]) {
            out.times.push_back(a.times[i]);
            out.values.push_back(element(a.values[i++], b.values[j++]));
        } else if (a.times[i] < b.times[j]) {
            out.times.push_back(a.times[i]);
            out.values.push_back(element(a.values[i++], 0));
        } else {
            out.times.push_back(b.times[j]);
            out.values.push_back(element(0, b.values[j++]));
        }
    }
    // At most one of the two tails has rows left. For even against odd times it is the second,
    // with the single row at 1,999,999.
    for (; i < a.times.size(); ++i) {
        out.times.push_back(a.times[i]);
        out.values.push_back(element(a.values[i], 0));
    }
    for (; j < b.times.size(); ++j) {
        out.times.push_back(b.times[j]);
        out.values.push_back(element(0, b.values[j]));
    }
    return out.values.data();
}

void aligned(benchmark::State& state, bool interleaved) {
    const auto x = int64s(even_times(), 1);
    const auto y = int64s(interleaved ? odd_times() : even_times(), 2);
    q::int64_rows out;
    compare(
        state, [&] { return q::apply_binary_operator<q::plus>(x, y); },
        [&] {
            return merge_loop(x->rows<q::int64_rows>(), y->rows<q::int64_rows>(), out,
                              [](std::int64_t a, std::int64_t b) {
                                  // Unsigned addition wraps where signed overflow would be
                                  // undefined. For interleaved times one side is 0, so the other
                                  // value passes unchanged.
                                  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) +
                                                                   static_cast<std::uint64_t>(b));
                              });
        });
}

void plus_equal_times(benchmark::State& state) {
    aligned(state, false);
}
void plus_interleaved_times(benchmark::State& state) {
    aligned(state, true);
}

void divide(benchmark::State& state) {
    const auto x = int64s(even_times(), 3);
    const auto y = int64s(even_times(), 4);
    q::int64_rows out;
    compare(
        state, [&] { return q::apply_binary_operator<q::divide>(x, y); },
        [&] {
            return merge_loop(x->rows<q::int64_rows>(), y->rows<q::int64_rows>(), out,
                              [](std::int64_t a, std::int64_t b) {
                                  // Zero is tested first because an integer division by it is
                                  // undefined; other quotients truncate, so 7 / 2 is 3.
                                  return b == 0 ? null : b == -1 ? -a : a / b;
                              });
        });
}

void negate(benchmark::State& state) {
    const auto x = int64s(even_times(), 5);
    const auto& xr = x->rows<q::int64_rows>();
    compare(
        state, [&] { return q::apply_unary_operator(x); },
        [&] {
            q::int64_rows out;
            out.times.reserve(rows);
            out.values.reserve(rows);
            for (std::size_t i = 0; i < rows; ++i) {
                // A null row is dropped, so times and values are appended together, row by row,
                // and the times can't be copied whole as in times_two().
                if (xr.values[i] == null) continue;
                out.times.push_back(xr.times[i]);
                out.values.push_back(-xr.values[i]);
            }
            return out.values.data();
        });
}

void concat_int(benchmark::State& state) {
    const auto s = strings(even_times());
    const auto i = int64s(even_times(), 6);
    const auto& sr = s->rows<q::buffer_rows>();
    const auto& ir = i->rows<q::int64_rows>();
    compare(
        state, [&] { return q::apply_binary_operator<q::concat>(s, i); },
        [&] {
            q::buffer_rows out;
            out.times = sr.times;
            out.values.reserve(rows);
            for (std::size_t k = 0; k < rows; ++k) {
                // The longest int64, -9223372036854775808, takes 20 characters. to_chars() writes
                // no terminator, so the length comes from its end pointer.
                char digits[24];
                const auto end = std::to_chars(digits, digits + sizeof digits, ir.values[k]).ptr;
                const std::size_t n = static_cast<std::size_t>(end - digits);
                // Sized once for both parts, then filled by two copies: "key" and 42 make 3 + 2 =
                // 5 bytes, "key42".
                auto b = mvl::make_shared_buffer(sr.values[k]->size() + n);
                std::memcpy(b->data(), sr.values[k]->data(), sr.values[k]->size());
                std::memcpy(b->data() + sr.values[k]->size(), digits, n);
                out.values.push_back(std::move(b));
            }
            return out.values.data();
        });
}

}  // namespace

// One iteration holds seven rounds of both passes, and the library's own time covers them
// together; x_loop is the figure that compares them.
BENCHMARK(times_two)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(plus_equal_times)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(plus_interleaved_times)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(negate)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(divide)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(concat_int)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
