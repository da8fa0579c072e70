// probask's command line: the options record and its description.
//
//   --uri    cluster URI                                      mvl://127.0.0.1:2836
//   --tag    the tag whose entries are counted                (empty: refused by the work)
// Main thread only.
#pragma once

#include <boost/program_options/options_description.hpp>
#include <string>

namespace mvl::tester {

inline constexpr const char* tester_title = "morvalen test tool";
// The log carries the stress tool's name: both tools share its frame.
inline constexpr const char* tester_logger_name = "drubnik";

struct tester_options {
    tester_options();
    // The description writes into this record: it stays where it was made.
    tester_options(const tester_options&) = delete;
    tester_options& operator=(const tester_options&) = delete;

    std::string uri = "mvl://127.0.0.1:2836";
    std::string tag;
    boost::program_options::options_description description;
};

}  // namespace mvl::tester
