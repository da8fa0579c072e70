// mvl::query::expression_parser: reads one value expression into an mvl::query::expression.
//
// Precedence, lowest first, every binary operator left-associative:
//   expression := sum ('&' sum)*          sum := product (('+' | '-' | '||') product)*
//   product := unary (('*' | '/' | '%') unary)*
//   unary := '(' expression ')' | '-' unary | '+' unary | number | NULL | call or column | 'string'
// Numbers: a strict real (needs '.' or an exponent; also nan/inf), else an unsigned 64-bit integer
// stored with the same bits in the signed alternative, else GEOHASH64(lat, lon). Calls: CAST,
// LOOKUP, IP, COVARIANCE, CORRELATION, a parenthesised sub-select, aggregation and windowed
// functions; a name not followed by '(' is a column. IP(a.b.c.d) is the address literal (an
// integer), IP of anything else the call. NULL (any case, a whole word not followed by '.' or '$')
// is the null literal; a column of that name is written "NULL".
//
// - Texts recorded before expected elements: "AS", "cast_type", "dictionary", ",", "expression"
//   and "function(column_name)", plus the two enumerated-name parsers' descriptions.
// - Nesting is bounded: more than max_nesting_depth nested unary operands (parentheses, signs,
//   call arguments) throw nesting_too_deep instead of exhausting the stack.
// - Built for one parse on the calling thread; rules refer to each other by address, so the
//   object is neither copied nor moved.
// - The sub-select's IN range is the sub time range: RANGE(begin, end) whose ends may be columns
//   of the enclosing query; after IN it is expected.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/datetime_duration_parser.h"
#include "query/grammar/expect_parser_base.h"
#include "query/grammar/expression_builders.h"
#include "query/grammar/identifier_parsers.h"
#include "query/grammar/literal_parsers.h"
#include "query/grammar/symbols_parser.h"
#include "query/grammar/time_range_parsers.h"
#include "query/tree/expression.h"

namespace mvl::query {

struct expression_parser : lex::qi::grammar<lex::iterator, expression(), lex::skipper>, expect_parser_base {
    template <class Attribute>
    using rule = lex::qi::rule<lex::iterator, Attribute(), lex::skipper>;

    rule<expression> expression_;
    rule<expression> sum_tier;
    rule<expression> product_tier;
    rule<expression> unary_tier;
    quoted_string_parser quoted_string;
    identifier_parser identifier_name;
    rule<expression> number_literal;
    rule<expression> null_literal;
    rule<double> real_literal;
    rule<std::uint64_t> unsigned_literal;
    datetime_duration_parser duration;
    geohash64_parser geohash64;
    unquoted_identifier_parser table_name;
    sub_time_range_parser sub_time_range;
    symbols_parser<cast_type> cast_types;
    boost::proto::terminal<lex::ascii_symbols_parser<aggregation_type>>::type aggregation_functions;
    boost::proto::terminal<lex::ascii_symbols_parser<aggregation_type>>::type windowed_functions;
    rule<expression> call_or_column;
    rule<expression> cast_call;
    rule<expression> lookup_call;
    rule<expression> ip_call;
    rule<expression> covariance_call;
    rule<expression> correlation_call;
    rule<expression> sub_select_call;
    rule<expression> function_call;
    rule<expression> column_operand;
    boost::proto::terminal<lex::ascii_symbols_parser<identifier>>::type star_table;
    qualified_identifier_parser qualified_name;
    rule<identifier> column_name;
    symbols_parser<kernel::column_type> column_types;
    rule<windowed_argument> windowed_arg;
    sub_time_interval default_range;
    int nesting_depth{0};
    ipv4_address_parser ipv4;

    explicit expression_parser(expectation_slot* slot);
    expression_parser(const expression_parser&) = delete;
    expression_parser& operator=(const expression_parser&) = delete;
};

}  // namespace mvl::query
