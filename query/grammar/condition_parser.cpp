#include "query/grammar/condition_parser.h"

#include <boost/fusion/include/at_c.hpp>
#include <boost/regex.hpp>

#include "query/grammar/condition_builders.h"
#include "query/grammar/name_tables.h"
#include "query/grammar/nesting_guard.h"
#include "query/grammar/parse_error.h"
#include "query/grammar/rule_actions.h"

namespace mvl::query {
namespace {

namespace qi = lex::qi;
using actions::value_of;
using boost::fusion::at_c;
using condition = v0::conditional_expression;

// A quoted pattern compiled into the regex leaf; a pattern that does not compile throws
// invalid_pattern at its opening quote instead of leaving an empty expression behind.
template <bool CaseSensitive>
struct pattern_parser : qi::primitive_parser<pattern_parser<CaseSensitive>> {
    const quoted_string_parser* quoted;
    template <class Context, class Iterator>
    struct attribute {
        using type = regex;
    };
    template <class Iterator, class Context, class Skipper, class Attribute>
    bool parse(Iterator& first, const Iterator& last, Context& context, const Skipper& skipper,
               Attribute& attr) const {
        Iterator at = first;
        qi::skip_over(at, last, skipper);
        const Iterator opening = at;
        std::string text;
        if (!quoted->start.parse(at, last, context, skipper, text)) return false;
        try {
            attr = regex(std::move(text), CaseSensitive);
        } catch (const boost::regex_error&) {
            throw invalid_pattern(opening);
        }
        first = at;
        return true;
    }
    template <class Context>
    boost::spirit::info what(Context&) const {
        return boost::spirit::info("pattern");
    }
};

template <bool CaseSensitive>
auto pattern(const quoted_string_parser& quoted) {
    return lex::as_terminal(pattern_parser<CaseSensitive>{{}, &quoted});
}

struct set_value {
    template <class Context>
    void operator()(const condition& v, Context& context, bool&) const {
        value_of(context) = v;
    }
};
template <std::size_t Index>
struct set_alternative {
    template <class Attribute, class Context>
    void operator()(const Attribute& v, Context& context, bool&) const {
        value_of(context).template emplace<Index>(v);
    }
};
struct set_null {
    template <class Context>
    void operator()(boost::spirit::unused_type, Context& context, bool&) const {
        value_of(context).template emplace<condition_index::null_value>();
    }
};
struct set_integer {
    template <class Context>
    void operator()(std::uint64_t v, Context& context, bool&) const {
        value_of(context) = static_cast<std::int64_t>(v);
    }
};
struct set_address {
    template <class Context>
    void operator()(std::uint32_t v, Context& context, bool&) const {
        value_of(context).template emplace<condition_index::int64>(static_cast<std::int64_t>(v));
    }
};
struct set_column_text {
    template <class Context>
    void operator()(const std::string& v, Context& context, bool&) const {
        value_of(context).template emplace<condition_index::identifier>(identifier(v));
    }
};
// A lone '*' names no column in a condition.
struct set_column {
    template <class Context>
    void operator()(const identifier& v, Context& context, bool& pass) const {
        if (v.table.empty() && v.column == "*") {
            pass = false;
            return;
        }
        value_of(context).template emplace<condition_index::identifier>(v);
    }
};

// value := Op(value, right): the left fold of a tier, or the one comparison.
template <class Op>
struct fold {
    template <class Right, class Context>
    void operator()(const Right& right, Context& context, bool&) const {
        condition& value = value_of(context);
        condition node = build_binary_condition<Op>(value, condition(right));
        value = std::move(node);
    }
};
// IS [NOT] NULL: Op(value, null).
template <class Op>
struct fold_null {
    template <class Context>
    void operator()(const condition&, Context& context, bool&) const {
        condition& value = value_of(context);
        condition node = build_binary_condition<Op>(value, condition());
        value = std::move(node);
    }
};
struct fold_in {
    template <class Context>
    void operator()(const find_request& request, Context& context, bool&) const {
        condition& value = value_of(context);
        condition node = build_binary_condition<in_>(value, condition(make_find_operand(request)));
        value = std::move(node);
    }
};
struct negate_action {
    template <class Context>
    void operator()(const condition& operand, Context& context, bool&) const {
        value_of(context) = build_negation_condition(operand);
    }
};
struct not_action {
    template <class Context>
    void operator()(const condition& operand, Context& context, bool&) const {
        value_of(context) = build_not_condition(operand);
    }
};
struct aggregation_action {
    template <class Attribute, class Context>
    void operator()(const Attribute& a, Context& context, bool&) const {
        value_of(context) = make_aggregation_condition(at_c<0>(a), at_c<1>(a));
    }
};
struct windowed_action {
    template <class Attribute, class Context>
    void operator()(const Attribute& a, Context& context, bool&) const {
        value_of(context) = make_moving_aggregation_condition(at_c<0>(a), at_c<1>(a), at_c<2>(a));
    }
};

}  // namespace

condition_parser::condition_parser() : base_type(or_condition, "condition"), find(nullptr) {
    using lex::keyword;
    using lex::word;
    auto& aggregations = boost::proto::value(aggregation_functions);
    for (const auto& entry : aggregation_names) aggregations.add(entry.first, entry.second);
    auto& windowed = boost::proto::value(windowed_functions);
    for (const auto& entry : moving_function_names) windowed.add(entry.first, entry.second);
    // Every recursive path ('(' condition ')', signs, call arguments) passes this reference.
    const auto operand = nesting_guarded<condition>(primary_condition, nesting_depth);

    or_condition = and_condition[set_value()] >> *((keyword("OR") > and_condition)[fold<or_>()]);
    and_condition = not_condition[set_value()] >> *((keyword("AND") > not_condition)[fold<and_>()]);
    not_condition =
        (keyword("NOT") >> bitwise_and_condition)[not_action()] | bitwise_and_condition[set_value()];
    bitwise_and_condition =
        comparison_condition[set_value()] >> *(('&' > comparison_condition)[fold<bitwise_and>()]);
    comparison_condition =
        additive_condition[set_value()] >>
        -((qi::lit(">=") >> additive_condition)[fold<greater_equal>()] |
          (qi::lit("<=") >> additive_condition)[fold<less_equal>()] |
          (qi::lit("!=") >> additive_condition)[fold<not_equal>()] |
          ('<' >> additive_condition)[fold<less>()] | ('=' >> additive_condition)[fold<equal>()] |
          ('>' >> additive_condition)[fold<greater>()] |
          (word("IS") >> word("NOT") >> null_literal)[fold_null<not_equal>()] |
          (word("IS") >> null_literal)[fold_null<equal>()] | (word("IN") >> find.start)[fold_in()] |
          ('~' >> pattern<true>(quoted_string))[fold<match>()] |
          (qi::lit("!~") >> pattern<true>(quoted_string))[fold<no_match>()] |
          (qi::lit("~*") >> pattern<false>(quoted_string))[fold<insensitive_match>()] |
          (qi::lit("!~*") >> pattern<false>(quoted_string))[fold<no_insensitive_match>()]);
    additive_condition =
        multiplicative_condition[set_value()] >>
        *(('+' >> multiplicative_condition)[fold<plus>()] | ('-' >> multiplicative_condition)[fold<minus>()] |
          (qi::lit("||") >> multiplicative_condition)[fold<concat>()]);
    multiplicative_condition =
        operand[set_value()] >> *(('*' >> operand)[fold<times>()] | ('/' >> operand)[fold<divide>()] |
                                  ('%' >> operand)[fold<modulus>()]);
    primary_condition = ('(' >> or_condition >> ')')[set_value()] | ('-' >> operand)[negate_action()] |
                        ('+' >> operand)[set_value()] | literal_operand[set_value()] |
                        call_operand[set_value()] | qualified_name.start[set_column()] |
                        string_or_identifier[set_value()];
    string_or_identifier = quoted_string.start[set_alternative<condition_index::string>()] |
                           identifier_name.start[set_column_text()];
    null_literal = word("NULL")[set_null()];
    literal_operand = real_literal[set_alternative<condition_index::double_>()] |
                      integer_literal[set_alternative<condition_index::int64>()] |
                      (word("TRUE") >> qi::attr(true))[set_alternative<condition_index::boolean>()] |
                      (word("FALSE") >> qi::attr(false))[set_alternative<condition_index::boolean>()] |
                      datetime_literal[set_alternative<condition_index::timespec>()] |
                      ipv4.start[set_address()] | null_literal[set_value()];
    // The real parser leaves the position past an out-of-range exponent when it fails; the sequence
    // gives it back, so that 1e309 reads the integer 1.
    real_literal =
        qi::lexeme[qi::real_parser<double, detail::strict_finite_real_policies<double>>() >> qi::eps];
    unsigned_literal = qi::lexeme[qi::uint_parser<std::uint64_t, 10, 1, -1>()];
    integer_literal = unsigned_literal[set_integer()];
    datetime_literal = word("DATETIME") >> ('(' > timespec.start > ')');
    call_operand =
        ((aggregation_functions >> '(') > or_condition > ')')[aggregation_action()] |
        ((windowed_functions >> '(') > or_condition > ',' > unsigned_literal > ')')[windowed_action()];
}

}  // namespace mvl::query
