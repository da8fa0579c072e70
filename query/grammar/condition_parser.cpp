/*
 * Builds the precedence tiers of the condition grammar and the parser for quoted match patterns. A
 * folding tier first copies the operand of the next tighter tier into its value; each operator it
 * then finds replaces that value with a node over the old value and the new right operand. A
 * missing operand is an ordinary parse failure, soft or hard by the operator, whereas a bad
 * pattern leaves the parse by exception. The constructor sets the tiers and then calls
 * define_operands, which closes the recursion back to or_condition.
 */
#include "query/grammar/condition_parser.h"

#include <boost/regex.hpp>

#include "query/grammar/condition_actions.h"
#include "query/grammar/condition_builders.h"
#include "query/grammar/nesting_guard.h"
#include "query/grammar/parse_error.h"
#include "query/tree/pattern_nesting.h"

namespace mvl::query {
namespace {

namespace qi = lex::qi;
using namespace condition_actions;

// A quoted pattern compiled into the regex leaf; a pattern that does not compile throws
// invalid_pattern at its opening quote instead of leaving an empty expression behind. The
// compiler recurses once per group: a pattern nesting more than max_pattern_group_depth of them
// is refused the same way before it is compiled, and with too little of the thread's stack left
// the text is refused with the nesting error first.
template <bool CaseSensitive>
struct pattern_parser : qi::primitive_parser<pattern_parser<CaseSensitive>> {
    // Not owned: it points at the quoted_string member of the grammar, so the grammar must stay
    // where it was built.
    const quoted_string_parser* quoted;
    template <class Context, class Iterator>
    struct attribute {
        using type = regex;
    };
    template <class Iterator, class Context, class Skipper, class Attribute>
    bool parse(Iterator& first, const Iterator& last, Context& context, const Skipper& skipper,
               Attribute& attr) const {
        // Works on a copy and moves first only on success, so "name ~ other" gives the operator
        // back with the position unchanged.
        Iterator at = first;
        qi::skip_over(at, last, skipper);
        // Blanks are skipped here, ahead of the quoted string, so that errors point at the quote
        // and not at the space before it.
        const Iterator opening = at;
        std::string text;
        if (!quoted->start.parse(at, last, context, skipper, text)) return false;
        if (nesting_stack_exhausted()) throw nesting_too_deep(opening);
        if (pattern_group_depth(text) > max_pattern_group_depth) throw invalid_pattern(opening);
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

// value := Op(value, right): the left fold of a tier, or the one comparison.
template <class Op>
struct fold {
    template <class Right, class Context>
    void operator()(const Right& right, Context& context, bool&) const {
        condition& value = value_of(context);
        // The node is finished before value is replaced, because value is its left operand. For a
        // OR b OR c the value goes from a to (a OR b) to ((a OR b) OR c). Wrapping right in a
        // condition lets the same action take a regex.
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
        // A default condition holds null, so "x IS NULL" gives the same tree as "x = NULL".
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
struct not_action {
    template <class Context>
    void operator()(const condition& operand, Context& context, bool&) const {
        value_of(context) = build_not_condition(operand);
    }
};
}  // namespace

condition_parser::condition_parser() : base_type(or_condition, "condition"), find(nullptr) {
    using lex::keyword;
    using lex::word;
    // Every recursive path ('(' condition ')', signs, call arguments) passes this reference.
    const auto operand = nesting_guarded<condition>(primary_condition, nesting_depth);

    // The > after OR makes a missing operand a hard failure. keyword refuses a longer word, so the
    // ORDER of "x = 1 ORDER BY y" is left to the caller.
    or_condition = and_condition[set_value()] >> *((keyword("OR") > and_condition)[fold<or_>()]);
    and_condition = not_condition[set_value()] >> *((keyword("AND") > not_condition)[fold<and_>()]);
    // NOT takes a whole '&' chain as its operand: NOT a & b negates the result of a & b.
    not_condition =
        (keyword("NOT") >> bitwise_and_condition)[not_action()] | bitwise_and_condition[set_value()];
    bitwise_and_condition =
        comparison_condition[set_value()] >> *(('&' > comparison_condition)[fold<bitwise_and>()]);
    // The leading - allows one comparison at most, so "a < b < c" stops before the second '<'. An
    // action runs only once its alternative has matched, so failed tries leave the value alone.
    // That is why '~' may stand before "~*": on ~* 'AB' its pattern meets the '*' instead of a
    // quote and a later alternative matches.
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
    // Uses the guarded operand rather than primary_condition itself; otherwise nested parentheses
    // would recurse without being counted.
    multiplicative_condition =
        operand[set_value()] >> *(('*' >> operand)[fold<times>()] | ('/' >> operand)[fold<divide>()] |
                                  ('%' >> operand)[fold<modulus>()]);
    // Passes on the same guarded reference, so signs count in the same nesting_depth as
    // parentheses and calls.
    define_operands(operand);
}

}  // namespace mvl::query
