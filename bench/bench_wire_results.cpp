// Decoding result messages, each beside memcpy of the same wire bytes measured in the same run:
// the "x_memcpy" counter is the decode time over the memcpy time.
//   - one chunk of 1M doubles (one block copy: the ratio should stay near 1);
//   - a chunk of 100k strings in each value form (copied into the chunk's arena);
//   - grouped results with 1M groups (keys checked and copied, one state per group).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "client/wire/column_chunk.h"
#include "client/wire/grouped_table_results.h"

namespace {

using mvl::serialization::input_stream;
using wire_bytes = std::vector<std::uint8_t>;

constexpr std::size_t double_count = 1'000'000;
constexpr std::size_t string_count = 100'000;
constexpr std::size_t group_count = 1'000'000;

void put_varint(wire_bytes& out, std::uint64_t v) {
    std::uint8_t scratch[10];
    const std::size_t n = mvl::serialization::encode_varint(scratch, v);
    out.insert(out.end(), scratch, scratch + n);
}

void put_le(wire_bytes& out, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

const wire_bytes& double_chunk_wire() {
    static const wire_bytes bytes = [] {
        wire_bytes out = {0x01, 0x00, 0x00, 0x00};
        put_varint(out, double_count);
        for (std::size_t i = 0; i < double_count; ++i) {
            const double v = static_cast<double>(i) * 0.25;
            std::uint64_t raw = 0;
            std::memcpy(&raw, &v, 8);
            put_le(out, raw, 8);
        }
        return out;
    }();
    return bytes;
}

// Strings of 8 to 31 bytes, as symbols and short texts are.
std::string sample_string(std::size_t i) {
    return "value-" + std::to_string(i * 7919) + std::string(i % 17, 'x');
}

wire_bytes string_chunk_wire(bool span_form) {
    wire_bytes out = {0x01, 0x00, 0x00, 0x00};
    if (span_form) {
        put_varint(out, ~std::uint64_t{0});
        put_varint(out, string_count);
    } else {
        put_varint(out, string_count);
    }
    for (std::size_t i = 0; i < string_count; ++i) {
        const std::string s = sample_string(i);
        if (!span_form) out.push_back(0x04);
        put_varint(out, s.size());
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

const wire_bytes& grouped_wire() {
    static const wire_bytes bytes = [] {
        // Header 1, one column (kind 8, table "t", column "c", no arguments), then the groups:
        // all int64 keys first, then one count state per group.
        wire_bytes out = {0x01, 0x01, 0x08, 0x01, 't', 0x01, 'c', 0x00};
        put_varint(out, group_count);
        for (std::size_t i = 0; i < group_count; ++i) {
            put_le(out, 14, 4);
            out.push_back(1);
            out.push_back(2);
            put_le(out, i * 1000, 8);
        }
        for (std::size_t i = 0; i < group_count; ++i) {
            out.insert(out.end(), {0x01, 0x08, 0x01});
            put_varint(out, i % 100);
        }
        return out;
    }();
    return bytes;
}

// Seconds per memcpy of the bytes, measured in this run.
double memcpy_seconds(const wire_bytes& bytes) {
    wire_bytes copy(bytes.size());
    constexpr int rounds = 20;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

// Time per iteration over memcpy's time for the same bytes.
void set_ratio(benchmark::State& state, const wire_bytes& bytes, std::size_t items) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items));
    state.counters["x_memcpy"] =
        benchmark::Counter(memcpy_seconds(bytes) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_decode_chunk_of_1M_doubles(benchmark::State& state) {
    const wire_bytes& bytes = double_chunk_wire();
    mvl::protocol::double_chunks chunks;
    for (auto _ : state) {
        input_stream in(bytes.data(), bytes.size());
        if (mvl::serialization::read_double_chunks(in, chunks)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(chunks.data());
        benchmark::ClobberMemory();
    }
    set_ratio(state, bytes, double_count);
}

void BM_memcpy_chunk_of_1M_doubles(benchmark::State& state) {
    const wire_bytes& bytes = double_chunk_wire();
    wire_bytes copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_decode_100k_strings(benchmark::State& state) {
    const wire_bytes bytes = string_chunk_wire(state.range(0) != 0);
    for (auto _ : state) {
        // A fresh vector each time: the arena is the chunk's, and a reused chunk keeps its bytes.
        mvl::protocol::blob_chunks chunks;
        input_stream in(bytes.data(), bytes.size());
        if (mvl::serialization::read_blob_chunks(in, chunks)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(chunks.data());
    }
    set_ratio(state, bytes, string_count);
}

void BM_decode_grouped_results_1M_groups(benchmark::State& state) {
    const wire_bytes& bytes = grouped_wire();
    for (auto _ : state) {
        mvl::query::grouped_table_results results;
        input_stream in(bytes.data(), bytes.size());
        if (mvl::serialization::read_grouped_table_results(in, results)) state.SkipWithError("decode failed");
        if (results.columns.begin()->second.size() != group_count) state.SkipWithError("groups lost");
        benchmark::DoNotOptimize(results);
    }
    set_ratio(state, bytes, group_count);
    // The rate to reach: ten million groups a second.
    state.counters["target_items_per_second"] = 1e7;
}

}  // namespace

BENCHMARK(BM_decode_chunk_of_1M_doubles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_memcpy_chunk_of_1M_doubles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_decode_100k_strings)->ArgName("span_form")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_decode_grouped_results_1M_groups)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
