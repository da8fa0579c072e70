// The second stop signal ends the process at once: what the run logged until then reaches the
// log file and the console all the same. A first signal while nothing written waits for an answer
// ends the process at once with the run's line; otherwise the callback runs, and a callback that
// fails (its line cannot be written) leaves the process running.
#include "tools/common/stop_signals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "runtime/log/logger.h"

namespace mvl::tools {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Logs, takes two SIGINTs and never returns: the second signal ends the process.
[[noreturn]] void log_and_stop_twice(const fs::path& directory) {
    // A drain interval far past the test: only the exit path can write the lines.
    mvl::log::options settings;
    settings.drain_interval_ms = 600'000;
    settings.directory = directory;
    mvl::log::add_outputs("stopped", settings);
    mvl::log::log(mvl::log::level::info, "the run's last line");
    std::atomic<bool> stop_logged{false};
    stop_signals signals([&](int number) {
        mvl::log::log(mvl::log::level::warning, "stop asked by signal {}", number);
        stop_logged.store(true);
    });
    std::raise(SIGINT);
    while (!stop_logged.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    mvl::log::log(mvl::log::level::info, "stopping after the first signal");
    std::raise(SIGINT);
    std::abort();  // not reached: the second signal exits with 130
}

// The same with the log on the console only, standard output in `console`.
[[noreturn]] void log_to_the_console_and_stop_twice(const fs::path& console) {
    std::FILE* out = std::freopen(console.c_str(), "w", stdout);
    if (out == nullptr) std::abort();
    mvl::log::options settings;
    settings.drain_interval_ms = 600'000;
    settings.console = true;
    mvl::log::add_outputs("stopped", settings);
    // Out before the run's lines; the task drains once more as it starts, whenever that is, then
    // not before the exit path: the lines below are queued or in that drain's hands when the
    // second signal comes.
    mvl::log::flush();
    mvl::log::log(mvl::log::level::info, "the run's last line");
    std::atomic<bool> stop_logged{false};
    stop_signals signals([&](int number) {
        mvl::log::log(mvl::log::level::warning, "stop asked by signal {}", number);
        stop_logged.store(true);
    });
    std::raise(SIGTERM);
    while (!stop_logged.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::raise(SIGTERM);
    std::abort();
}

TEST(StopSignals, TheSecondSignalWritesTheQueuedLinesToTheConsole) {
    char pattern[] = "/tmp/mvl-stop-XXXXXX";
    const fs::path directory = ::mkdtemp(pattern);
    EXPECT_EXIT(log_to_the_console_and_stop_twice(directory / "console"),
                ::testing::ExitedWithCode(128 + SIGTERM), "");
    const std::string text = read_file(directory / "console");
    fs::remove_all(directory);
    std::size_t at = 0;
    for (const std::string line : {"info    will log to the console\n", "info    the run's last line\n",
                                   "warning  stop asked by signal 15\n"}) {
        const std::size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\nconsole:\n" << text;
        at = found + line.size();
    }
}

// One signal in each state of the run; `callback` says what the watcher's callback does.
[[noreturn]] void signal_once(bool end_at_once, bool failing_callback) {
    std::atomic<bool> called{false};
    stop_signals signals([&](int) {
        called.store(true);
        if (failing_callback) throw std::runtime_error("the line cannot be written");
    });
    end_at_once_with("Interrupted: the run's line.\n");
    if (!end_at_once) wait_for_the_run();
    std::raise(SIGINT);
    // Not ended at once: the run sees the stop and ends as it chooses.
    for (int i = 0; i < 10'000 && !called.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::fputs(called.load() && stop_requested() && stop_signal() == SIGINT ? "the run went on\n" : "lost\n",
               stderr);
    std::exit(3);
}

TEST(StopSignals, AFirstSignalEndsTheProcessAtOnceOnlyWhileTheRunSaysSo) {
    EXPECT_EXIT(
        signal_once(true, false), ::testing::ExitedWithCode(128 + SIGINT),
        "^Stopping on signal 2 at once: nothing written waits for an answer\\.\nInterrupted: the run's "
        "line\\.\n$");
    EXPECT_EXIT(signal_once(false, false), ::testing::ExitedWithCode(3), "^the run went on\n$");
    EXPECT_EXIT(signal_once(false, true), ::testing::ExitedWithCode(3), "^the run went on\n$");
}

TEST(StopSignals, TheSecondSignalEndsTheProcessWithItsQueuedLinesInTheLogFile) {
    char pattern[] = "/tmp/mvl-stop-XXXXXX";
    const fs::path directory = ::mkdtemp(pattern);
    EXPECT_EXIT(log_and_stop_twice(directory), ::testing::ExitedWithCode(128 + SIGINT), "");
    const std::string text = read_file(directory / "stopped.log");
    fs::remove_all(directory);
    const std::string lines[] = {"will log to the file", "the run's last line", "stop asked by signal 2",
                                 "stopping after the first signal"};
    std::size_t at = 0;
    for (const std::string& line : lines) {
        const std::size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\nlog:\n" << text;
        at = found + line.size();
    }
}

}  // namespace
}  // namespace mvl::tools
