/*
 * Builds the DELETE grammar and fills an ast::parsed_delete with the tables, time ranges,
 * duplicate mode and condition. The clause for duplicates is first gathered in a
 * duplicate_clause_value and then copied into the record, and defaults take the same actions as
 * written clauses.
 */
#include "query/grammar/delete_parser.h"

#include "query/grammar/statement_actions.h"

namespace mvl::query {
namespace {

using actions::value_of;

struct listed_columns {
    template <class Context>
    void operator()(const std::vector<std::string>& names, Context& context, bool&) const {
        value_of(context) = duplicate_clause_value{duplicate_type::listed_columns, names};
    }
};
struct all_columns {
    template <class Context>
    void operator()(boost::spirit::unused_type, Context& context, bool&) const {
        value_of(context) = duplicate_clause_value{duplicate_type::all_columns, {}};
    }
};
struct set_duplicates {
    template <class Context>
    void operator()(const duplicate_clause_value& clause, Context& context, bool&) const {
        value_of(context).duplicates = clause.mode;
        value_of(context).duplicate_columns = clause.columns;
    }
};

}  // namespace

// The from, time_ranges and where parsers share the slot, so expectations inside them are recorded
// in the same place.
delete_parser::delete_parser(expectation_slot* slot)
    : base_type(start, "delete"), expect_parser_base(slot), from(slot), time_ranges(slot), where(slot) {
    namespace qi = lex::qi;
    using actions::set_field;
    using lex::expect_text;
    using lex::keyword;
    using record = ast::parsed_delete;

    // Names from all the lists collect in one vector, and zero rounds give an empty one.
    column_lists = *(expect_text(*this, "column_name or `)`") >> (column.start % ','));
    duplicate_clause = keyword("WHERE") >> expect_text(*this, "DUPLICATE") >> keyword("DUPLICATE") >>
                       (('(' >> column_lists >> ')')[listed_columns()] | qi::eps[all_columns()]);
    // The duplicate clause has to be tried before where, because both begin with WHERE. It uses
    // only >>, so a plain condition makes it fail softly.
    start =
        keyword("DELETE") >>
        ((expect_text(*this, "FROM") >> keyword("FROM")) > from.start[set_field<&record::tables>()]) >>
        ((expect_text(*this, "IN") >> keyword("IN")) > time_ranges.start[set_field<&record::time_ranges>()] >
         (duplicate_clause[set_duplicates()] | qi::attr(duplicate_clause_value{})[set_duplicates()]) >
         (where.start[set_field<&record::condition>()] |
          qi::attr(v0::conditional_expression(true))[set_field<&record::condition>()]));
}

}  // namespace mvl::query
