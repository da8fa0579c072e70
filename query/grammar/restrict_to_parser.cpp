/*
 * Reads RESTRICT TO, a restriction applied to one column, and an optional BY column. The semantic
 * actions write each part straight into the clause record, and a fallback action fills in the
 * ordering column when BY is absent.
 */
#include <array>
#include <utility>

#include "query/grammar/ordering_clause_parsers.h"
#include "query/grammar/statement_actions.h"

namespace mvl::query {
namespace {

// Sets the ordering column for a clause without BY: "RESTRICT TO last(price)" is ordered by
// $timestamp.
struct order_by_timestamp {
    template <class Context>
    void operator()(boost::spirit::unused_type, Context& context, bool&) const {
        actions::value_of(context).by_column = identifier("$timestamp");
    }
};

}  // namespace

restrict_to_parser::restrict_to_parser(expectation_slot* slot)
    : base_type(start, "RESTRICT TO"), expect_parser_base(slot) {
    namespace qi = lex::qi;
    using actions::set_field;
    using kernel::restriction_type;
    using lex::expect_text;
    using lex::keyword;
    using record = ast::restrict_to_clause;
    // Static, so the table of names is built by the first parser only and not again for each
    // parse.
    static const auto kinds = lex::symbols_of<restriction_type>(std::array{
        std::pair{"first", restriction_type::first}, std::pair{"last", restriction_type::last},
        std::pair{"min", restriction_type::min}, std::pair{"max", restriction_type::max},
        std::pair{"abs_min", restriction_type::abs_min}, std::pair{"abs_max", restriction_type::abs_max}});
    boost::proto::value(restrictions) = kinds;

    // The restriction name and its '(' form one expected step, so "RESTRICT TO first x" fails at
    // "first". The closing eps consumes nothing and always matches, which makes BY optional.
    start = keyword("RESTRICT") > (expect_text(*this, "TO") >> keyword("TO")) >
            expect_text(*this, "restriction(column_name)") >
            (restrictions[set_field<&record::restriction>()] >> '(') >
            qualified_name.start[set_field<&record::column>()] > ')' >
            ((keyword("BY") > qualified_name.start[set_field<&record::by_column>()]) |
             qi::eps[order_by_timestamp()]);
}

}  // namespace mvl::query
