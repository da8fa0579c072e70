/*
 * Parses INSERT INTO with its column list and rows into one statement value. The actions share
 * state on the grammar object: the column list fixes the row width and resets the row state, then
 * the counters advance as rows are read, and messages and wide integer notes take their positions
 * from them. The actions hold a pointer to the grammar, so it must stay at its address.
 */
#include "query/grammar/insert_table_parser.h"

#include <cstdint>
#include <string>
#include <utility>

#include "query/grammar/number_value_actions.h"
#include "query/grammar/rule_actions.h"

namespace mvl::query {
namespace {

namespace qi = lex::qi;
using actions::value_of;

struct count_columns {
    insert_table_parser* grammar;
    template <class Context>
    void operator()(const std::vector<std::string>& columns, Context& context, bool&) const {
        // Kept on the grammar as well as in the rule's value: check_row needs the width and
        // value_place the names.
        grammar->column_names = columns;
        // The grammar may outlive one statement: each starts its rows afresh.
        grammar->row_index = 0;
        grammar->wide_integers.clear();
        value_of(context) = columns;
    }
};

struct start_row {
    insert_table_parser* grammar;
    template <class Attribute, class Context>
    void operator()(const Attribute&, Context&, bool&) const {
        grammar->value_index = 0;
        ++grammar->row_index;
    }
};
struct next_value {
    insert_table_parser* grammar;
    template <class Attribute, class Context>
    void operator()(const Attribute&, Context&, bool&) const {
        ++grammar->value_index;
    }
};

// value_index already counts the value being read, hence the minus 1. With columns t and a, the
// second value gives " for column a"; a third lies past the list and gives an empty text.
std::string value_place(const insert_table_parser& grammar) {
    const std::size_t at = grammar.value_index - 1;
    return at < grammar.column_names.size() ? " for column " + grammar.column_names[at] : std::string();
}

// Positions are stored from zero: the second value of the first row has row_index 1 and
// value_index 2 and is noted at 0 and 1.
void note_wide_integer(insert_table_parser& grammar, const std::string& text) {
    grammar.wide_integers.push_back({grammar.row_index - 1, grammar.value_index - 1, text});
}

// A row of the wrong width fails; the slot then names the two counts.
struct check_row {
    insert_table_parser* grammar;
    template <class Context>
    void operator()(const insert_table_parser::row_type& values, Context& context, bool& pass) const {
        const std::size_t column_count = grammar->column_names.size();
        if (values.size() != column_count) {
            // Three columns and two values read "3 values instead of 2".
            grammar->count_message =
                std::to_string(column_count) + " values instead of " + std::to_string(values.size());
            record_expectation(*grammar, grammar->count_message);
            // The value list is an expected part of row, so refusing it is a hard failure.
            pass = false;
            return;
        }
        value_of(context) = values;
    }
};

struct set_table {
    template <class Context>
    void operator()(const std::string& table, Context& context, bool&) const {
        value_of(context).table = table;
    }
};
struct set_columns {
    template <class Context>
    void operator()(const std::vector<std::string>& columns, Context& context, bool&) const {
        value_of(context).columns = columns;
    }
};
struct set_rows {
    insert_table_parser* grammar;
    template <class Context>
    void operator()(const std::vector<insert_table_parser::row_type>& rows, Context& context, bool&) const {
        value_of(context).rows = rows;
        value_of(context).wide_integers = grammar->wide_integers;
    }
};

}  // namespace

insert_table_parser::insert_table_parser(expectation_slot* slot)
    : base_type(start, "insert table"), expect_parser_base(slot) {
    constructor(slot);
}

void insert_table_parser::constructor(expectation_slot*) {
    using lex::expect_text;
    using lex::keyword;

    literal.time_point = time_point.start | (lex::word("datetime") >> ('(' > time_point.start > ')'));
    column_list = (identifier.start % ',')[count_columns{this}];
    const auto digit = qi::standard::char_('0', '9');
    // Keeps the source characters of a number: 12, 1., .5 and -2e10 match whole, while 1e matches
    // only the 1. No blank is allowed inside.
    number_text =
        qi::lexeme[qi::raw[-(qi::lit('+') | '-') >> ((+digit >> -('.' >> *digit)) | ('.' >> +digit)) >>
                           -((qi::lit('e') | 'E') >> -(qi::lit('+') | '-') >> +digit)]];
    // Consumes nothing. If the check accepts the number ahead, eps(false) fails hard; otherwise
    // the optional part matches empty and the literal is read from the same position.
    range_guard = -(&number_text[actions::check_range<insert_table_parser>{
                        this, &insert_table_parser::count_message, value_place}] > qi::eps(false));
    wide_integer = number_text[actions::read_wide_integer<insert_table_parser>{this, note_wide_integer}];
    guarded_literal = range_guard >> literal.start;
    // Counting first gives the number actions the position of the current value. What wide_integer
    // takes does not reach the range guard.
    value = qi::eps[next_value{this}] >>
            (wide_integer[actions::take_point()] | guarded_literal[actions::take_point()]);
    value_list = value % ',';
    row = qi::lit('(')[start_row{this}] > value_list[check_row{this}] > expect_text(*this, "')'") > ')';
    row_list = row % ',';
    // Each text is recorded just before the step it names. Only a missing INSERT fails softly.
    start = keyword("INSERT") > (expect_text(*this, "INTO") >> keyword("INTO")) >
            expect_text(*this, "table_name") > identifier.start[set_table()] >
            expect_text(*this, "($timestamp, column_name, ...)") > '(' > column_list[set_columns()] > ')' >
            (expect_text(*this, "VALUES") >> keyword("VALUES")) >
            expect_text(*this, "(absolute_time, column_value, ...), ...") > row_list[set_rows{this}];
}

}  // namespace mvl::query
