// The FROM clause of a SELECT, into an mvl::query::joined_keys:
//
//   tables [ ASOF JOIN RANGE(begin, end, step) [filters] [WITH LOOKBACK duration]
//          | kind ASOF JOIN tables [INTERPOLATE(method = m [, limit_direction = d])]
//                                  [WITH LOOKBACK duration] ]
//   kind := LEFT (4) | RIGHT (5) | FULL (6)      the time join is kind 7
//
// - Both table lists are from_qualified_parser's. The time join is tried first, so ASOF JOIN
//   followed by tables fails hard (a generator is required). Then the kind is looked up, which
//   records "asof types (one of LEFT, RIGHT or FULL)" even when none follows; kind, method and
//   direction names fold case, take the longest name and check no word boundary ("LEFTASOF").
// - Anything else after the left list (OUTER ASOF JOIN, a second join, INTERPOLATE after the
//   lookback or after a time join) is left to the enclosing statement.
// - After ASOF, a kind, INTERPOLATE or WITH, the rest of that part is required; a failure names
//   the text recorded last (the list's, the kind's, or the method or direction names'). The
//   duration is a lexeme: "10 min" fails hard.
// - joined_from_parser records "table_name or FIND(...), ... [(LEFT or RIGHT or OUTER) ASOF JOIN
//   table_name]" and then requires the join clause.
// Built with the SELECT grammar over its slot, the join itself by the first parse that reaches it
// (join_parts_parser); neither copied nor moved.
#pragma once

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/datetime_duration_parser.h"
#include "query/grammar/expect_parser_base.h"
#include "query/grammar/from_parsers.h"
#include "query/grammar/lazy_grammar.h"
#include "query/grammar/symbols_parser.h"
#include "query/grammar/time_ranges_clause_parsers.h"
#include "query/tree/joined_keys.h"

namespace mvl::query {

// The join after the left list: the time join or a typed one. Built by the first parse in which
// ASOF or a join kind follows the left list, so a thread whose statements join nothing never
// builds it (the right list, the generator, the interpolation and the lookback).
struct join_parts_parser : from_grammar::grammar<joined_table>, expect_parser_base {
    from_qualified_parser tables;
    time_ranges_generator_parser generator;
    symbols_parser<join_type> join_kinds;
    from_grammar::rule<joined_table> typed_join;
    from_grammar::rule<joined_table> time_join;
    symbols_parser<interpolation_type> methods;
    symbols_parser<interpolation_direction> directions;
    from_grammar::rule<interpolation_spec> interpolation;
    from_grammar::rule<joined_table> start;
    datetime_duration_parser lookback_duration;
    from_grammar::rule<time::duration> lookback;

    explicit join_parts_parser(expectation_slot* slot);
    join_parts_parser(const join_parts_parser&) = delete;
    join_parts_parser& operator=(const join_parts_parser&) = delete;
};

struct join_clause_parser : from_grammar::grammar<joined_keys>, expect_parser_base {
    from_qualified_parser tables;
    // Looked up before the parts are built, recording what the typed join's lookup records.
    symbols_parser<join_type> join_kinds;
    from_grammar::rule<joined_keys> start;
    lazy_grammar<join_parts_parser> parts;

    explicit join_clause_parser(expectation_slot* slot);
    join_clause_parser(const join_clause_parser&) = delete;
    join_clause_parser& operator=(const join_clause_parser&) = delete;
};

struct joined_from_parser : from_grammar::grammar<joined_keys>, expect_parser_base {
    from_grammar::rule<joined_keys> start;
    join_clause_parser join;

    explicit joined_from_parser(expectation_slot* slot);
    joined_from_parser(const joined_from_parser&) = delete;
    joined_from_parser& operator=(const joined_from_parser&) = delete;
};

}  // namespace mvl::query
