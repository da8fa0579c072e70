// ferrando's reading side: decoding and keying a generated ITCH file of 2 GiB (MVL_BENCH_ITCH_BYTES
// to change it, up to 4 GiB and beyond), against a memcpy of the same bytes measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/best_of.h"
#include "tests/itch/itch_writer.h"
#include "tools/import/itch_decoder.h"

namespace {

// Repeats one generated block whole, so the file ends on a block boundary and may pass the wanted
// size by less than one block.
std::vector<std::uint8_t> large_file() {
    const char* wanted = std::getenv("MVL_BENCH_ITCH_BYTES");
    // The variable is a plain decimal byte count with no suffixes: strtoull stops at the first
    // non-digit, so "4G" reads as 4 and yields a single block.
    const std::uint64_t target =
        wanted != nullptr ? std::strtoull(wanted, nullptr, 10) : (std::uint64_t{2} << 30);
    mvl::itch::testing::file_knobs knobs;
    knobs.symbols = 500;
    knobs.messages_per_symbol = 2000;
    mvl::itch::testing::file_summary summary;
    const std::vector<std::uint8_t> block = mvl::itch::testing::write_itch_file(knobs, summary);
    std::vector<std::uint8_t> file;
    // The extra block leaves room for the last copy's overshoot, so the inserts never reallocate
    // and copy gigabytes over.
    file.reserve(target + block.size());
    while (file.size() < target) file.insert(file.end(), block.begin(), block.end());
    return file;
}

void decode_against_memcpy(benchmark::State& state) {
    static const std::vector<std::uint8_t> file = large_file();
    // Zero-filling the target touches its pages before the memcpy is timed, keeping page faults
    // out of the reference.
    std::vector<std::uint8_t> copy(file.size());
    const double reference = mvl::bench::best_seconds_of(3, [&] {
        std::memcpy(copy.data(), file.data(), file.size());
        benchmark::ClobberMemory();
    });
    std::uint64_t messages = 0;
    double decoding = 1e9;
    for (auto _ : state) {
        decoding = std::min(decoding, mvl::bench::best_seconds_of(1, [&] {
                                // Reader, counters and directory start afresh in each pass, so
                                // every pass meets unregistered symbols again and the message
                                // count covers one pass only.
                                mvl::itch::frame_reader reader(file.data(), file.size());
                                mvl::itch::read_counters counters;
                                mvl::itch::symbol_directory directory;
                                mvl::itch::message m;
                                for (mvl::itch::frame_result r;
                                     (r = reader.next(m, counters)) != mvl::itch::frame_result::end;) {
                                    if (r != mvl::itch::frame_result::decoded) continue;
                                    const auto key = mvl::itch::message_key(directory, {0, 0}, m);
                                    // A directory message ties its stock_locate to a symbol, and
                                    // it must be registered before the next message is keyed
                                    // against the directory.
                                    if (const auto* sd = std::get_if<mvl::itch::stock_directory>(&m))
                                        directory.register_symbol(sd->stock_locate, key.symbol);
                                    benchmark::DoNotOptimize(key);
                                }
                                messages = counters.decoded_messages;
                            }));
    }
    state.counters["bytes"] = static_cast<double>(file.size());
    state.counters["messages"] = static_cast<double>(messages);
    state.counters["GB_per_s"] = static_cast<double>(file.size()) / decoding / 1e9;
    state.counters["memcpy_GB_per_s"] = static_cast<double>(file.size()) / reference / 1e9;
    // A ratio of times, not of speeds: 1.0 s of decoding against 0.25 s of copying gives 4.
    state.counters["x_memcpy"] = decoding / reference;
}

BENCHMARK(decode_against_memcpy)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
