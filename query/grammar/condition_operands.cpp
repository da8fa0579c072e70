// The operand rules of the condition grammar, compiled apart from its tiers so that each unit of
// the grammar needs about half the memory of the whole.
#include <boost/fusion/include/at_c.hpp>

#include "query/grammar/condition_actions.h"
#include "query/grammar/condition_builders.h"
#include "query/grammar/condition_parser.h"
#include "query/grammar/name_tables.h"
#include "query/grammar/symbols_parser.h"

namespace mvl::query {
namespace {

namespace qi = lex::qi;
using namespace condition_actions;
using boost::fusion::at_c;

struct set_null {
    template <class Context>
    void operator()(boost::spirit::unused_type, Context& context, bool&) const {
        value_of(context).template emplace<condition_index::null_value>();
    }
};

struct set_integer {
    template <class Context>
    void operator()(std::uint64_t v, Context& context, bool&) const {
        // The cast keeps the 64 bits and changes only how they are read, so 18446744073709551615
        // becomes -1.
        value_of(context) = static_cast<std::int64_t>(v);
    }
};

struct set_address {
    template <class Context>
    void operator()(std::uint32_t v, Context& context, bool&) const {
        // Widening from 32 unsigned bits keeps each address non-negative, up to 4294967295.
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
            // Clearing pass makes this alternative fail as if nothing had matched, which is why
            // count(*) ends in a hard failure. "t.*" has a table and is accepted.
            pass = false;
            return;
        }
        value_of(context).template emplace<condition_index::identifier>(v);
    }
};

struct negate_action {
    template <class Context>
    void operator()(const condition& operand, Context& context, bool&) const {
        value_of(context) = build_negation_condition(operand);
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

// Rules refer to each other by reference, so primary_condition may name rules that are defined
// further down; they need to be set only before the first parse.
void condition_parser::define_operands(const guarded_operand& operand) {
    using lex::word;
    // The rules name the terminals that wrap the symbol tables, so the tables are filled through
    // proto::value.
    boost::proto::value(aggregation_functions) = aggregation_symbols();
    boost::proto::value(windowed_functions) = moving_function_symbols();
    // The order matters: literals and calls come before names, or NULL would be read as a column
    // and "count(p)" would stop after count. Signs recurse through operand, not primary_condition,
    // so that each one is counted as a nesting level.
    primary_condition = ('(' >> or_condition >> ')')[set_value()] | ('-' >> operand)[negate_action()] |
                        ('+' >> operand)[set_value()] | literal_operand[set_value()] |
                        call_operand[set_value()] | qualified_name.start[set_column()] |
                        string_or_identifier[set_value()];
    string_or_identifier = quoted_string.start[set_alternative<condition_index::string>()] |
                           identifier_name.start[set_column_text()];
    null_literal = word("NULL")[set_null()];
    // The real goes before the integer, which would otherwise take the 42 of "42.0" and leave
    // ".0". qi::attr supplies the boolean, since the word itself yields no value.
    literal_operand = real_literal[set_alternative<condition_index::double_>()] |
                      integer_literal[set_alternative<condition_index::int64>()] |
                      (word("TRUE") >> qi::attr(true))[set_alternative<condition_index::boolean>()] |
                      (word("FALSE") >> qi::attr(false))[set_alternative<condition_index::boolean>()] |
                      datetime_literal[set_alternative<condition_index::timespec>()] |
                      ipv4.start[set_address()] | null_literal[set_value()];
    real_literal = qi::lexeme[lex::real<detail::strict_finite_real_policies<double>>()];
    // Takes one digit or more with no upper count; a value past 64 bits is no match rather than a
    // wrapped number.
    unsigned_literal = qi::lexeme[qi::uint_parser<std::uint64_t, 10, 1, -1>()];
    integer_literal = unsigned_literal[set_integer()];
    // The '(' may still be missing, which leaves datetime free as a column name; after it, a bad
    // time point or a missing ')' fails hard.
    datetime_literal = word("DATETIME") >> ('(' > timespec.start > ')');
    // Grouping the name with '(' by >> lets a column named count back out, while everything after
    // the '(' is required. The window uses unsigned_literal, so it has no sign and keeps its full
    // unsigned range.
    call_operand =
        ((aggregation_functions >> '(') > or_condition > ')')[aggregation_action()] |
        ((windowed_functions >> '(') > or_condition > ',' > unsigned_literal > ')')[windowed_action()];
}

}  // namespace mvl::query
