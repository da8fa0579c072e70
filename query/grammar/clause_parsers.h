// The filter and grouping clauses of SELECT (WHERE also serves DELETE and UPDATE):
//
//   WHERE condition     PREWHERE condition     HAVING condition
//   GROUP BY key {, key}     key := duration | column (t.c or c)
//
// - Each fails softly when its first keyword is absent; after it everything is expected.
// - The condition clauses record "[NOT] condition [AND or OR condition ...]" before the
//   condition; GROUP records "BY" before BY and "duration or column_name, ..." before the keys.
//   The embedded grammars record nothing, so their hard failures name these texts.
// - A ',' not followed by a key is left to the caller.
// Built with the statement grammar that holds them, for one parse; neither copied nor moved.
#pragma once

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/condition_parser.h"
#include "query/grammar/datetime_duration_parser.h"
#include "query/grammar/expect_parser_base.h"
#include "query/grammar/identifier_parsers.h"
#include "query/tree/group_key.h"

namespace mvl::query {

inline constexpr const char* condition_clause_text = "[NOT] condition [AND or OR condition ...]";

struct where_parser : lex::qi::grammar<lex::iterator, v0::conditional_expression(), lex::skipper>,
                      expect_parser_base {
    lex::qi::rule<lex::iterator, v0::conditional_expression(), lex::skipper> start;
    condition_parser condition;

    explicit where_parser(expectation_slot* slot);
    where_parser(const where_parser&) = delete;
    where_parser& operator=(const where_parser&) = delete;
};

struct pre_where_parser : lex::qi::grammar<lex::iterator, v0::conditional_expression(), lex::skipper>,
                          expect_parser_base {
    lex::qi::rule<lex::iterator, v0::conditional_expression(), lex::skipper> start;
    condition_parser condition;

    explicit pre_where_parser(expectation_slot* slot);
    pre_where_parser(const pre_where_parser&) = delete;
    pre_where_parser& operator=(const pre_where_parser&) = delete;
};

struct having_parser : lex::qi::grammar<lex::iterator, v0::conditional_expression(), lex::skipper>,
                       expect_parser_base {
    lex::qi::rule<lex::iterator, v0::conditional_expression(), lex::skipper> start;
    condition_parser condition;

    explicit having_parser(expectation_slot* slot);
    having_parser(const having_parser&) = delete;
    having_parser& operator=(const having_parser&) = delete;
};

struct group_by_parser : lex::qi::grammar<lex::iterator, group_keys(), lex::skipper>, expect_parser_base {
    lex::qi::rule<lex::iterator, group_keys(), lex::skipper> start;
    qualified_identifier_parser qualified_name;
    datetime_duration_parser duration;
    lex::qi::rule<lex::iterator, group_key(), lex::skipper> key;

    explicit group_by_parser(expectation_slot* slot);
    group_by_parser(const group_by_parser&) = delete;
    group_by_parser& operator=(const group_by_parser&) = delete;
};

}  // namespace mvl::query
