/*
 * Parses with a parser of its own and accepts the value only if no character is left over:
 * "2021-01-01x" is refused although its start matches.
 */
#include "query/grammar/time_point_text.h"

#include "query/grammar/time_point_parsers.h"

namespace mvl::query {

std::optional<timespec> read_time_point(std::string_view text) {
    const timespec_parser parser;
    const char* first = text.data();
    const char* last = first + text.size();
    timespec value;
    try {
        if (!lex::qi::parse(first, last, parser.start, value) || first != last) return std::nullopt;
    } catch (const lex::qi::expectation_failure<lex::iterator>&) {
        return std::nullopt;
    }
    return value;
}

}  // namespace mvl::query
