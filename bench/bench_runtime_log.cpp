// The cost of one log call on the calling thread, beside a raw write(2) of the same line.
//
// - log_above: a call that passes the threshold (stamp, format into the record, queue it). Every
//   few thousand calls the timer is paused and the queue flushed to a file output on /dev/null, so
//   that the pool never runs dry and the figure is that of kept records, not of dropped ones.
// - log_below: a call under the threshold, which must cost next to nothing.
// - raw_write: the same text formatted on the stack and written with write(2) to /dev/null, the
//   reference of the same run.
// Counters: "vs_raw_write", the call's time over that of one raw write of the same line measured
// in the same run; allocations per call on the calling thread (must be 0 above the threshold);
// the share of calls whose record was written (the rest were dropped on a full pool).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>

#include "runtime/log/logger.h"

namespace {

thread_local std::uint64_t allocations = 0;
std::atomic<std::uint64_t> written{0};

void count_record(const mvl::log::record&, void*) {
    written.fetch_add(1, std::memory_order_relaxed);
}

void start_logger() {
    mvl::log::initialize(mvl::log::level::info, 3'600'000);
    mvl::log::add_file_output("/dev/null");
    mvl::log::add_output(mvl::log::callback_output{count_record, nullptr});
}

void stop_logger() {
    mvl::log::flush();
    mvl::log::shutdown();
}

constexpr const char* line_format =
    "2021.07.04-13.05.09.000001234\t1776\t4242\t   info   \trequest {} to node {} took {} us\n";

// Seconds per raw write(2) of the formatted line to /dev/null, the reference of this run; measured
// once, after the first timed loop, so that it never runs inside one.
double seconds_per_raw_write() {
    static const double seconds = [] {
        const int fd = ::open("/dev/null", O_WRONLY | O_APPEND);
        constexpr int rounds = 200'000;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i) {
            char line[600];
            auto result =
                fmt::format_to_n(line, sizeof line, fmt::runtime(line_format), i, "10.0.0.7:2836", 125);
            benchmark::DoNotOptimize(::write(fd, line, static_cast<std::size_t>(result.out - line)));
        }
        ::close(fd);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
    }();
    return seconds;
}

void report_ratio(benchmark::State& state, double own_seconds) {
    state.counters["vs_raw_write"] =
        benchmark::Counter(own_seconds / static_cast<double>(state.iterations()) / seconds_per_raw_write(),
                           benchmark::Counter::kAvgThreads);
}

void log_above(benchmark::State& state) {
    if (state.thread_index() == 0) {
        start_logger();
        written.store(0);
    }
    const std::int64_t chunk = static_cast<std::int64_t>(mvl::log::record_pool_size) / (2 * state.threads());
    std::uint64_t made = 0;
    std::int64_t i = 0;
    // Calls left before the next flush: a countdown, so that no division sits in the timed loop.
    std::int64_t until_flush = chunk;
    // The calling thread's own time from its first call, the paused flushes left out.
    double own = 0;
    std::chrono::steady_clock::time_point start{};
    for (auto _ : state) {
        if (start == std::chrono::steady_clock::time_point{}) start = std::chrono::steady_clock::now();
        const std::uint64_t before = allocations;
        mvl::log::log(mvl::log::level::info, "request {} to node {} took {} us", i, "10.0.0.7:2836", 125);
        made += allocations - before;
        ++i;
        if (--until_flush == 0) {
            until_flush = chunk;
            own += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.PauseTiming();
            mvl::log::flush();
            state.ResumeTiming();
            start = std::chrono::steady_clock::now();
        }
    }
    own += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    report_ratio(state, own);
    // The calling thread's time per call, and what it should stay within.
    state.counters["ns_per_call"] = benchmark::Counter(own * 1e9 / static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kAvgThreads);
    state.counters["target_ns_per_call"] = 100;
    state.counters["allocs_per_call"] = static_cast<double>(made) / static_cast<double>(state.iterations());
    if (made != 0) state.SkipWithError("the log call allocated");
    if (state.thread_index() == 0) {
        mvl::log::flush();
        state.counters["written_share"] =
            static_cast<double>(written.load()) / static_cast<double>(state.iterations() * state.threads());
        stop_logger();
    }
}

void log_below(benchmark::State& state) {
    if (state.thread_index() == 0) start_logger();
    std::int64_t i = 0;
    std::chrono::steady_clock::time_point start{};
    for (auto _ : state) {
        if (start == std::chrono::steady_clock::time_point{}) start = std::chrono::steady_clock::now();
        mvl::log::log(mvl::log::level::debug, "request {} to node {} took {} us", i, "10.0.0.7:2836", 125);
        ++i;
    }
    report_ratio(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (state.thread_index() == 0) stop_logger();
}

void raw_write(benchmark::State& state) {
    const int fd = ::open("/dev/null", O_WRONLY | O_APPEND);
    std::int64_t i = 0;
    for (auto _ : state) {
        char line[600];
        auto result = fmt::format_to_n(line, sizeof line, fmt::runtime(line_format), i, "10.0.0.7:2836", 125);
        benchmark::DoNotOptimize(::write(fd, line, static_cast<std::size_t>(result.out - line)));
        ++i;
    }
    ::close(fd);
}

BENCHMARK(raw_write)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(log_above)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(log_below)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

// Counts the calling thread's allocations; malloc and free pair up underneath.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

BENCHMARK_MAIN();
