// The helpers every framed program's main uses, and the frame itself.
//
// The frame, in order: terminate handling; the cryptographic library (exit 1 with "Cannot
// initialize the cryptographic library.\n"); a locale from locale_list (exit 1 with "Cannot set any
// compatible locale: {}. Check your environment variables.\n"); -v/--version and then
// --help/--help-hidden/-h answered before any parsing (exit 0); parsing ("Invalid command line:
// {}\n" and the help on misuse); the logger under the program's name; fault handling with no
// dump file; the work inside one translation scope; "shutting down {}"; flush and shutdown of the
// logger, also when an exception leaves the work. A boost::system::error_code thrown out of the
// parsing or the work is reported by its message and its value becomes the exit status.
// Runs on the main thread; the work may start threads of its own and must end them.
#pragma once

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>
#include <cstdio>
#include <functional>
#include <string>

#include "runtime/log/logger.h"

namespace mvl {

namespace util {
// Linux names stand where the Windows name of the first entry would be understood.
inline constexpr const char* locale_list[] = {"en-US", "en_US.UTF-8", "en_GB.UTF-8", "C.UTF-8"};

// Tries each name with setlocale(LC_ALL); the first accepted one also becomes the global C++
// locale (the one "{:L}" uses). True when no name was accepted (nothing changed). A C++ locale
// that cannot be built after setlocale accepted the name throws std::runtime_error.
bool select_locale(const char* const* first, const char* const* last);
}  // namespace util

// Adds "help,h" and "version,v"; returns the chaining object for the program's own options.
boost::program_options::options_description_easy_init add_common_options(
    boost::program_options::options_description& description);

// "{title} version {version} build {build}\n" and the rights notice.
void print_version_banner(const char* title, std::FILE* stream);
// The banner, then "\n{description}\n", to standard output.
void print_help(const char* title, const std::string& description);

struct program_definition {
    const char* title = "";  // shown in the banner
    std::string name;        // the log file's name and the "shutting down {}" line
    const boost::program_options::options_description* description = nullptr;
    // Turns the parsed options into the logger's settings.
    std::function<void(const boost::program_options::variables_map&, mvl::log::options&)> log_settings;
    // The program's work; its result is the exit status.
    std::function<int(const boost::program_options::variables_map&)> work;
    // Exit status on a command-line error.
    int misuse_status = 1;
    // What --help, -h and a misuse show; null: `description`, which --help-hidden always shows.
    // The first of the three help words on the command line decides.
    const boost::program_options::options_description* visible_description = nullptr;
    // Parses the command line in place of the frame (whose variables map then stays empty);
    // any std::exception it throws is a misuse.
    std::function<void(int argc, const char* const* argv)> parse;
    // Prints the program's own usage in place of the banner and the description, for the help
    // words and after a misuse; null: print_help.
    std::function<void()> usage;
    // Soft heap limit of the scalable allocator in bytes; 0 leaves it unset.
    std::size_t soft_heap_limit = 0;
};

int run_program_frame(int argc, const char* const* argv, const program_definition& program);

}  // namespace mvl
