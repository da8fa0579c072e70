// Test support for the tools' program tests: runs a program as a child process with the given
// arguments and standard input, and hands back its exit status and both output streams; or
// starts it, so that the test may signal it, and waits for it later. Standard error may go to
// its own file, to standard output's, or to /dev/full.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/util/version.h"
#include "tests/support/temp_directory.h"

namespace mvl::stress::testing {

struct program_run {
    int status = -1;
    std::string out, err;
};

// The banner line and the rights notice as print_version_banner writes them.
inline std::string banner_of(const char* title) {
    return fmt::format(
        "{} version {} build {}\nCopyright (c) the morvalen developers. All rights reserved.\n", title,
        mvl::util::version_text(), mvl::util::build_text());
}

// What --help prints: the banner, then the description.
template <class Description>
std::string help_text_of(const char* title, const Description& description) {
    std::ostringstream text;
    text << description;
    return banner_of(title) + "\n" + text.str() + "\n";
}

class program_runner {
public:
    explicit program_runner(std::string program) : program_(std::move(program)) {}

    // `input` is what the program reads on standard input (then end of file).
    program_run run(const std::vector<std::string>& args, const std::string& input = "") {
        std::ofstream(dir_.path() / "in", std::ios::binary) << input;
        const int raw = std::system(command_line(args).c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, mvl::testing::read_file(dir_.path() / "out"),
                mvl::testing::read_file(dir_.path() / "err")};
    }

    // The same with standard output on /dev/full, where every write fails: `out` stays empty.
    program_run run_into_full_device(const std::vector<std::string>& args) {
        std::ofstream(dir_.path() / "in", std::ios::binary);
        const int raw = std::system(command_line(args, "/dev/full").c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", mvl::testing::read_file(dir_.path() / "err")};
    }

    // Where standard error goes from now on: "" its own file (err), "/dev/full" a device that
    // takes nothing, "&1" the file of standard output (out), so that the order of the two shows.
    void errors_into(std::string target) { errors_into_ = std::move(target); }

    // Starts the program as a child process without waiting for it: signal() and finish() then
    // act on it. One program at a time per runner.
    void start(const std::vector<std::string>& args, const std::string& input = "") {
        std::ofstream(dir_.path() / "in", std::ios::binary) << input;
        // Emptied now: output() must not show an earlier run's while the child starts.
        std::ofstream(dir_.path() / "out", std::ios::trunc);
        std::ofstream(dir_.path() / "err", std::ios::trunc);
        // exec env: the program keeps the shell's process, with or without leading assignments.
        std::string command = "exec env ";
        command.append(command_line(args));
        child_ = fork();
        if (child_ == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    void signal(int number) {
        if (child_ > 0) kill(child_, number);
    }
    // What the started program wrote so far, standard output then standard error.
    std::string output() const {
        return mvl::testing::read_file(dir_.path() / "out") + mvl::testing::read_file(dir_.path() / "err");
    }
    // True while the started program runs; once it ended, its status is kept for finish().
    bool running() {
        if (child_ <= 0) return false;
        if (waitpid(child_, &raw_, WNOHANG) == 0) return true;
        child_ = -1;
        return false;
    }
    // Waits for the started program: its status (-1 when a signal ended it) and output.
    program_run finish() {
        if (child_ > 0 && waitpid(child_, &raw_, 0) != child_) raw_ = -1;
        child_ = -1;
        return {WIFEXITED(raw_) ? WEXITSTATUS(raw_) : -1, mvl::testing::read_file(dir_.path() / "out"),
                mvl::testing::read_file(dir_.path() / "err")};
    }
    ~program_runner() {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
    }

private:
    std::string command_line(const std::vector<std::string>& args, std::string out = "") {
        const auto in = dir_.path() / "in", err = dir_.path() / "err";
        if (out.empty()) out = (dir_.path() / "out").string();
        std::string command = program_;
        // Appended, not "literal" + text: GCC 12 at -O3 misreports that sum as overlapping copies.
        for (const std::string& arg : args) command.append(" ").append(quoted(arg));
        command.append(" <'").append(in.string()).append("' >'").append(out).append("' 2>");
        if (errors_into_ == "&1")
            command.append("&1");
        else
            command.append("'").append(errors_into_.empty() ? err.string() : errors_into_).append("'");
        return command;
    }

    // One shell word whatever the text holds.
    static std::string quoted(const std::string& text) {
        std::string word = "'";
        for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return word + "'";
    }

    std::string program_;
    std::string errors_into_;
    mvl::testing::temp_directory dir_;
    pid_t child_ = -1;
    int raw_ = 0;
};

// --version, --help and each of `working_runs` (runs that succeed and write their log or results
// to standard output) with standard output on /dev/full: status 1 and the reason.
inline void expect_unwritable_output_fails(const std::string& program,
                                           const std::vector<std::vector<std::string>>& working_runs = {}) {
    program_runner runner(program);
    std::vector<std::vector<std::string>> runs = {{"--version"}, {"--help"}};
    runs.insert(runs.end(), working_runs.begin(), working_runs.end());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].back());
        const program_run result = runner.run_into_full_device(runs[i]);
        EXPECT_EQ(result.status, 1);
        // A working run may have said other things on standard error first.
        const std::size_t at = result.err.find("Cannot write to the standard output");
        EXPECT_TRUE(i < 2 ? at == 0 : at != std::string::npos) << result.err;
    }
}

// Runs whose messages go to standard error, with standard error on /dev/full: a message that
// cannot be written changes neither the status nor what the run does.
struct status_case {
    std::vector<std::string> args;
    int status;
};
inline void expect_unwritable_errors_keep_the_status(const std::string& program,
                                                     const std::vector<status_case>& cases) {
    program_runner runner(program);
    runner.errors_into("/dev/full");
    for (const status_case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(runner.run(c.args).status, c.status);
    }
}

// How often `part` occurs in `text`.
inline std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

}  // namespace mvl::stress::testing
