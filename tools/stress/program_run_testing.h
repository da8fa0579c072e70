// Test support for the tools' program tests: runs a program as a child process with the given
// arguments and standard input, and hands back its exit status and both output streams.
#pragma once

#include <fmt/format.h>
#include <sys/wait.h>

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
        const auto in = dir_.path() / "in", out = dir_.path() / "out", err = dir_.path() / "err";
        std::ofstream(in, std::ios::binary) << input;
        std::string command = program_;
        // Appended, not "literal" + text: GCC 12 at -O3 misreports that sum as overlapping copies.
        for (const std::string& arg : args) command.append(" ").append(quoted(arg));
        command += " <'" + in.string() + "' >'" + out.string() + "' 2>'" + err.string() + "'";
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, mvl::testing::read_file(out),
                mvl::testing::read_file(err)};
    }

private:
    // One shell word whatever the text holds.
    static std::string quoted(const std::string& text) {
        std::string word = "'";
        for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return word + "'";
    }

    std::string program_;
    mvl::testing::temp_directory dir_;
};

// How often `part` occurs in `text`.
inline std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

}  // namespace mvl::stress::testing
