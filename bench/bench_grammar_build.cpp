// Cost of building the query grammar, which a thread's first parse pays: constructing a
// query_parser alone, constructing one and parsing a one-line SELECT with it, the first parse of
// a fresh thread (the parse entry builds the thread's grammar), and the first parse of a fresh
// process (this program run again, doing that one parse). The fresh thread and the fresh process
// give the CPU and the page faults of that parse ("cpu_ms", "faults"; medians over the runs).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "query/grammar/parse_query.h"
#include "query/grammar/query_parser.h"

namespace {

using namespace mvl::query;

const std::string one_line_select =
    "SELECT price, size FROM trades WHERE sym = 'NVDA' AND price > 300 LIMIT 5";

// Set in the environment of the program run again for one fresh-process parse.
constexpr const char* first_parse_variable = "MVL_BENCH_FIRST_PARSE";

double cpu_seconds(clockid_t clock) {
    ::timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long minor_faults(int who) {
    ::rusage usage{};
    ::getrusage(who, &usage);
    return usage.ru_minflt;
}

bool parses_into_two_items(const std::string& text) {
    ast::parsed_statement statement;
    std::string message;
    if (parse_query(text.data(), text.data() + text.size(), statement, message)) return false;
    const auto* select = std::get_if<ast::parsed_select>(&statement);
    return select != nullptr && select->select_list.size() == 2;
}

struct first_parse {
    double cpu_s = 0;
    long faults = 0;
    bool parsed = false;
};

// One parse through the entry, with the CPU and faults of the calling thread (`who` and `clock`
// name the thread or the process).
first_parse measure_parse(int who, clockid_t clock) {
    first_parse out;
    const long faults = minor_faults(who);
    const double cpu = cpu_seconds(clock);
    out.parsed = parses_into_two_items(one_line_select);
    out.cpu_s = cpu_seconds(clock) - cpu;
    out.faults = minor_faults(who) - faults;
    return out;
}

template <class T>
T median(std::vector<T> values) {
    if (values.empty()) return T{};
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void report(benchmark::State& state, const std::vector<first_parse>& runs) {
    std::vector<double> cpu;
    std::vector<long> faults;
    for (const auto& run : runs) {
        cpu.push_back(run.cpu_s);
        faults.push_back(run.faults);
    }
    state.counters["cpu_ms"] = median(cpu) * 1e3;
    state.counters["faults"] = static_cast<double>(median(faults));
}

void BM_BuildQueryParser(benchmark::State& state) {
    for (auto _ : state) {
        auto grammar = std::make_unique<query_parser>();
        benchmark::DoNotOptimize(grammar.get());
    }
}

void BM_BuildQueryParserAndParseSelect(benchmark::State& state) {
    const char* const last = one_line_select.data() + one_line_select.size();
    for (auto _ : state) {
        const auto grammar = std::make_unique<query_parser>();
        ast::parsed_statement statement;
        const char* first = one_line_select.data();
        if (!lex::qi::phrase_parse(first, last, grammar->start, lex::skipper(), statement) || first != last)
            state.SkipWithError("the one-line SELECT does not parse");
        benchmark::DoNotOptimize(statement);
    }
}

// Each iteration a new thread, whose first parse builds its grammar; manual time is its CPU.
void BM_FirstParseInFreshThread(benchmark::State& state) {
    std::vector<first_parse> runs;
    for (auto _ : state) {
        first_parse run;
        std::thread([&] { run = measure_parse(RUSAGE_THREAD, CLOCK_THREAD_CPUTIME_ID); }).join();
        if (!run.parsed) state.SkipWithError("the one-line SELECT does not parse into two items");
        state.SetIterationTime(run.cpu_s);
        runs.push_back(run);
    }
    report(state, runs);
}

// This program run again with first_parse_variable set: it parses once and writes its figures.
bool run_fresh_process(first_parse& run) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return false;
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        ::close(pipe_ends[0]);
        ::setenv(first_parse_variable, "1", 1);
        ::execl("/proc/self/exe", "bench_grammar_build", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    char buffer[128] = {};
    std::size_t size = 0;
    ssize_t got = 0;
    while (size + 1 < sizeof buffer &&
           (got = ::read(pipe_ends[0], buffer + size, sizeof buffer - 1 - size)) > 0)
        size += static_cast<std::size_t>(got);
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    int parsed = 0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(buffer, "%lf %ld %d", &run.cpu_s, &run.faults, &parsed) == 3 &&
           (run.parsed = parsed == 1);
}

void BM_FirstParseInFreshProcess(benchmark::State& state) {
    std::vector<first_parse> runs;
    for (auto _ : state) {
        first_parse run;
        if (!run_fresh_process(run)) state.SkipWithError("the fresh process gave no parsed SELECT");
        state.SetIterationTime(run.cpu_s);
        runs.push_back(run);
    }
    report(state, runs);
}

BENCHMARK(BM_BuildQueryParser)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildQueryParserAndParseSelect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstParseInFreshThread)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstParseInFreshProcess)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv(first_parse_variable) != nullptr) {
        const first_parse run = measure_parse(RUSAGE_SELF, CLOCK_PROCESS_CPUTIME_ID);
        std::printf("%.9f %ld %d\n", run.cpu_s, run.faults, run.parsed ? 1 : 0);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
