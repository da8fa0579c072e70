// Frame writing and reading, and varint decoding, each beside memcpy of the same bytes measured
// in the same run: the "x_memcpy" counter is the operation's time over memcpy's time, and
// "target_x_memcpy" the ratio it should reach.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "client/wire/frame.h"
#include "runtime/serialization/varint_batch.h"

namespace {

using mvl::protocol::message;
using mvl::serialization::input_stream;

constexpr std::size_t request_count = 10'000;
constexpr std::size_t varint_count = 1'000'000;

const std::vector<std::uint8_t>& payload() {
    static const std::vector<std::uint8_t> bytes(24, 0x5A);
    return bytes;
}

message carrier_batch() {
    std::vector<mvl::chord::chord_carrier_request> requests(request_count);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        auto& r = requests[i];
        // The cast keeps the low byte, so the fill repeats every 256 requests (request 256 is
        // filled with 0 again), while client_id differs in each request.
        r.id.fill(static_cast<std::uint8_t>(i));
        r.client_id = i;
        r.uuid = {i * 7, i * 13, {}, static_cast<std::uint32_t>(i)};
        r.options = 0x38;
        r.flag = 1;
        r.payload_kind = 2;
        r.payload = payload();
    }
    return requests;
}

std::vector<std::uint8_t> flatten(const mvl::serialization::output_buffers& out) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(out.total_length()));
    out.flatten(bytes.data());
    return bytes;
}

const std::vector<std::uint8_t>& batch_frame() {
    // Encoded once, on the first call. The write benchmark takes its buffer size from this frame
    // and the read benchmark decodes it, so both work on the same batch.
    static const std::vector<std::uint8_t> bytes = [] {
        mvl::serialization::output_buffers out;
        mvl::buffer scratch;
        mvl::protocol::write_frame(carrier_batch(), out, scratch);
        return flatten(out);
    }();
    return bytes;
}

const std::vector<std::uint8_t>& varints() {
    static const std::vector<std::uint8_t> bytes = [] {
        // The fixed seed gives the same values on every run, so the byte count and the mix of
        // lengths stay comparable between runs.
        std::mt19937_64 gen(7);
        // Ten bytes is the longest varint of a 64-bit value (7 bits per byte), so the buffer holds
        // even the worst case; the resize below cuts it to the bytes written.
        std::vector<std::uint8_t> out(varint_count * 10);
        std::size_t n = 0;
        for (std::size_t i = 0; i < varint_count; ++i) {
            // Mostly short values, as counts, ids and lengths are, with some wide ones.
            const std::uint64_t v = gen() >> (gen() % 64);
            // Values lie back to back, with n at the next free byte. A shift of 57 leaves at most
            // 7 bits, hence one byte; a shift of 0 can need all ten.
            n += mvl::serialization::encode_varint(out.data() + n, v);
        }
        out.resize(n);
        return out;
    }();
    return bytes;
}

// Seconds per memcpy of `size` bytes, measured now.
double memcpy_seconds(std::size_t size) {
    // Constructing both vectors writes to all their pages, so first-touch page faults fall before
    // the clock starts.
    std::vector<std::uint8_t> from(size, 1);
    std::vector<std::uint8_t> to(size);
    constexpr int rounds = 20;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        std::memcpy(to.data(), from.data(), size);
        benchmark::DoNotOptimize(to.data());
        // Together with DoNotOptimize this makes the compiler treat the copied bytes as used, so
        // it can't drop the repeated, identical copies.
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

// Records throughput, the ratio of this benchmark's time per iteration to memcpy's, and the ratio
// it should reach ("target_x_memcpy").
void report(benchmark::State& state, std::size_t bytes, std::chrono::steady_clock::time_point start,
            double target) {
    state.counters["target_x_memcpy"] = target;
    // Taken before memcpy_seconds() runs below, so the time of the reference copies stays out of
    // the benchmark's own figure.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    const double per_iteration = elapsed / static_cast<double>(state.iterations());
    // An operation of 6 ms per iteration over a memcpy of 2 ms gives 3.
    state.counters["x_memcpy"] = per_iteration / memcpy_seconds(bytes);
}

void BM_write_frame_10000_requests(benchmark::State& state) {
    const message batch = carrier_batch();
    mvl::serialization::output_buffers out;
    mvl::buffer scratch;
    // flatten() gets a bare pointer and no size, so this buffer must be as long as the frame;
    // batch_frame() encodes an equal batch. Calling it here also keeps that first encoding out of
    // the timed loop.
    std::vector<std::uint8_t> wire(batch_frame().size());
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        mvl::protocol::write_frame(batch, out, scratch);
        out.flatten(wire.data());  // what a plain session does with more than 16 pieces
        benchmark::DoNotOptimize(wire.data());
        benchmark::ClobberMemory();
    }
    report(state, wire.size(), start, 3);
}

