// vorlisk's command line: the options description, its checks into clone_options, the dates and
// the usage text.
//
// - validate_clone_options() parses the whole command line (the library's own errors pass
//   through), then checks in this order: --cluster present; neither or both security files;
//   the log level; each date given parsed (either may be left out: the copy then starts at the
//   beginning of the time line, or runs to its end), the start not after the end; --source and
//   --dest present; --source
//   free of double quotes and control bytes (it is written into the query text); --batch-count
//   at least 1 (1 when absent). Each failure throws std::runtime_error with its message.
// - The dates are read by api::parse_time_argument() (tools/common/time_argument.h).
// Main thread only.
#pragma once

#include <boost/program_options/options_description.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "runtime/time/time_point.h"

namespace mvl::clone {

struct clone_options {
    std::string cluster;
    std::string user_security_file;
    std::string public_key_file;
    std::uint8_t log_level = 2;
    std::optional<mvl::timespec> start;
    std::optional<mvl::timespec> end;
    std::string source;
    std::string dest;
    std::int64_t batch_count = 1;
};

const boost::program_options::options_description& make_clone_options();
clone_options validate_clone_options(int argc, const char* const* argv);
// The time point, or the error text.
void print_clone_usage();

}  // namespace mvl::clone
