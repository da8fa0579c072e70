/*
 * Parses the UPDATE statement, giving numbers special treatment before the general literal grammar
 * sees them. Actions pass the current column and the text of an oversized integer through members
 * of the grammar object, so the order in which they run matters.
 */
#include "query/grammar/update_parser.h"

#include <boost/fusion/include/at_c.hpp>
#include <string>
#include <utility>

#include "query/grammar/number_value_actions.h"
#include "query/grammar/statement_actions.h"

namespace mvl::query {
namespace {

struct build_assignment {
    update_parser* grammar;
    template <class Attribute, class Context>
    void operator()(const Attribute& parts, Context& context, bool&) const {
        // Takes the text out of the grammar; the clear afterwards is needed because a moved-from
        // string has unspecified contents, which could leak into the next assignment.
        actions::value_of(context) =
            update_assignment{boost::fusion::at_c<0>(parts), boost::fusion::at_c<1>(parts),
                              std::move(grammar->wide_integer_text)};
        grammar->wide_integer_text.clear();
    }
};

// Runs before the value is read, so that value_place can name the column in a range error.
struct note_column {
    update_parser* grammar;
    template <class Context>
    void operator()(const std::string& column, Context&, bool&) const {
        grammar->column_name = column;
        grammar->wide_integer_text.clear();  // of an earlier statement the grammar read
    }
};

std::string value_place(const update_parser& grammar) {
    return " for column " + grammar.column_name;
}

void note_wide_integer(update_parser& grammar, const std::string& text) {
    grammar.wide_integer_text = text;
}

}  // namespace

update_parser::update_parser(expectation_slot* slot)
    : base_type(start, "update"), expect_parser_base(slot), from(slot), time_ranges(slot), where(slot) {
    namespace qi = lex::qi;
    using actions::set_field;
    using lex::expect_text;
    using lex::keyword;
    using record = ast::parsed_update;

    const auto digit = qi::standard::char_('0', '9');
    // lexeme stops blanks from being skipped inside a number, and raw yields the source text.
    // Accepts 5., .5 and -1e+3; of 1e only the 1 is taken.
    number_text =
        qi::lexeme[qi::raw[-(qi::lit('+') | '-') >> ((+digit >> -('.' >> *digit)) | ('.' >> +digit)) >>
                           -((qi::lit('e') | 'E') >> -(qi::lit('+') | '-') >> +digit)]];
    // The lookahead consumes nothing. For 1e400 the check succeeds and eps(false) forces a hard
    // failure; for a representable number the optional lets the guard pass.
    range_guard = -(
        &number_text[actions::check_range<update_parser>{this, &update_parser::range_message, value_place}] >
        qi::eps(false));
    wide_integer = number_text[actions::read_wide_integer<update_parser>{this, note_wide_integer}];
    guarded_literal = range_guard >> literal.start;
    // The wide integer comes first: 9223372036854775808, one beyond int64, must be caught with its
    // text before the literal grammar reads it.
    value = wide_integer[actions::take_point()] | guarded_literal[actions::take_point()];
    assignment = (column.start[note_column{this}] > '=' > value)[build_assignment{this}];
    assignments = assignment % ',';
    // Both attr branches consume nothing, so the time ranges and the condition are set even when
    // their clauses are omitted.
    start = (keyword("UPDATE") > from.start[set_field<&record::tables>()]) >>
            ((expect_text(*this, "SET") >> keyword("SET")) > expect_text(*this, "column = value, ...") >
             assignments[set_field<&record::assignments>()] >
             ((((expect_text(*this, "IN") >> keyword("IN")) >
                time_ranges.start[set_field<&record::time_ranges>()]) |
               qi::attr(default_time_ranges())[set_field<&record::time_ranges>()]) >>
              (where.start[set_field<&record::condition>()] |
               qi::attr(v0::conditional_expression(true))[set_field<&record::condition>()])));
}

}  // namespace mvl::query
