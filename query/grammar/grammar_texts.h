// Parsing a whole text as one cell value (the literal grammar), and a whole text as one FIND(...)
// search, and a whole text as one condition (the text after WHERE): entries for the fuzzer and for tools
// before the statement grammars hold these grammars.
//
// The grammar is built afresh for the call on the calling thread; the outcome is that of
// parse_whole_text: status 0 and the value, or query error 1 with the report (or "invalid query
// string"), or error 12 on memory exhaustion. Never throws for any input.
#pragma once

#include <boost/system/error_code.hpp>
#include <string>
#include <string_view>

#include "client/wire/find_request.h"
#include "query/tree/condition.h"
#include "query/tree/point_value.h"

namespace mvl::query {

boost::system::error_code parse_literal_text(std::string_view text, point_value& value, std::string& message);
// A pattern that does not compile gives query error 4 with its report.
boost::system::error_code parse_condition_text(std::string_view text, v0::conditional_expression& value,
                                               std::string& message);
boost::system::error_code parse_find_text(std::string_view text, find_request& value, std::string& message);

}  // namespace mvl::query
