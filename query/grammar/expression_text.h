// Parsing a whole text as one value expression: the entry the fuzzer, the benchmark and tools
// use before the statement grammar exists around the expression grammar.
//
// The grammar is built afresh for the call on the calling thread. Success: status 0 and the
// tree. Otherwise query error 1 (malformed) with the parse-error report, the nesting report, or
// "invalid query string" when the text does not parse as a whole without a hard failure. Memory
// exhaustion gives the generic error 12 (not enough memory). Never throws for any input.
#pragma once

#include <boost/system/error_code.hpp>
#include <string>
#include <string_view>

#include "query/tree/expression.h"

namespace mvl::query {

boost::system::error_code parse_expression_text(std::string_view text, expression& value,
                                                std::string& message);

}  // namespace mvl::query
