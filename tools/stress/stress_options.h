// drubnik's command line: the options record and its description.
//
//   --assume-yes, -y   no confirmation asked (a bare -y means yes)     false
//   --count, -c        reads per thread                                  1
//   --size, -s         bytes of the blob                                 1
//   --backoff          most reads a thread keeps in flight               25
//   --threads, -t      worker threads                                    1
//   --uri              cluster URI                                       mvl://127.0.0.1:2836
// A backoff or a thread count of 0 is a misuse: with no free slot the issuing loop never ends,
// and the average divides by the thread count.
// Main thread only.
#pragma once

#include <boost/program_options/options_description.hpp>
#include <cstdint>
#include <string>

namespace mvl::stress {

inline constexpr const char* stress_title = "morvalen stress tool";
inline constexpr const char* stress_logger_name = "drubnik";

struct stress_options {
    stress_options();
    // The description writes into this record: it stays where it was made.
    stress_options(const stress_options&) = delete;
    stress_options& operator=(const stress_options&) = delete;

    bool assume_yes = false;
    std::uint64_t count = 1;
    std::uint64_t size = 1;
    std::uint64_t backoff = 25;
    std::uint64_t threads = 1;
    std::string uri = "mvl://127.0.0.1:2836";
    boost::program_options::options_description description;
};

// Fills the record; throws std::exception with the misuse's text.
void parse_stress_options(stress_options& record, int argc, const char* const* argv);

}  // namespace mvl::stress
