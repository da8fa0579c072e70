#include "tools/stress/stress_options.h"

#include <fmt/format.h>

#include <boost/program_options/value_semantic.hpp>
#include <stdexcept>

#include "runtime/util/program_frame.h"
#include "tools/common/unsigned_option.h"
#include "tools/stress/tool_frame.h"

namespace mvl::stress {

namespace po = boost::program_options;

stress_options::stress_options() : description("Options", description_width, description_column) {
    add_common_options(description)                                                               //
        ("assume-yes,y", po::value(&assume_yes)->default_value(false)->implicit_value(true),      //
         "Assume that the answer to warning question is yes")                                     //
        ("count,c", tools::count_value(&count)->default_value(count), "Number of iterations")     //
        ("size,s", tools::count_value(&size)->default_value(size), "Size of each iteration")      //
        ("backoff", tools::count_value(&backoff)->default_value(backoff), "Backoff length")       //
        ("threads,t", tools::count_value(&threads)->default_value(threads), "Number of threads")  //
        ("uri", po::value(&uri)->default_value(uri), "Morvalen URI");
}

namespace {

void require_positive(std::uint64_t value, const char* option) {
    if (value == 0)
        throw std::invalid_argument(
            fmt::format("the argument ('0') for option '--{}' is invalid: it must be at least 1", option));
}

}  // namespace

void parse_stress_options(stress_options& record, int argc, const char* const* argv) {
    parse_command_line(record.description, argc, argv);
    require_positive(record.backoff, "backoff");
    require_positive(record.threads, "threads");
}

}  // namespace mvl::stress
