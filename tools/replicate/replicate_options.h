// ambrelo's command line: the options record, its description and its checks.
//
// Shared security options (--user-security-file, --public-key-file) fill both clusters' sides; a
// side's own option stands for them on that side, and giving both for one side is refused. Each
// side has neither or both of its security files. --max-threads alone means the hardware thread
// count, and neither it nor --operations-batch-size may be 0. --sync-timestamp is a time point
// of the query language, refused together with --resync before its text is read.
// Main thread only; the description is built once, on first use.
#pragma once

#include <boost/program_options/options_description.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "runtime/time/time_point.h"

namespace mvl::replicate {

inline constexpr const char* replicate_title = "morvalen replicate";
inline constexpr const char* replicate_logger_name = "ambrelo";

struct replicate_options {
    std::string source_uri;
    std::string source_user_security_file;
    std::string source_cluster_public_key_file;
    std::string destination_uri;
    std::string destination_user_security_file;
    std::string destination_cluster_public_key_file;
    std::uint8_t log_level = 2;  // info
    std::uint32_t max_threads = 1;
    std::uint32_t operations_batch_size = 100'000;
    bool resync = false;
    bool actualize_all_tags = false;
    std::optional<mvl::timespec> sync_timestamp;
};

const boost::program_options::options_description& replicate_options_description();

// The record of a command line (argv[0] is the program). Throws std::runtime_error with the first
// failed check's message, or the command-line library's exception for what it refuses itself.
replicate_options validate_replicate_options(int argc, const char* const* argv);

// The log level and --sync-timestamp are read by api::parse_log_level() (tools/common/cluster.h)
// and api::parse_time_argument() (tools/common/time_argument.h).

// What --help and a misuse print: the program's assumptions, then the options.
std::string replicate_usage_text();

}  // namespace mvl::replicate
