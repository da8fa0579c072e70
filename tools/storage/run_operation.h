// kelvash's dispatcher and its whole main: the program frame (locale, --version, --help and
// --help-hidden, the 1 GiB soft heap limit, the command line, the logger on the console under
// "kelvash") around exactly one operation. Main thread only.
#pragma once

#include "tools/storage/tool_options.h"

namespace mvl::dbtool {

inline constexpr const char* tool_title = "morvalen db tool";

// Prints the banner, clears the read-only flag for the operations that write, runs the chosen
// operation and returns its exit status. Throws std::runtime_error "Unknown operation requested"
// for a code that is no operation, and for the operations this build does not have.
int run_operation(options& record);

// The exit status of the program for these arguments.
int tool_main(int argc, const char* const* argv);

}  // namespace mvl::dbtool
