// mvl::query::parse_query: the one door of a query text into the grammar.
//
// - Parses [first, last) as one statement into `statement` with the calling thread's grammar,
//   built (on the heap) by the thread's first call and kept until the thread ends. "now" and
//   "today" are read once per call, as it starts.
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
//   built so far is released, and the next call builds it again).
// `statement` means something only on success. Calls on different threads share nothing.
#pragma once

#include <boost/system/error_code.hpp>
#include <string>

#include "query/tree/parsed_statement.h"

namespace mvl::query {

boost::system::error_code parse_query(const char* first, const char* last, ast::parsed_statement& statement,
                                      std::string& message);

}  // namespace mvl::query
