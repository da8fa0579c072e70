// The program frame as drubnik and probask run it (runtime/util/program_frame.h): the banner, the
// logger name, the command line of the tool's own options plus help and version, the soft heap
// limit of 1 GiB, the log on the console at level info, and the tool's work.
//
// - The description lays out at 80 columns with a description column of at least 40.
// - `parse` fills the tool's record from the command line; what it throws is a misuse
//   ("Invalid command line: {}" and the help, 1).
// Main thread only.
#pragma once

#include <boost/program_options/options_description.hpp>
#include <cstdint>
#include <functional>
#include <string>

namespace mvl::stress {

inline constexpr unsigned description_width = 80;
inline constexpr unsigned description_column = 40;

struct tool_definition {
    const char* title = "";
    std::string logger_name;
    const boost::program_options::options_description* description = nullptr;
    std::function<void(int argc, const char* const* argv)> parse;
    std::function<int()> work;
};

int run_tool_frame(int argc, const char* const* argv, const tool_definition& tool);

// Writes out the log lines queued so far, then standard output: the log shares the console, and
// a block of the report printed after this is not cut by lines of earlier work.
void flush_console();

// The steady clock's reading in nanoseconds, which both tools time their steps with.
std::int64_t steady_nanoseconds() noexcept;

// Stores and checks the command line against the description (unknown options, bad values).
void parse_command_line(const boost::program_options::options_description& description, int argc,
                        const char* const* argv);

}  // namespace mvl::stress
