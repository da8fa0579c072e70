/*
 * Keeps one parser and one clock reading together; read() puts that reading in force before it
 * parses, so "now" stays the same from text to text.
 */
#include "query/grammar/time_point_prefix.h"

#include "query/grammar/time_point_parsers.h"

namespace mvl::query {

time_point_prefix_reader::time_point_prefix_reader()
    : parser_(std::make_unique<const timespec_parser>()), ticks_(parse_clock::ticks()) {}

// Defined here because destroying parser_ needs the complete timespec_parser, which the header
// only declares.
time_point_prefix_reader::~time_point_prefix_reader() = default;

std::optional<timespec> time_point_prefix_reader::read(std::string_view text) const {
    const char* first = text.data();
    const char* last = first + text.size();
    timespec value;
    // A parse_clock already active on this thread takes precedence over ticks_.
    const parse_clock clock(ticks_);
    try {
        if (!lex::qi::parse(first, last, parser_->start, value)) return std::nullopt;
    } catch (const lex::qi::expectation_failure<lex::iterator>&) {
        return std::nullopt;
    }
    return value;
}

}  // namespace mvl::query
