// Cost of the time grammar: building the time range specification and generator grammars (done
// for every parse) and parsing a range generator with a step and a filter with a built grammar,
// each reported beside a memcpy of the same text measured in the same run
// ("x_memcpy" = this figure / memcpy's).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/memcpy_reference.h"
#include "query/grammar/time_ranges_clause_parsers.h"
#include "query/grammar/top_rule.h"

namespace {

const std::string generator_text =
    "RANGE(2021-01-01T00:00:00Z, +7d, 1h) WITH DAYS IN RANGE(mon, fri) WITH TIME IN [RANGE(09:00, 12:00), "
    "RANGE(13:00, +4h)]";

using mvl::bench::run_against_memcpy;

void BM_BuildTimeGrammars(benchmark::State& state) {
    run_against_memcpy(state, generator_text, [] {
        mvl::query::expectation_slot slot;
        mvl::query::time_ranges_spec_parser spec(&slot);
        mvl::query::time_ranges_generator_parser generator;
        benchmark::DoNotOptimize(&spec);
        benchmark::DoNotOptimize(&generator);
    });
}
BENCHMARK(BM_BuildTimeGrammars);

void BM_ParseRangeGenerator(benchmark::State& state) {
    mvl::query::expectation_slot slot;
    mvl::query::time_ranges_generator_parser grammar;
    run_against_memcpy(state, generator_text, [&] {
        auto out =
            mvl::query::run_top_rule<mvl::query::time_ranges_spec>(grammar.start, slot, generator_text);
        if (!out.matched || out.consumed != generator_text.size() || out.value.ranges.size() != 168) {
            state.SkipWithError("the benchmark text does not parse into 168 ranges");
        }
        benchmark::DoNotOptimize(out.value);
    });
}
BENCHMARK(BM_ParseRangeGenerator);

}  // namespace

BENCHMARK_MAIN();
