// The condition parts the FROM tables' fetches carry, for N tables alike under a left-deep OR of M
// terms (v = k), as the request phase makes them: "prepare_ms" works out the parts once per
// distinct part (one here), "spell_ms" writes every table's bytes from its part's template, and
// "per_table_ms" is each table narrowing, copying and writing the whole condition itself (the
// request phase before the parts were shared), run once. "prepare_ns_per_table_and_term" should
// stay flat over the rows (linear in tables + terms); per_table_ms grows with tables x terms.
// Spelling is a copy of the bytes the fetches carry, tables x part bytes, so "spell_ratio" is
// spell_ms over a memcpy of as many bytes ("memcpy_ms").
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/best_of.h"
#include "client/requests/expression_request.h"
#include "query/execution/table_condition_parts.h"
#include "query/planner/table_binding.h"
#include "query/tree/tree_copy.h"

namespace {

namespace q = mvl::query;
using condition = q::v0::conditional_expression;

condition or_of_terms(std::size_t terms) {
    const auto term = [](std::size_t k) {
        return condition(q::make_binary_condition<q::equal>(
            condition(q::identifier("v")), condition(static_cast<std::int64_t>(k)), q::equal{}));
    };
    condition chain = term(0);
    for (std::size_t k = 1; k < terms; ++k)
        chain = condition(q::make_binary_condition<q::or_>(std::move(chain), term(k), q::or_{}));
    return chain;
}

std::vector<q::table_info> tables_of(std::size_t n) {
    std::vector<q::table_info> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i].name = fmt::format("t{}", i);
        out[i].columns.emplace("v", q::column_info{2, 1, std::nullopt});
        out[i].columns.emplace("w", q::column_info{0, 2, std::nullopt});
    }
    return out;
}

void BM_ConditionParts(benchmark::State& state) {
    const auto table_count = static_cast<std::size_t>(state.range(0));
    const auto terms = static_cast<std::size_t>(state.range(1));
    const std::vector<q::table_info> tables = tables_of(table_count);
    std::vector<const q::table_info*> given;
    for (const q::table_info& t : tables) given.push_back(&t);
    const condition c = or_of_terms(terms);

    double prepare = 1e9, spell = 1e9;
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::optional<q::table_condition_parts> parts;
        prepare = mvl::bench::best_seconds_of(3, [&] { parts.emplace(c, given); });
        spell = mvl::bench::best_seconds_of(3, [&] {
            bytes = 0;
            for (const q::table_info& t : tables) {
                const auto written = parts->bytes_for(t);
                bytes += written->size();
                benchmark::DoNotOptimize(written->data());
            }
        });
        state.SetIterationTime(prepare + spell);
    }
    std::vector<std::uint8_t> from(bytes / table_count), to(from.size());
    const double copy = mvl::bench::best_seconds_of(3, [&] {
        for (std::size_t i = 0; i < table_count; ++i) {
            std::memcpy(to.data(), from.data(), from.size());
            benchmark::DoNotOptimize(to.data());
        }
    });
    std::size_t old_bytes = 0;
    const double per_table = mvl::bench::best_seconds_of(1, [&] {
        for (const q::table_info& t : tables) {
            const condition copied = q::deep_copy_condition(c);
            const auto part = q::table_part_of_condition(copied, t);
            old_bytes += mvl::client::expression_bytes(*part).size();
        }
    });
    if (old_bytes != bytes) state.SkipWithError("the shared parts wrote other bytes than each table alone");
    state.counters["tables"] = static_cast<double>(table_count);
    state.counters["terms"] = static_cast<double>(terms);
    state.counters["prepare_ms"] = prepare * 1e3;
    state.counters["prepare_ns_per_table_and_term"] =
        prepare * 1e9 / static_cast<double>(table_count + terms);
    state.counters["spell_ms"] = spell * 1e3;
    state.counters["memcpy_ms"] = copy * 1e3;
    state.counters["spell_ratio"] = spell / copy;
    state.counters["per_table_ms"] = per_table * 1e3;
    state.counters["MB_carried"] = static_cast<double>(bytes) / 1e6;
}

}  // namespace

// Tables x terms up to the bound on what the fetches carry together (4 nodes a term).
BENCHMARK(BM_ConditionParts)
    ->Args({10, 1'000})
    ->Args({100, 1'000})
    ->Args({1'000, 1'000})
    ->Args({1'000, 100})
    ->Args({1'000, 10})
    ->Args({10, 10'000})
    ->Args({100, 10'000})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