void BM_read_frame_10000_requests(benchmark::State& state) {
    const std::vector<std::uint8_t>& wire = batch_frame();
    // Declared outside the loop, so each read after the first decodes into a message that already
    // holds the previous result.
    message m = std::vector<mvl::chord::chord_carrier_request>();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // A new stream per iteration starts again at the first byte of the frame.
        input_stream in(wire.data(), wire.size());
        if (mvl::protocol::read_message(in, m)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(m);
    }
    report(state, wire.size(), start, 5);
}

// Copies the real frame bytes and reports throughput alone, as a line to read beside the two frame
// benchmarks; the x_memcpy counters come from memcpy_seconds() instead.
void BM_memcpy_frame_bytes(benchmark::State& state) {
    const std::vector<std::uint8_t>& wire = batch_frame();
    std::vector<std::uint8_t> copy(wire.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), wire.data(), wire.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
}

void BM_decode_1M_varints(benchmark::State& state) {
    const std::vector<std::uint8_t>& bytes = varints();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        input_stream in(bytes.data(), bytes.size());
        // The sum may wrap modulo 2^64, which is well defined for unsigned values; it exists to
        // keep each decoded value in use. The loop below carries no count and ends at the first
        // read that returns an error, as at the end of the bytes.
        std::uint64_t sum = 0;
        std::uint64_t v = 0;
        while (!mvl::serialization::read_varint64(in, v)) sum += v;
        benchmark::DoNotOptimize(sum);
    }
    report(state, bytes.size(), start, 12);
}

// The same varints decoded a run at a time into a small buffer, as a consumer of a counted run
// of numbers does.
void BM_decode_1M_varints_batched(benchmark::State& state) {
    const std::vector<std::uint8_t>& bytes = varints();
    std::vector<std::uint64_t> values(4096);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        input_stream in(bytes.data(), bytes.size());
        std::uint64_t sum = 0;
        for (std::size_t done = 0; done < varint_count; done += values.size()) {
            // 1,000,000 values make 244 full batches of 4096 and a last one of 576. Without the
            // minimum, that last call would ask for more values than the stream still holds.
            const std::size_t n = std::min(values.size(), varint_count - done);
            if (mvl::serialization::read_varints(in, values.data(), n)) state.SkipWithError("decode failed");
            // Bounded by n, because after the short last batch the rest of the buffer still holds
            // values of the batch before.
            for (std::size_t i = 0; i < n; ++i) sum += values[i];
        }
        benchmark::DoNotOptimize(sum);
    }
    // Same bytes and same target as the one-at-a-time decoder, so the two x_memcpy figures compare
    // directly.
    report(state, bytes.size(), start, 12);
}

void BM_memcpy_varint_bytes(benchmark::State& state) {
    const std::vector<std::uint8_t>& bytes = varints();
    std::vector<std::uint8_t> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

}  // namespace

BENCHMARK(BM_write_frame_10000_requests);
BENCHMARK(BM_memcpy_frame_bytes);
BENCHMARK(BM_read_frame_10000_requests);
BENCHMARK(BM_decode_1M_varints);
BENCHMARK(BM_decode_1M_varints_batched);
BENCHMARK(BM_memcpy_varint_bytes);

BENCHMARK_MAIN();
