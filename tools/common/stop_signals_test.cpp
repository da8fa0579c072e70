// The second stop signal ends the process at once: what the run logged until then reaches the
// log file all the same.
#include "tools/common/stop_signals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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
