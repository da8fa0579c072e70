// tolvask's program: its command line, the configuration it fills, the checks of what to stream,
// and the body the process entry calls.
//
// The command line is stored first and the configuration file read after it, so the file's keys
// win. The exchange and product checks run after the logger has started (their refusals go to the
// log, exit status 1). The product, upper-cased, must be `[A-Z0-9]+(-[A-Z0-9]+)*` before anything
// connects: it is pasted into table statements, entry names and the REST target.
// Runs on the main thread.
#pragma once

#include <boost/program_options/options_description.hpp>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "tools/feed/feed_configuration.h"

namespace mvl::feed {

inline constexpr const char* feed_title = "morvalen crypto feed handler";
inline constexpr const char* feed_name = "tolvask";

boost::program_options::options_description make_feed_options(feed_configuration& configuration,
                                                              std::string& config_path);

// Parses the command line into `configuration` (and the file path), loads the named file and
// validates. Throws std::exception with the refusal's text.
void parse_feed_configuration(int argc, const char* const* argv,
                              const boost::program_options::options_description& options,
                              const std::string& config_path, feed_configuration& configuration);

// True when the text is one or more groups of upper-case letters and digits joined by single '-'.
bool valid_product_name(std::string_view product) noexcept;

// Lower-cases the exchange and upper-cases the product through the global locale, then refuses an
// empty exchange or product, an exchange other than coinbase and a malformed product (throws
// std::runtime_error with the refusal's text).
void check_feed_target(feed_configuration& configuration);

int feed_main(int argc, const char* const* argv);

}  // namespace mvl::feed
