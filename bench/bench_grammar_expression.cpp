// Cost of the expression grammar: building it (done for every parse) and parsing a 30-term
// expression with an already built grammar, each reported beside a memcpy of the same text
// measured in the same run ("x_memcpy" = this figure / memcpy's).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/memcpy_reference.h"
#include "query/grammar/expression_parser.h"
#include "query/grammar/expression_text.h"
#include "query/grammar/top_rule.h"

namespace {

std::string thirty_terms() {
    const char* terms[] = {"a",   "t.b * 2", "sum(c)",   "cast(d AS EPOCH_MS)", "-e", "1.5e3",
                           "'s'", "(f % 7)", "ma(g, 5)", "LOOKUP('dict', h)"};
    std::string text = "x0";
    for (int i = 1; i < 30; ++i) text += std::string(i % 3 == 0 ? " || " : " + ") + terms[i % 10];
    return text;
}

using mvl::bench::run_against_memcpy;

void BM_BuildExpressionGrammar(benchmark::State& state) {
    const std::string text = thirty_terms();
    run_against_memcpy(state, text, [] {
        mvl::query::expectation_slot slot;
        mvl::query::expression_parser grammar(&slot);
        benchmark::DoNotOptimize(&grammar);
    });
}
BENCHMARK(BM_BuildExpressionGrammar);

void BM_Parse30TermExpression(benchmark::State& state) {
    const std::string text = thirty_terms();
    mvl::query::expectation_slot slot;
    mvl::query::expression_parser grammar(&slot);
    run_against_memcpy(state, text, [&] {
        auto out = mvl::query::run_top_rule<mvl::query::expression>(grammar.expression_, slot, text);
        if (!out.matched || out.consumed != text.size())
            state.SkipWithError("the benchmark text does not parse");
        benchmark::DoNotOptimize(out.value);
    });
}
BENCHMARK(BM_Parse30TermExpression);

void BM_BuildAndParse30TermExpression(benchmark::State& state) {
    const std::string text = thirty_terms();
    run_against_memcpy(state, text, [&] {
        mvl::query::expression value;
        std::string message;
        benchmark::DoNotOptimize(mvl::query::parse_expression_text(text, value, message));
    });
}
BENCHMARK(BM_BuildAndParse30TermExpression);

}  // namespace

BENCHMARK_MAIN();
