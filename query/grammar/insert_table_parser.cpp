#include "query/grammar/insert_table_parser.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "query/grammar/rule_actions.h"

namespace mvl::query {
namespace {

namespace qi = lex::qi;
using actions::value_of;

struct count_columns {
    insert_table_parser* grammar;
    template <class Context>
    void operator()(const std::vector<std::string>& columns, Context& context, bool&) const {
        grammar->column_names = columns;
        value_of(context) = columns;
    }
};

struct start_row {
    insert_table_parser* grammar;
    template <class Attribute, class Context>
    void operator()(const Attribute&, Context&, bool&) const {
        grammar->value_index = 0;
    }
};
struct next_value {
    insert_table_parser* grammar;
    template <class Attribute, class Context>
    void operator()(const Attribute&, Context&, bool&) const {
        ++grammar->value_index;
    }
};

// Whether a number's text lies beyond what an int64 (no point, no exponent) or a double holds:
// the literal grammar's own number parsers then refuse it.
bool out_of_range(const std::string& text, bool& integer) {
    integer = text.find_first_of(".eE") == std::string::npos;
    const char* first = text.data();
    const char* const last = text.data() + text.size();
    if (integer) {
        std::int64_t v = 0;
        return !qi::parse(first, last, qi::int_parser<std::int64_t, 10, 1, -1>(), v) || first != last;
    }
    // The real parser reads a mantissa times a power of ten within its table as infinity.
    double v = 0;
    return !qi::parse(first, last, qi::real_parser<double, qi::strict_real_policies<double>>(), v) ||
           first != last || !std::isfinite(v);
}

// Passes (so that the guard fails hard at the value) only for a number out of range, after
// naming it and its column in the slot; any other text is left to the literal grammar.
struct check_range {
    insert_table_parser* grammar;
    template <class Context>
    void operator()(const std::string& text, Context&, bool& pass) const {
        bool integer = false;
        pass = out_of_range(text, integer);
        if (!pass) return;
        const std::size_t at = grammar->value_index - 1;
        grammar->count_message =
            (integer ? "an integer from -9223372036854775808 to 9223372036854775807"
                     : "a number within the range of a double") +
            (at < grammar->column_names.size() ? " for column " + grammar->column_names[at] : std::string()) +
            ", not " + text;
        record_expectation(*grammar, grammar->count_message);
    }
};

// A row of the wrong width fails; the slot then names the two counts.
struct check_row {
    insert_table_parser* grammar;
    template <class Context>
    void operator()(const insert_table_parser::row_type& values, Context& context, bool& pass) const {
        const std::size_t column_count = grammar->column_names.size();
        if (values.size() != column_count) {
            grammar->count_message =
                std::to_string(column_count) + " values instead of " + std::to_string(values.size());
            record_expectation(*grammar, grammar->count_message);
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
    template <class Context>
    void operator()(const std::vector<insert_table_parser::row_type>& rows, Context& context, bool&) const {
        value_of(context).rows = rows;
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
    number_text =
        qi::lexeme[qi::raw[-(qi::lit('+') | '-') >> ((+digit >> -('.' >> *digit)) | ('.' >> +digit)) >>
                           -((qi::lit('e') | 'E') >> -(qi::lit('+') | '-') >> +digit)]];
    range_guard = qi::eps[next_value{this}] >> -(&number_text[check_range{this}] > qi::eps(false));
    value = range_guard >> literal.start;
    value_list = value % ',';
    row = qi::lit('(')[start_row{this}] > value_list[check_row{this}] > expect_text(*this, "')'") > ')';
    row_list = row % ',';
    start = keyword("INSERT") > (expect_text(*this, "INTO") >> keyword("INTO")) >
            expect_text(*this, "table_name") > identifier.start[set_table()] >
            expect_text(*this, "($timestamp, column_name, ...)") > '(' > column_list[set_columns()] > ')' >
            (expect_text(*this, "VALUES") >> keyword("VALUES")) >
            expect_text(*this, "(absolute_time, column_value, ...), ...") > row_list[set_rows()];
}

}  // namespace mvl::query
