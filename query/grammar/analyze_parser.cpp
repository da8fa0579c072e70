/*
 * Assembles ANALYZE from a column selection, a table list and optional time ranges, with two local
 * actions for values that set_field does not store here.
 */
#include "query/grammar/analyze_parser.h"

#include "query/grammar/statement_actions.h"

namespace mvl::query {
namespace {

// Runs for a name list only; '*' has no action, so its list stays empty.
struct set_names {
    template <class Context>
    void operator()(const std::vector<std::string>& names, Context& context, bool&) const {
        actions::value_of(context) = names;
    }
};
// Bound to eps, which carries no attribute, hence the unused first argument.
struct set_default_time_range {
    template <class Context>
    void operator()(boost::spirit::unused_type, Context& context, bool&) const {
        actions::value_of(context).time_ranges = ast::analyze_default_time_range();
    }
};

}  // namespace

analyze_parser::analyze_parser(expectation_slot* slot)
    : base_type(start, "ANALYZE"), expect_parser_base(slot), from(slot), time_ranges(slot) {
    namespace qi = lex::qi;
    using actions::set_field;
    using lex::expect_text;
    using lex::keyword;
    using record = ast::parsed_analyze;

    columns = qi::lit('*') | (identifier.start % ',')[set_names()];
    // The eps branch is reached only if IN does not match; after IN, '>' makes bad ranges a
    // failure instead of falling back to the default.
    start = keyword("ANALYZE") > expect_text(*this, "'*' or column_name, ...") >
            columns[set_field<&record::columns>()] > (expect_text(*this, "FROM") >> keyword("FROM")) >
            from.start[set_field<&record::tables>()] >
            (((expect_text(*this, "IN") >> keyword("IN")) >
              time_ranges.start[set_field<&record::time_ranges>()]) |
             qi::eps[set_default_time_range()]);
}

}  // namespace mvl::query
