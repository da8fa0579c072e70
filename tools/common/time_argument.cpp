// Command-line time points, read by the query language's time-point grammar (kept in a unit of
// its own: the grammar's headers are heavy).
#include "tools/common/time_argument.h"

#include <fmt/format.h>

#include "query/grammar/time_point_parsers.h"

namespace mvl::api {

std::variant<mvl::timespec, std::string> parse_time_argument(std::string_view text) {
    const query::timespec_parser grammar;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* first = begin;
    mvl::timespec value;
    bool matched = false;
    try {
        matched = boost::spirit::qi::parse(first, end, grammar.start, value);
    } catch (const boost::spirit::qi::expectation_failure<const char*>& e) {
        first = e.first;
    }
    if (matched && first == end) return value;
    const std::size_t stop = static_cast<std::size_t>(first - begin);
    return fmt::format("expected 'YYYY-mm-ddTHH:MM:SS.nsec', got '{}'.\n{}\n{:>{}}", text, text, "^",
                       stop + 1);
}

}  // namespace mvl::api
