/*
 * Copies a tool_definition into a program_definition and hands it to run_program_frame, whose
 * result is returned unchanged. The tool's `parse` and `work` run from inside that call. `parse`
 * can come back here through parse_command_line.
 */
#include "tools/stress/tool_frame.h"

#include <boost/program_options/parsers.hpp>
#include <boost/program_options/variables_map.hpp>
#include <chrono>
#include <cstdio>

#include "runtime/log/logger.h"
#include "runtime/util/program_frame.h"
#include "tools/common/stray_words.h"

namespace mvl::stress {

namespace po = boost::program_options;

int run_tool_frame(int argc, const char* const* argv, const tool_definition& tool) {
    program_definition program;
    program.title = tool.title;
    program.name = tool.logger_name;
    program.description = tool.description;
    program.soft_heap_limit = std::size_t{1} << 30;
    program.parse = tool.parse;
    // The log shares the console with the report, so that a failure's panic line is seen.
    program.log_settings = [](const po::variables_map&, mvl::log::options& settings) {
        settings.console = true;
    };
    // Captures the caller's `tool` by reference, which holds because the program runs before this
    // function returns.
    program.work = [&tool](const po::variables_map&) { return tool.work(); };
    return run_program_frame(argc, argv, program);
}

void flush_console() {
    mvl::log::flush();
    std::fflush(stdout);
}

std::int64_t steady_nanoseconds() noexcept {
    // Only the difference of two readings has a meaning; one alone is no time of day.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void parse_command_line(const po::options_description& description, int argc, const char* const* argv) {
    po::variables_map variables;
    // store() only fills the map; notify() then writes the values into the variables bound to the
    // options.
    po::store(mvl::tools::parse_without_stray_words(argc, argv, description), variables);
    po::notify(variables);
}

}  // namespace mvl::stress
