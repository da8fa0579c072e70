/*
 * Chains the clauses of a SELECT in their fixed order, each writing its own field of one record. A
 * clause that can be absent is either a plain optional, which leaves the field as it was, or a
 * choice whose second branch is an eps that stores a default. All clause grammars record into the
 * same slot, so a failure carries the text of the clause reached last.
 */
#include "query/grammar/select_parser.h"

#include <cstdint>

#include "query/grammar/statement_actions.h"

namespace mvl::query {
namespace {

using record = ast::parsed_select;

// Runs when IN is absent, so that later code finds time ranges in the record either way.
struct set_default_time_ranges {
    template <class Context>
    void operator()(boost::spirit::unused_type, Context& context, bool&) const {
        actions::value_of(context).time_ranges = default_time_ranges();
    }
};
// The condition of an absent PREWHERE, WHERE or HAVING.
template <v0::conditional_expression record::*Member>
struct set_true {
    template <class Context>
    void operator()(boost::spirit::unused_type, Context& context, bool&) const {
        (actions::value_of(context).*Member).template emplace<bool>(true);
    }
};

}  // namespace

select_parser::select_parser(expectation_slot* slot)
    : base_type(start, "SELECT"),
      expect_parser_base(slot),
      select_list(slot),
      from(slot),
      time_ranges(slot),
      prewhere(slot),
      where(slot),
      restriction(slot),
      group_by(slot),
      pivot(slot),
      having(slot),
      order_by(slot) {
    namespace qi = lex::qi;
    using actions::set_field;
    using lex::expect_text;
    using lex::keyword;
    // Base 10, at least one digit and no upper limit on digits. The value still has to fit:
    // 18446744073709551615 is read, one more fails.
    const qi::uint_parser<std::uint64_t, 10, 1, -1> count;

    // The eps branches are reached only when a clause's keyword is absent. In "PREWHERE" without a
    // condition the '>' after the keyword raises the failure, so the default true cannot hide the
    // mistake. LIMIT and OFFSET record their texts after the keyword, so a bad count is described
    // by its own clause.
    start = keyword("SELECT") > expect_text(*this, "'*', column_name or function(column_name), ...") >
            select_list[set_field<&record::select_list>()] >
            -(keyword("FROM") > from[set_field<&record::from>()]) >
            ((keyword("IN") > time_ranges[set_field<&record::time_ranges>()]) |
             qi::eps[set_default_time_ranges()]) >
            (prewhere[set_field<&record::prewhere>()] | qi::eps[set_true<&record::prewhere>()]) >
            (where[set_field<&record::where>()] | qi::eps[set_true<&record::where>()]) >
            -restriction[set_field<&record::restriction>()] > -group_by[set_field<&record::group_by>()] >
            -(keyword("PIVOT") > expect_text(*this, "ON column_name") > keyword("ON") >
              lex::lazy_rule(pivot, &client_function_parser::start)[set_field<&record::pivot>()]) >
            (having[set_field<&record::having>()] | qi::eps[set_true<&record::having>()]) >
            -order_by[set_field<&record::order_by>()] >
            -(keyword("LIMIT") > expect_text(*this, "max_rows_count") >
              qi::lexeme[count][set_field<&record::limit>()]) >
            -(keyword("OFFSET") > expect_text(*this, "skipped_rows_count") >
              qi::lexeme[count][set_field<&record::offset>()]);
}

}  // namespace mvl::query
