// Int64 codec throughput on 1M timestamps and 1M random int64 values, beside libstreamvbyte
// over the same 2M 32-bit words and memcpy of the same 8 MB, all in one run. Every line
// carries bytes/s of the 8 MB input and "vs_memcpy", its time over memcpy's time; the codec's own
// lines also carry the ratio they should reach, "target_vs_memcpy".
#include <benchmark/benchmark.h>
#include <streamvbyte.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "persistence/codec/int64_codec.h"

namespace {

// 1 << 20 is 1,048,576 values, which makes 8,388,608 bytes or 2,097,152 32-bit words.
constexpr std::size_t value_count = 1 << 20;
constexpr std::size_t input_bytes = value_count * sizeof(std::int64_t);

// Built on first use and then shared. The fixed seed gives every run the same input, so figures
// from different runs compare.
const std::vector<std::int64_t>& timestamps() {
    static const std::vector<std::int64_t> values = [] {
        std::mt19937_64 rng(1);
        std::vector<std::int64_t> v(value_count);
        std::int64_t t = 1766300000000000000;
        // Each step is 1,000 plus 0 to 1,999,999, so the values rise strictly, by 1,000 to
        // 2,000,999 at a time. The million steps add about 10^12 in total, far from overflowing an
        // int64 that starts near 1.77 * 10^18.
        for (auto& x : v) x = t += 1000 + static_cast<std::int64_t>(rng() % 2000000);
        return v;
    }();
    return values;
}

// Full-range 64-bit values, about half of them negative, with no order or small differences for a
// codec to exploit.
const std::vector<std::int64_t>& random_values() {
    static const std::vector<std::int64_t> values = [] {
        std::mt19937_64 rng(2);
        std::vector<std::int64_t> v(value_count);
        for (auto& x : v) x = static_cast<std::int64_t>(rng());
        return v;
    }();
    return values;
}

// Seconds per memcpy of the 8 MB input, best of a few, measured once per run.
double memcpy_seconds() {
    static const double seconds = [] {
        // Both buffers are written on construction, so their pages are already mapped when the
        // first copy is timed.
        std::vector<char> from(input_bytes, 1), to(input_bytes);
        double best = 1e9;
        for (int round = 0; round < 20; ++round) {
            const auto start = std::chrono::steady_clock::now();
            std::memcpy(to.data(), from.data(), input_bytes);
            benchmark::DoNotOptimize(to.data());
            // Together with DoNotOptimize this makes the compiler treat the copied bytes as read,
            // so it cannot drop the memcpy.
            benchmark::ClobberMemory();
            best = std::min(best,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    }();
    return seconds;
}

using clock_type = std::chrono::steady_clock;

// The ratio each codec line should reach ("target_vs_memcpy"): encode within 4 times memcpy,
// decode within 2; the library lines carry none.
void finish(benchmark::State& state, clock_type::time_point start, double target = 0) {
    if (target > 0) state.counters["target_vs_memcpy"] = target;
    // The clock is read before anything else is computed, so the bookkeeping below stays outside
    // the measured time.
    const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    // Counts the uncompressed input for every line, whatever the block's size, so encoders,
    // decoders and memcpy share one scale.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input_bytes));
    // Mean time per iteration over the best memcpy time: 3 ms against 1 ms gives 3, which would
    // meet the encode target of 4 but miss the decode target of 2.
    state.counters["vs_memcpy"] = seconds / static_cast<double>(state.iterations()) / memcpy_seconds();
}

const std::vector<std::int64_t>& input_of(int which) {
    return which == 0 ? timestamps() : random_values();
}

void codec_encode(benchmark::State& state) {
    const auto& in = input_of(static_cast<int>(state.range(0)));
    std::vector<std::uint8_t> out(mvl::codec::int64_block_bound(value_count));
    // Called for its side effect: the first call runs the 20 reference copies, which must not fall
    // between the start below and finish().
    memcpy_seconds();
    const auto start = clock_type::now();
    std::size_t size = 0;
    for (auto _ : state) {
        size = mvl::codec::encode_int64(out.data(), in.data(), input_bytes);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["block_bytes"] = static_cast<double>(size);
    finish(state, start, 4);
}

void codec_decode(benchmark::State& state) {
    const auto& in = input_of(static_cast<int>(state.range(0)));
    std::vector<std::uint8_t> block(mvl::codec::int64_block_bound(value_count));
    // Shrinks the block to the encoded length, because decode_int64 is given block.size() as the
    // size of its input.
    block.resize(mvl::codec::encode_int64(block.data(), in.data(), input_bytes));
    std::vector<std::int64_t> out(value_count);
    memcpy_seconds();
    const auto start = clock_type::now();
    for (auto _ : state) {
        // A true result means failure, and the run is then reported as an error instead of a
        // figure.
        if (mvl::codec::decode_int64(block.data(), block.size(), out.data(), input_bytes))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    finish(state, start, 2);
}

// The library over the same bytes seen as 2M 32-bit words.
void streamvbyte_encode_words(benchmark::State& state) {
    const auto& in = input_of(static_cast<int>(state.range(0)));
    // Each int64 becomes two words that are coded separately. A timestamp's upper half is about
    // 411 million, above 2^24, so it takes all four data bytes: the library sees none of the
    // closeness between neighbouring timestamps.
    const auto* words = reinterpret_cast<const std::uint32_t*>(in.data());
    std::vector<std::uint8_t> out(streamvbyte_max_compressedbytes(2 * value_count));
    memcpy_seconds();
    const auto start = clock_type::now();
    std::size_t size = 0;
    for (auto _ : state) {
        size = streamvbyte_encode(words, 2 * value_count, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["block_bytes"] = static_cast<double>(size);
    finish(state, start);
}

void streamvbyte_decode_words(benchmark::State& state) {
    const auto& in = input_of(static_cast<int>(state.range(0)));
    const auto* words = reinterpret_cast<const std::uint32_t*>(in.data());
    std::vector<std::uint8_t> block(streamvbyte_max_compressedbytes(2 * value_count));
    // The returned size is not needed: streamvbyte_decode takes the number of words, not the
    // compressed length, so the block can keep its maximum size.
    streamvbyte_encode(words, 2 * value_count, block.data());
    std::vector<std::uint32_t> out(2 * value_count);
    memcpy_seconds();
    const auto start = clock_type::now();
    for (auto _ : state) {
        streamvbyte_decode(block.data(), out.data(), 2 * value_count);
        benchmark::DoNotOptimize(out.data());
    }
    finish(state, start);
}

// Runs memcpy through the same timing path as the codecs. Its "vs_memcpy" sets a mean over all
// iterations against the best of 20 rounds, so a value somewhat above 1 is normal and shows the
// noise to allow for in the other lines.
void memcpy_reference(benchmark::State& state) {
    const auto& in = input_of(static_cast<int>(state.range(0)));
    std::vector<std::int64_t> out(value_count);
    memcpy_seconds();
    const auto start = clock_type::now();
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), input_bytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    finish(state, start);
}

// Argument 0: timestamps, 1: random int64.
BENCHMARK(codec_encode)->ArgName("random")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
// The argument's name becomes part of the line's name, so codec_decode/random:1 is the decode of
// the random values.
BENCHMARK(codec_decode)->ArgName("random")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(streamvbyte_encode_words)->ArgName("random")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(streamvbyte_decode_words)->ArgName("random")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(memcpy_reference)->ArgName("random")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
