// A top rule over one start rule: the frame a statement rule gives the grammars it embeds.
//
// Runs the start rule with the ASCII whitespace skipper; an expectation failure escaping it is
// turned into the parse-error report (format_parse_error with the slot's last text) and the rule
// fails; a nesting_too_deep becomes the nesting report and a refused_query_text its own report.
// Trailing whitespace is skipped after a match. For grammar translation units and tests only (pulls in Qi).
#pragma once

#include <boost/fusion/include/at_c.hpp>
#include <boost/spirit/include/qi.hpp>
#include <string>
#include <string_view>

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/parse_error.h"

namespace mvl::query {

template <class Attribute>
struct top_rule_outcome {
    bool matched{false};        // the start rule matched (possibly leaving input)
    bool hard_failure{false};   // an expectation failure or the nesting bound ended the parse
    bool invalid_regex{false};  // the hard failure is a match pattern that does not compile
    std::size_t consumed{0};    // bytes consumed, trailing whitespace included
    std::string message;        // the report of a hard failure
    Attribute value{};
};

struct report_parse_error {
    std::string* message;
    const expectation_slot* slot;
    bool* raised;
    template <class Arguments, class Context, class Result>
    void operator()(Arguments& args, Context&, Result& result) const {
        using boost::fusion::at_c;
        format_parse_error(*message, *slot, at_c<0>(args), at_c<1>(args), at_c<2>(args), at_c<3>(args));
        if (raised != nullptr) *raised = true;
        result = lex::qi::fail;
    }
};

// Attaches the parse-error report to a top grammar's start rule: an expectation failure escaping
// the rule replaces `message` with the report, naming the slot's text at the moment of the failure,
// and the rule then fails. Attach once, as the grammar's last construction step.
template <class Rule>
void install_error_handler(Rule& start, std::string& message, const expectation_slot& slot) {
    lex::qi::on_error<lex::qi::fail>(start, report_parse_error{&message, &slot, nullptr});
}

template <class Attribute, class Start>
top_rule_outcome<Attribute> run_top_rule(const Start& start, const expectation_slot& slot,
                                         std::string_view text) {
    namespace qi = lex::qi;
    top_rule_outcome<Attribute> out;
    qi::rule<lex::iterator, Attribute(), lex::skipper> top = start;
    qi::on_error<qi::fail>(top, report_parse_error{&out.message, &slot, &out.hard_failure});
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* first = begin;
    try {
        out.matched = qi::phrase_parse(first, end, top, lex::skipper(), out.value);
    } catch (const nesting_too_deep& e) {
        out.message = format_nesting_error(begin, end, e.where);
        out.hard_failure = true;
        out.matched = false;
    } catch (const invalid_pattern& e) {
        out.message = format_refusal(begin, end, e);
        out.hard_failure = out.invalid_regex = true;
        out.matched = false;
    } catch (const refused_query_text& e) {
        out.message = format_refusal(begin, end, e);
        out.hard_failure = true;
        out.matched = false;
    }
    if (out.matched) {
        qi::skip_over(first, end, lex::skipper());
        out.consumed = static_cast<std::size_t>(first - begin);
    }
    return out;
}

}  // namespace mvl::query
