/*
 * Builds the rules of the expression grammar and the semantic actions that turn matches into tree
 * nodes. Parsing descends from expression_ through sum_tier and product_tier to unary_tier, which
 * reads literals, calls, columns and parentheses and leads back to the top for nested operands.
 * Each action writes to the value of the rule it is attached to, either directly or through a node
 * builder, so a finished node climbs from rule to rule. Expected elements leave their text in the
 * shared slot before they are tried, and one depth counter bounds the recursion.
 */
#include "query/grammar/expression_parser.h"

#include <array>
#include <boost/fusion/include/at_c.hpp>
#include <utility>

#include "query/grammar/name_tables.h"
#include "query/grammar/nesting_guard.h"
#include "query/grammar/parse_error.h"
#include "query/grammar/rule_actions.h"

namespace mvl::query {
namespace {

namespace qi = lex::qi;
using actions::value_of;
using boost::fusion::at_c;

// value := the parsed value, converted to the expression alternative of its type.
struct set_value {
    template <class Attribute, class Context>
    void operator()(const Attribute& v, Context& context, bool&) const {
        value_of(context) = v;
    }
};
// Unsigned literals keep their 64 bits in the signed alternative.
struct set_integer {
    template <class Context>
    void operator()(std::uint64_t v, Context& context, bool&) const {
        value_of(context) = static_cast<std::int64_t>(v);
    }
};
struct set_double {
    template <class Context>
    void operator()(double v, Context& context, bool&) const {
        value_of(context) = v;
    }
};
struct set_string {
    template <class Context>
    void operator()(const std::string& v, Context& context, bool&) const {
        value_of(context) = v;
    }
};
struct set_null {
    template <class Attribute, class Context>
    void operator()(const Attribute&, Context& context, bool&) const {
        value_of(context) = null_value{};
    }
};
struct set_column {
    template <class Context>
    void operator()(const identifier& v, Context& context, bool&) const {
        value_of(context) = v;
    }
};
template <std::size_t Index>
struct set_argument {
    template <class Attribute, class Context>
    void operator()(const Attribute& v, Context& context, bool&) const {
        value_of(context).template emplace<Index>(v);
    }
};

// value := Op(value, operand): the left fold of a precedence tier.
template <class Op>
struct fold {
    template <class Context>
    void operator()(const expression& right, Context& context, bool&) const {
        expression& value = value_of(context);
        value = build_binary_expression<Op>(value, right);
    }
};
template <class Op>
struct binary_call {
    template <class Attribute, class Context>
    void operator()(const Attribute& a, Context& context, bool&) const {
        value_of(context) = build_binary_expression<Op>(at_c<0>(a), at_c<1>(a));
    }
};
struct negate {
    template <class Context>
    void operator()(const expression& operand, Context& context, bool&) const {
        value_of(context) = build_negation_expression(operand);
    }
};
struct ip_call_action {
    template <class Context>
    void operator()(const expression& operand, Context& context, bool&) const {
        value_of(context) = build_ip_expression(operand);
    }
};
struct cast_action {
    template <class Attribute, class Context>
    void operator()(const Attribute& a, Context& context, bool&) const {
        value_of(context) = build_cast_expression(at_c<0>(a), at_c<1>(a));
    }
};
struct plain_lookup_action {
    template <class Attribute, class Context>
    void operator()(const Attribute& a, Context& context, bool&) const {
        // The rule yields operand then type, while the builder takes dictionary, type, operand,
        // hence the swapped positions. The empty dictionary selects the direct lookup.
        value_of(context) = build_lookup_expression(std::string(), at_c<1>(a), at_c<0>(a));
    }
};
struct dictionary_lookup_action {
    template <class Attribute, class Context>
    void operator()(const Attribute& a, Context& context, bool&) const {
        value_of(context) = build_lookup_expression(at_c<0>(a), at_c<2>(a), at_c<1>(a));
    }
};
struct aggregation_action {
    template <class Attribute, class Context>
    void operator()(const Attribute& a, Context& context, bool&) const {
        value_of(context) = build_aggregation_expression(at_c<0>(a), at_c<1>(a));
    }
};
struct windowed_action {
    template <class Attribute, class Context>
    void operator()(const Attribute& a, Context& context, bool&) const {
        // The attribute is read-only here, so the list is copied to have one the builder may move
        // from.
        std::vector<windowed_argument> arguments = at_c<2>(a);
        value_of(context) = build_aggregation_expression(at_c<0>(a), at_c<1>(a), std::move(arguments));
    }
};
struct sub_select_action {
    template <class Attribute, class Context>
    void operator()(const Attribute& a, Context& context, bool&) const {
        value_of(context) = build_sub_select(at_c<0>(a), at_c<1>(a), at_c<2>(a));
    }
};

}  // namespace

expression_parser::expression_parser(expectation_slot* slot)
    : base_type(expression_, "expression"),
      expect_parser_base(slot),
      cast_types("cast_type", cast_type_names, slot),
      column_types("column_type", column_type_names, slot),
      default_range(default_sub_time_interval()) {
    using lex::expect_text;
    using lex::keyword;
    // The tables are proto terminals, so that they can stand in rule expressions by reference;
    // their contents are set through proto::value, before any rule uses them.
    boost::proto::value(aggregation_functions) = aggregation_symbols();
    boost::proto::value(windowed_functions) = moving_function_symbols();
    // Built once for all parsers. A symbol table is used because a match then yields the
    // identifier "*" as its value.
    static const auto star = lex::symbols_of<identifier>(std::array{std::pair{"*", identifier("*")}});
    boost::proto::value(star_table) = star;
    // Both guards count in the same nesting_depth, so parentheses, signs, call arguments and
    // sub-selects add up to one depth. Recursion that went to unary_tier directly would escape the
    // bound.
    const auto nested = nesting_guarded<expression>(unary_tier, nesting_depth);
    // A sub-select's item reaches the next sub-select without passing a unary operand.
    const auto nested_item = nesting_guarded<expression>(call_or_column, nesting_depth);

    // The first operand seeds the value and each further one is folded in. If no operand follows
    // the operator, the repetition steps back to before it: "a &&" matches as a alone.
    expression_ = sum_tier[set_value()] >> *(('&' >> sum_tier)[fold<bitwise_and>()]);
    // Concatenation shares the tier of plus and minus, so "a || b + c" groups as (plus (concat a
    // b) c).
    sum_tier = product_tier[set_value()] >>
               *(('+' >> product_tier)[fold<plus>()] | ('-' >> product_tier)[fold<minus>()] |
                 (qi::lit("||") >> product_tier)[fold<concat>()]);
    product_tier = nested[set_value()] >> *(('*' >> nested)[fold<times>()] | ('/' >> nested)[fold<divide>()] |
                                            ('%' >> nested)[fold<modulus>()]);
    // The parenthesis alternative must fail softly, because a sub-select opens with '(' as well:
    // in "(SELECT sum(x) FROM t)" SELECT is first read as a column, the ')' is then missing, and
    // call_or_column gets its turn. Literals stand before columns, or NULL and nan would be read
    // as names.
    unary_tier = ('(' >> expression_ >> ')')[set_value()] | ('-' >> nested)[negate()] |
                 ('+' >> nested)[set_value()] | number_literal[set_value()] | null_literal[set_value()] |
                 call_or_column[set_value()] | quoted_string.start[set_string()];
    // NULL is the null literal unless it continues a name ("nullable", "NULL$x") or qualifies one
    // (NULL.c): a column of that name is then still reachable, and always as "NULL".
    null_literal = (keyword("NULL") >> qi::no_skip[!(qi::lit('.') | qi::lit('$'))])[set_null()];
    // The strict real comes first: with the integer in front, "12.5" would stop after 12. Plain
    // "12" has neither dot nor exponent, fails as a real and falls to the integer.
    number_literal =
        real_literal[set_double()] | unsigned_literal[set_integer()] | geohash64.start[set_integer()];
    real_literal = qi::lexeme[lex::real<qi::strict_real_policies<double>>()];
    // A literal beyond 64 bits fails to match instead of wrapping, so 18446744073709551616 is not
    // a number here.
    unsigned_literal = qi::lexeme[qi::uint_parser<std::uint64_t, 10, 1, -1>()];
    // Calls go first; a function name without '(' fails softly in them and is then read as a
    // column, such as "cast" or "summary".
    call_or_column = function_call[set_value()] | column_operand[set_value()];
    // Failure is soft up to the '(' and hard after it. The slot keeps its last text, so a missing
    // ')' is reported with the cast_type text recorded before it.
    cast_call = ((keyword("CAST") >> '(') > expression_ > (expect_text(*this, "AS") >> keyword("AS")) >
                 expect_text(*this, "cast_type") > cast_types.start > ')')[cast_action()];
    // The first form uses soft sequences throughout because the second starts alike. For
    // LOOKUP('dict', x) it reads 'dict' as the operand, finds no type name in x and no ')', and
    // gives way to the dictionary form. There the whole argument group is a single expected
    // element, so a failure inside it is reported at the first argument. The operand is a
    // sum_tier, so an '&' inside it needs parentheses of its own.
    lookup_call = keyword("LOOKUP") >>
                  (('(' >> expect_text(*this, "expression") >> sum_tier >>
                    ((',' >> column_types.start) | qi::attr(kernel::column_type::uninitialized)) >>
                    ')')[plain_lookup_action()] |
                   ('(' > (expect_text(*this, "dictionary") >> quoted_string.start >>
                           expect_text(*this, ",") >> ',' >> expect_text(*this, "expression") >> sum_tier >>
                           ((',' >> column_types.start) | qi::attr(kernel::column_type::uninitialized)) >>
                           ')'))[dictionary_lookup_action()]);
    ip_call = ipv4.whole_literal[set_integer()] |
              (keyword("IP") >> ('(' > expect_text(*this, "expression") > sum_tier > ')'))[ip_call_action()];
    covariance_call = (keyword("COVARIANCE") >>
                       ('(' > expect_text(*this, "expression") > sum_tier > (expect_text(*this, ",") >> ',') >
                        expect_text(*this, "expression") > sum_tier > ')'))[binary_call<covariance>()];
    correlation_call =
        (keyword("CORRELATION") >>
         ('(' > expect_text(*this, "expression") > sum_tier > (expect_text(*this, ",") >> ',') >
          expect_text(*this, "expression") > sum_tier > ')'))[binary_call<correlation>()];
    // The item is a call or column, not a full expression. A missing FROM fails softly, while a
    // missing item, table or range after its keyword fails hard. Without IN the value comes from
    // default_range.
    sub_select_call =
        ((keyword("SELECT") > expect_text(*this, "function(column_name)") > nested_item) >>
         (keyword("FROM") > table_name.start) >>
         ((keyword("IN") > sub_time_range.start) | qi::attr(default_range)))[sub_select_action()];
    // Duration precedes count, since a count would take the 10 of "10s" and leave the unit behind.
    // A bare 5 is no duration and becomes the count.
    windowed_arg = duration.start[set_argument<0>()] | unsigned_literal[set_argument<1>()] |
                   identifier_name.start[set_argument<2>()];
    // The name tables match prefixes, and the '(' required after them is what rejects "summary"
    // after sum has matched.
    function_call =
        cast_call[set_value()] | lookup_call[set_value()] | ip_call[set_value()] |
        covariance_call[set_value()] | correlation_call[set_value()] |
        ('(' >> sub_select_call >> ')')[set_value()] |
        ((aggregation_functions >> '(') > expression_ > ')')[aggregation_action()] |
        ((windowed_functions >> '(') > expression_ > ',' > (windowed_arg % ',') > ')')[windowed_action()];
    column_name = qualified_name.start | star_table;
    column_operand = column_name[set_column()];
}

}  // namespace mvl::query
