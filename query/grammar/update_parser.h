// mvl::query::update_parser: UPDATE tables SET column = value, ... [IN time_ranges]
// [WHERE condition].
//
// - Only UPDATE fails softly before the table list (written without FROM), which is then
//   expected; a missing SET (recorded "SET") fails the statement softly too ("UPDATE t a = 1").
// - After SET "column = value, ..." is recorded and an assignment is expected; after a column
//   name '=' and a value (the literal grammar: NULL, integer, double, IP, time point or quoted
//   text) are expected. A ',' not followed by a column name is left to the caller.
// - A number no cell holds (a real beyond a double's range) fails hard where it stands, naming
//   the value and its column. An integer beyond int64 that a double holds is read as that double
//   with its text in the assignment's wide_integer: only the column's type says whether it fits.
// - IN (recorded "IN") then the time ranges, and the WHERE clause, are optional; without them
//   default_time_ranges() and the condition true.
// Built with the statement grammar over its slot, once per parse; neither copied nor moved.
#pragma once

#include <string>
#include <vector>

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/clause_parsers.h"
#include "query/grammar/expect_parser_base.h"
#include "query/grammar/from_parsers.h"
#include "query/grammar/identifier_parsers.h"
#include "query/grammar/literal_parser.h"
#include "query/grammar/time_ranges_clause_parsers.h"
#include "query/tree/parsed_update.h"

namespace mvl::query {

struct update_parser : detail::grammar<ast::parsed_update, lex::skipper>, expect_parser_base {
    detail::rule<ast::parsed_update, lex::skipper> start;
    from_parser from;
    time_ranges_spec_parser time_ranges;
    where_parser where;
    identifier_parser column;
    literal_parser literal;
    detail::rule<std::string, lex::skipper> number_text;
    lex::qi::rule<lex::iterator, lex::skipper> range_guard;
    detail::rule<point_value, lex::skipper> wide_integer;
    detail::rule<point_value, lex::skipper> guarded_literal;
    detail::rule<point_value, lex::skipper> value;
    detail::rule<update_assignment, lex::skipper> assignment;
    std::string column_name;        // of the assignment being read
    std::string wide_integer_text;  // of its value, when it is an integer beyond int64
    std::string range_message;      // held here so that the slot may point into it
    detail::rule<std::vector<update_assignment>, lex::skipper> assignments;

    explicit update_parser(expectation_slot* slot);
    update_parser(const update_parser&) = delete;
    update_parser& operator=(const update_parser&) = delete;
};

}  // namespace mvl::query
