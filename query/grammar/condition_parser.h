// mvl::query::condition_parser: reads the condition of WHERE, PREWHERE and HAVING into an
// mvl::query::v0::conditional_expression.
//
// Precedence, loosest first; chains group to the left:
//   or_condition := and_condition (OR and_condition)*            (operand expected after OR)
//   and_condition := not_condition (AND not_condition)*          (operand expected after AND)
//   not_condition := NOT bitwise_and_condition | bitwise_and_condition
//   bitwise_and_condition := comparison_condition ('&' comparison_condition)*   (expected)
//   comparison_condition := additive_condition [one of >= <= != < = > IS NOT NULL, IS NULL,
//                           IN FIND(...), ~ !~ ~* !~* 'pattern', in this order]
//   additive_condition := multiplicative_condition (('+' | '-' | '||') multiplicative_condition)*
//   multiplicative_condition := primary_condition (('*' | '/' | '%') primary_condition)*
//   primary_condition := '(' or_condition ')' | '-' primary | '+' primary | literal_operand
//                        | call_operand | column reference | string_or_identifier
//   literal_operand := finite real | unsigned 64-bit integer (same bits, signed) | TRUE | FALSE
//                      | DATETIME '(' time point ')' | IP '(' a.b.c.d ')' | NULL
//   call_operand := aggregation '(' or_condition ')' | windowed '(' or_condition ',' digits ')'
// - OR, AND and NOT are keywords (no identifier character may follow); IS, IN, NULL, TRUE, FALSE,
//   DATETIME and IP are plain words: "truest" reads TRUE and leaves "st", "nullable" NULL, and a
//   name starting with "ip" fails hard for want of '('.
// - Operators that find no operand are given back (comparisons, arithmetic, NOT), except after
//   OR, AND and '&'. "a < b < c" ends after "a < b"; "2021-06-01" is arithmetic.
// - A match pattern that does not compile throws invalid_pattern at the pattern; more than
//   max_nesting_depth nested operands throw nesting_too_deep.
// - Records no expectation text; its FIND grammar has a null slot. Built with the clause grammar
//   that holds it, for one parse; neither copied nor moved.
#pragma once

#include <cstdint>
#include <string>

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/find_parser.h"
#include "query/grammar/identifier_parsers.h"
#include "query/grammar/literal_parsers.h"
#include "query/grammar/nesting_guard.h"
#include "query/grammar/time_point_parsers.h"
#include "query/tree/condition.h"

namespace mvl::query {

namespace detail {
// A real that needs '.' or an exponent and is never NaN or infinite as written; an exponent past
// the range of double makes it no match.
template <class T>
struct strict_finite_real_policies : lex::qi::strict_real_policies<T> {
    template <class Iterator, class Attribute>
    static bool parse_nan(Iterator&, const Iterator&, Attribute&) {
        return false;
    }
    template <class Iterator, class Attribute>
    static bool parse_inf(Iterator&, const Iterator&, Attribute&) {
        return false;
    }
};
}  // namespace detail

struct condition_parser : lex::qi::grammar<lex::iterator, v0::conditional_expression(), lex::skipper> {
    template <class Attribute>
    using rule = lex::qi::rule<lex::iterator, Attribute(), lex::skipper>;
    using condition_rule = rule<v0::conditional_expression>;

    condition_rule or_condition;
    condition_rule and_condition;
    condition_rule not_condition;
    condition_rule bitwise_and_condition;
    condition_rule comparison_condition;
    condition_rule additive_condition;
    condition_rule multiplicative_condition;
    condition_rule primary_condition;
    condition_rule string_or_identifier;
    condition_rule null_literal;
    quoted_string_parser quoted_string;
    identifier_parser identifier_name;
    condition_rule literal_operand;
    ipv4_address_parser ipv4;
    rule<double> real_literal;
    rule<std::uint64_t> unsigned_literal;
    rule<std::int64_t> integer_literal;
    timespec_parser timespec;
    rule<mvl::timespec> datetime_literal;
    qualified_identifier_parser qualified_name;
    find_parser find;
    boost::proto::terminal<lex::ascii_symbols_parser<aggregation_type>>::type aggregation_functions;
    boost::proto::terminal<lex::ascii_symbols_parser<aggregation_type>>::type windowed_functions;
    condition_rule call_operand;
    int nesting_depth{0};
    // The reference to primary_condition that counts nesting (every recursive path passes it).
    using guarded_operand =
        boost::proto::terminal<guarded_rule<condition_rule, v0::conditional_expression>>::type;

    condition_parser();
    condition_parser(const condition_parser&) = delete;
    condition_parser& operator=(const condition_parser&) = delete;

private:
    // The rules from primary_condition down (a translation unit of their own).
    void define_operands(const guarded_operand& operand);
};

}  // namespace mvl::query
