// Cost of parsing a query text as the runner does it: building the whole grammar (once per thread),
// parsing with a built grammar, and the parse entry (which keeps the thread's grammar), for a
// realistic SELECT, a one-line SELECT and a 1000-row INSERT; each beside one loopback TCP round
// trip of the same bytes measured in the same run ("x_tcp_round_trip" = this figure / the round
// trip's). The one-line SELECT also stands beside a plain scan that cuts the text into its words,
// numbers and signs, the least any parser of it does ("x_scan" = the parse / the scan), and
// gives its time in microseconds ("parse_us").
#include <benchmark/benchmark.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

const std::string one_line_select =
    "SELECT price, size FROM trades WHERE sym = 'NVDA' AND price > 300 LIMIT 5";

// The tokens of a text: runs of letters, digits and '_' or '$' or '.', quoted strings, single signs.
void scan_tokens(std::string_view text, std::vector<std::string_view>& tokens) {
    tokens.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isspace(c)) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        if (c == '\'') {
            while (end < text.size() && text[end] != '\'') ++end;
            if (end < text.size()) ++end;
        } else if (std::isalnum(c) || c == '_' || c == '$' || c == '.') {
            while (end < text.size()) {
                const unsigned char d = static_cast<unsigned char>(text[end]);
                if (!std::isalnum(d) && d != '_' && d != '$' && d != '.') break;
                ++end;
            }
        }
        tokens.push_back(text.substr(i, end - i));
        i = end;
    }
}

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

// The parse entry against the scan, measured in the same run; the parse's result is checked.
void BM_ParseQueryOneLineSelect(benchmark::State& state) {
    std::vector<std::string_view> tokens;
    constexpr int scans = 20000;
    const auto scan_start = std::chrono::steady_clock::now();
    for (int i = 0; i < scans; ++i) {
        scan_tokens(one_line_select, tokens);
        benchmark::DoNotOptimize(tokens.data());
    }
    const double scan_ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - scan_start).count() /
        scans;
    if (tokens.size() != 16) state.SkipWithError("the scan does not cut the text into its 16 tokens");
    {
        ast::parsed_statement statement;
        std::string message;
        if (parse_query(one_line_select.data(), one_line_select.data() + one_line_select.size(), statement,
                        message) ||
            std::get_if<ast::parsed_select>(&statement) == nullptr ||
            std::get<ast::parsed_select>(statement).select_list.size() != 2)
            state.SkipWithError("the one-line SELECT does not parse into two items");
    }
    const double round_trip_ns = mvl::bench::tcp_round_trip_ns(one_line_select);
    std::size_t iterations = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ast::parsed_statement statement;
        std::string message;
        parse_query(one_line_select.data(), one_line_select.data() + one_line_select.size(), statement,
                    message);
        benchmark::DoNotOptimize(statement);
        ++iterations;
    }
    const double parse_ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(iterations ? iterations : 1);
    state.counters["parse_us"] = parse_ns / 1000;
    state.counters["tcp_round_trip_ns"] = round_trip_ns;
    if (round_trip_ns > 0) state.counters["x_tcp_round_trip"] = parse_ns / round_trip_ns;
    state.counters["scan_ns"] = scan_ns;
    state.counters["x_scan"] = parse_ns / scan_ns;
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
BENCHMARK(BM_ParseQueryOneLineSelect);
BENCHMARK(BM_ParseInsertWithBuiltGrammar);
BENCHMARK(BM_ParseQueryInsert);

}  // namespace

BENCHMARK_MAIN();
