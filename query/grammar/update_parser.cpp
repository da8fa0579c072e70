#include "query/grammar/update_parser.h"

#include <boost/fusion/include/at_c.hpp>

#include "query/grammar/statement_actions.h"

namespace mvl::query {
namespace {

struct build_assignment {
    template <class Attribute, class Context>
    void operator()(const Attribute& parts, Context& context, bool&) const {
        actions::value_of(context) =
            update_assignment{boost::fusion::at_c<0>(parts), boost::fusion::at_c<1>(parts)};
    }
};

}  // namespace

update_parser::update_parser(expectation_slot* slot)
    : base_type(start, "update"), expect_parser_base(slot), from(slot), time_ranges(slot), where(slot) {
    namespace qi = lex::qi;
    using actions::set_field;
    using lex::expect_text;
    using lex::keyword;
    using record = ast::parsed_update;

    assignment = (column.start > '=' > literal.start)[build_assignment()];
    assignments = assignment % ',';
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
