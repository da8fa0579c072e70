// mvl::query::literal_parser: one constant cell value of INSERT ... VALUES and UPDATE ... SET.
//
// Alternatives, first match wins, each failing softly:
//   1 a strict real (needs '.' or an exponent; nan and inf in any case), to a double;
//   2 a signed 64-bit integer not followed (after whitespace) by '-', so 2021-06-01 is no integer;
//   3 IP(a.b.c.d), to the zero-extended integer (hard failures after "ip", as its grammar says);
//   4 a bare time point (a date, a date and time, a point name; a bare year is taken by 2);
//   5 DATETIME '(' time point ')': the keyword in any case with nothing checked after it, then a
//     '(' (without it the form fails softly: "datetimes(2021)"), then the time point and ')'
//     expected, so "datetime(2021)" is a time point and "datetime(2021-02-29)" fails hard;
//   6 a quoted string;  7 NULL in any case, nothing checked after it ("nullx" leaves the x).
// A bare 10.0.0.1 reads the double 10.0 and leaves ".0.1"; there is no boolean literal.
// Records no expectation text. Built with the statement grammar that holds it, for one parse;
// neither copied nor moved.
#pragma once

#include <variant>

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/identifier_parsers.h"
#include "query/grammar/literal_parsers.h"
#include "query/grammar/time_point_parsers.h"
#include "query/tree/point_value.h"

namespace mvl::query {

struct literal_parser : lex::qi::grammar<lex::iterator, point_value(), lex::skipper> {
    template <class Attribute>
    using rule = lex::qi::rule<lex::iterator, Attribute(), lex::skipper>;

    timespec_parser timespec;
    rule<mvl::timespec> time_point;
    rule<mvl::timespec> datetime_form;
    quoted_string_parser quoted_string;
    rule<std::monostate> null;
    rule<point_value> start;
    ipv4_address_parser ipv4;

    literal_parser();
    literal_parser(const literal_parser&) = delete;
    literal_parser& operator=(const literal_parser&) = delete;
};

}  // namespace mvl::query
