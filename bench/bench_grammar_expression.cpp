// Cost of the expression grammar: building it (done for every parse) and parsing a 30-term
// expression with an already built grammar, each reported beside a memcpy of the same text
// measured in the same run ("x_memcpy" = this figure / memcpy's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "query/grammar/expression_parser.h"
#include "query/grammar/expression_text.h"
#include "query/grammar/top_rule.h"

namespace {

std::string thirty_terms() {
    const char* terms[] = {"a", "t.b * 2", "sum(c)", "cast(d AS EPOCH_MS)", "-e", "1.5e3", "'s'", "(f % 7)",
                           "ma(g, 5)", "LOOKUP('dict', h)"};
    std::string text = "x0";
    for (int i = 1; i < 30; ++i) text += std::string(i % 3 == 0 ? " || " : " + ") + terms[i % 10];
    return text;
}

double memcpy_ns(const std::string& text) {
    std::vector<char> out(text.size());
    const int rounds = 200000;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        std::memcpy(out.data(), text.data(), text.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / rounds;
}

template <class F>
void run_against_memcpy(benchmark::State& state, const std::string& text, F body) {
    double reference = memcpy_ns(text);
    std::size_t iterations = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        body();
        ++iterations;
    }
    double per = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                 static_cast<double>(iterations ? iterations : 1);
    state.counters["memcpy_ns"] = reference;
    state.counters["x_memcpy"] = per / reference;
}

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
        if (!out.matched || out.consumed != text.size()) state.SkipWithError("the benchmark text does not parse");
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
