// The symbol resolution of a grouped table aggregation of 1,000,000 groups keyed by a symbol
// column (one count state each), beside decoding the same reply bytes, measured in the same run:
// "x_decode" is the time of both symbol passes (collection, and keys written again with the
// names; the names themselves come from a ready map, as from a warm symbol cache) over the
// decode time. A second column of symbol states (points holding a code) is renamed too.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/wire/grouped_symbol_passes.h"

namespace {

using clock_type = std::chrono::steady_clock;
using bytes = std::vector<std::uint8_t>;

constexpr std::int64_t group_count = 1'000'000;

void put_varint(bytes& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}
template <class T>
void put_raw(bytes& out, const T& v) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
    out.insert(out.end(), b, b + sizeof v);
}

// One entry grouped by column 1 (the symbol column): column 0 counts, column 1 its first value.
bytes reply() {
    bytes out;
    put_varint(out, 1);
    for (std::uint64_t v : {0, 0, 10, 0}) put_varint(out, v);
    put_varint(out, 1);
    put_raw(out, std::uint64_t{1});
    put_varint(out, 2);
    for (std::uint64_t column : {0, 1}) {
        put_varint(out, column);
        put_varint(out, group_count);
        for (std::int64_t code = 0; code < group_count; ++code) {
            put_raw(out, std::uint32_t{14});
            out.push_back(1);
            out.push_back(2);
            put_raw(out, code);
        }
        for (std::int64_t code = 0; code < group_count; ++code) {
            put_varint(out, 1);
            if (column == 0) {
                out.push_back(8);
                out.push_back(1);
                put_varint(out, static_cast<std::uint64_t>(code % 7 + 1));
            } else {
                out.push_back(0);
                out.push_back(5);
                put_raw(out, std::int64_t{1});
                put_raw(out, std::int64_t{0});
                put_raw(out, std::uint64_t{1});
                put_raw(out, code);
            }
        }
    }
    return out;
}

void BM_ResolveGroupedSymbols(benchmark::State& state) {
    const bytes body = reply();
    const std::string table = "S";
    const mvl::client::grouped_columns columns = {{0, {2, nullptr}}, {1, {5, &table}}};
    std::unordered_map<std::int64_t, std::string> cache;
    for (std::int64_t code = 0; code < group_count; ++code)
        cache.emplace(code, "symbol." + std::to_string(code));
    double decode_seconds = 0;
    double resolve_seconds = 0;
    for (auto _ : state) {
        mvl::client::table_aggregation_results results;
        mvl::serialization::input_stream in(body.data(), body.size());
        auto start = clock_type::now();
        if (mvl::client::read_table_aggregation_results(in, results))
            state.SkipWithError("undecodable reply");
        decode_seconds += std::chrono::duration<double>(clock_type::now() - start).count();

        start = clock_type::now();
        mvl::client::symbol_resolvers resolvers;
        if (!mvl::client::collect_grouped_symbol_codes(results, columns, resolvers))
            state.SkipWithError("collection refused");
        for (auto& [name, resolver] : resolvers) {
            for (std::int64_t code : resolver.wanted) resolver.names.emplace(code, cache.at(code));
            resolver.wanted.clear();
        }
        if (!mvl::client::rename_grouped_symbols(results, columns, resolvers))
            state.SkipWithError("rename refused");
        resolve_seconds += std::chrono::duration<double>(clock_type::now() - start).count();
        benchmark::DoNotOptimize(results.entries.size());
    }
    state.counters["x_decode"] = resolve_seconds / decode_seconds;
    state.counters["groups"] = static_cast<double>(group_count);
    state.counters["reply_MiB"] = static_cast<double>(body.size()) / (1 << 20);
}

}  // namespace

BENCHMARK(BM_ResolveGroupedSymbols)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
