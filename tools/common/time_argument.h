// A time point given on a program's command line (vorlisk's dates, ambrelo's --sync-timestamp).
//
// parse_time_argument(): one time point of the query language's time grammar, consuming the whole
// text; otherwise "expected 'YYYY-mm-ddTHH:MM:SS.nsec', got '{}'.\n{}\n{:>{}}" with a caret under
// the first character not consumed (where a failed expectation was raised, else the start).
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "runtime/time/time_point.h"

namespace mvl::api {

std::variant<mvl::timespec, std::string> parse_time_argument(std::string_view text);

}  // namespace mvl::api
