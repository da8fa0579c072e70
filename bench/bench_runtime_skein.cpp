// Skein-256 entry ids over alias-sized inputs and over 1 MiB, each beside libsodium's BLAKE2b
// (crypto_generichash, 32-byte output) over the same bytes in the same run. The "ratio" counter
// is Skein time / BLAKE2b time for that input size.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "runtime/names/entry_id.h"

namespace {

// Deterministic input is hashed by both algorithms, and the Skein benchmark then divides its own
// time per hash by a BLAKE2b time taken over the same buffer. For n = 21 the input is the letters
// a to t followed by a zero byte; n = 0 gives an empty vector.
std::vector<std::uint8_t> input(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>('a' + i % 26);
    if (n > 0) v[n - 1] = 0;  // an alias and its NUL
    return v;
}

double seconds_per_hash_blake2b(const std::vector<std::uint8_t>& in) {
    unsigned char out[32];
    // Small inputs need many rounds for a measurable span: 200,000 hashes of 21 bytes cover 4.2
    // MB, while 64 hashes of 1 MiB cover 64 MiB.
    const int rounds = in.size() > 4096 ? 64 : 200'000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        crypto_generichash(out, sizeof out, in.data(), in.size(), nullptr, 0);
        benchmark::DoNotOptimize(out);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void report(benchmark::State& state, const std::vector<std::uint8_t>& in, double own_seconds) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
    // The reference is measured here, after the timed loop has ended, so it adds nothing to
    // Skein's time. A ratio of 2 means Skein took twice as long.
    state.counters["ratio_to_blake2b"] = own_seconds / seconds_per_hash_blake2b(in);
}

void skein256(benchmark::State& state) {
    const auto in = input(static_cast<std::size_t>(state.range(0)));
    // A separate clock is kept because the ratio needs seconds per hash inside this function.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(mvl::chord::make_id(in.data(), in.size()));
    const double own = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                       static_cast<double>(state.iterations());
    report(state, in, own);
}

void blake2b(benchmark::State& state) {
    const auto in = input(static_cast<std::size_t>(state.range(0)));
    unsigned char out[32];
    for (auto _ : state) {
        crypto_generichash(out, sizeof out, in.data(), in.size(), nullptr, 0);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

}  // namespace

BENCHMARK(skein256)->Arg(21)->Arg(1 << 20);
BENCHMARK(blake2b)->Arg(21)->Arg(1 << 20);

int main(int argc, char** argv) {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure. It has to run before the first crypto_generichash call.
    if (sodium_init() < 0) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
