/*
 * Binds the options to the record's own members, so parsing writes straight into it.
 */
#include "tools/tester/tester_options.h"

#include <boost/program_options/value_semantic.hpp>

#include "runtime/util/program_frame.h"
#include "tools/stress/tool_frame.h"

namespace mvl::tester {

namespace po = boost::program_options;

tester_options::tester_options()
    : description("Options", stress::description_width, stress::description_column) {
    // The default is read from the member's initializer; `tag` has none and stays empty when not
    // given.
    add_common_options(description)                                   //
        ("uri", po::value(&uri)->default_value(uri), "Morvalen URI")  //
        ("tag", po::value(&tag), "tag to test");
}

}  // namespace mvl::tester
