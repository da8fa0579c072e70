// mvl::query::parse_query: the one door of a query text into the grammar.
//
// - Builds the whole grammar for the call (on the heap; nothing survives the call), parses
//   [first, last) as one statement into `statement`, and tears the grammar down again.
// - Success: the default error code; `message` is left as it was given.
// - A syntax error: query error 1 and the located report ("At line N: expected T.\n" line "\n"
//   caret); a statement nested past the grammar's bound, or a range generator it refuses, gives
//   error 1 with its own located report; a match pattern that does not compile gives query error
//   4 (invalid regular expression) with its report.
// - A SELECT without FROM must compute only values that need no table; otherwise error 1 and
//   exactly "expected FROM".
// - Memory exhaustion while parsing: the generic error 12 (not enough memory), `message`
//   unchanged. Any other exception leaving the grammar: error 1 with the grammar's report, else
//   "invalid query string".
// - An exception while the grammar is built, or during the SELECT check, propagates (the grammar
//   built so far is released).
// `statement` means something only on success. Keeps no state: calls on different threads share
// nothing.
#pragma once

#include <boost/system/error_code.hpp>
#include <string>

#include "query/tree/parsed_statement.h"

namespace mvl::query {

boost::system::error_code parse_query(const char* first, const char* last, ast::parsed_statement& statement,
                                      std::string& message);

}  // namespace mvl::query
