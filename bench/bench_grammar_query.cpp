// Cost of parsing a query text as the runner does it: building the whole grammar (done for every
// parse), parsing with a built grammar, and both through the parse entry, for a realistic SELECT
// and a 1000-row INSERT; each beside one loopback TCP round trip of the same bytes measured in the
// same run ("x_tcp_round_trip" = this figure / the round trip's).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/loopback_echo_reference.h"
#include "query/grammar/parse_query.h"
#include "query/grammar/query_parser.h"

namespace {

using mvl::bench::run_against_tcp_round_trip;
using namespace mvl::query;

const std::string select_text =
    "SELECT sym, avg(price) AS p FROM trades LEFT ASOF JOIN quotes WITH LOOKBACK 1s IN RANGE(2021-01-01, "
    "+1d) "
    "WITH TIME IN RANGE(09:30, 16:00) WHERE sym = 'ABC' AND price > 10.5 GROUP BY 1min, sym ORDER BY p DESC "
    "LIMIT 1000";

std::string insert_text() {
    std::string text = "INSERT INTO trades ($timestamp, sym, price, size) VALUES ";
    for (int i = 0; i < 1000; ++i) {
        if (i > 0) text += ", ";
        text += "(2021-01-01T09:30:00." + std::to_string(100000 + i) + ", 'ABC', " +
                std::to_string(10 + i % 97) + ".25, " + std::to_string(i) + ")";
    }
    return text;
}

void build(benchmark::State& state, const std::string& text) {
    run_against_tcp_round_trip(state, text, [] {
        auto grammar = std::make_unique<query_parser>();
        benchmark::DoNotOptimize(grammar.get());
    });
}

void parse_with_built_grammar(benchmark::State& state, const std::string& text) {
    const auto grammar = std::make_unique<query_parser>();
    run_against_tcp_round_trip(state, text, [&] {
        ast::parsed_statement statement;
        const char* first = text.data();
        if (!lex::qi::phrase_parse(first, text.data() + text.size(), grammar->start, lex::skipper(),
                                   statement))
            state.SkipWithError("the benchmark text does not parse");
        benchmark::DoNotOptimize(statement);
    });
}

void parse_entry(benchmark::State& state, const std::string& text) {
    run_against_tcp_round_trip(state, text, [&] {
        ast::parsed_statement statement;
        std::string message;
        if (parse_query(text.data(), text.data() + text.size(), statement, message))
            state.SkipWithError("the benchmark text does not parse");
        benchmark::DoNotOptimize(statement);
    });
}

void BM_BuildQueryGrammar(benchmark::State& state) {
    build(state, select_text);
}
void BM_ParseSelectWithBuiltGrammar(benchmark::State& state) {
    parse_with_built_grammar(state, select_text);
}
void BM_ParseQuerySelect(benchmark::State& state) {
    parse_entry(state, select_text);
}
void BM_ParseInsertWithBuiltGrammar(benchmark::State& state) {
    parse_with_built_grammar(state, insert_text());
}
void BM_ParseQueryInsert(benchmark::State& state) {
    parse_entry(state, insert_text());
}

BENCHMARK(BM_BuildQueryGrammar);
BENCHMARK(BM_ParseSelectWithBuiltGrammar);
BENCHMARK(BM_ParseQuerySelect);
BENCHMARK(BM_ParseInsertWithBuiltGrammar);
BENCHMARK(BM_ParseQueryInsert);

}  // namespace

BENCHMARK_MAIN();
