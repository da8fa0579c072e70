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
#include "query/grammar/lazy_grammar.h"
#include "query/tree/group_by_key.h"

namespace mvl::query {

inline constexpr const char* condition_clause_text = "[NOT] condition [AND or OR condition ...]";

// KEYWORD condition: the form of WHERE, PREWHERE and HAVING (the grammar is named after it).
struct condition_clause_parser : lex::qi::grammar<lex::iterator, v0::conditional_expression(), lex::skipper>,
                                 expect_parser_base {
    lex::qi::rule<lex::iterator, v0::conditional_expression(), lex::skipper> start;
    lazy_grammar<condition_parser> condition;  // built once the keyword has matched

    condition_clause_parser(expectation_slot* slot, const char* keyword);
    condition_clause_parser(const condition_clause_parser&) = delete;
    condition_clause_parser& operator=(const condition_clause_parser&) = delete;
};

struct where_parser : condition_clause_parser {
    explicit where_parser(expectation_slot* slot) : condition_clause_parser(slot, "WHERE") {}
};
struct pre_where_parser : condition_clause_parser {
    explicit pre_where_parser(expectation_slot* slot) : condition_clause_parser(slot, "PREWHERE") {}
};
struct having_parser : condition_clause_parser {
    explicit having_parser(expectation_slot* slot) : condition_clause_parser(slot, "HAVING") {}
};

struct group_by_parser : lex::qi::grammar<lex::iterator, group_by_keys(), lex::skipper>, expect_parser_base {
    lex::qi::rule<lex::iterator, group_by_keys(), lex::skipper> start;
    qualified_identifier_parser qualified_name;
    datetime_duration_parser duration;
    lex::qi::rule<lex::iterator, group_by_key(), lex::skipper> key;

    explicit group_by_parser(expectation_slot* slot);
    group_by_parser(const group_by_parser&) = delete;
    group_by_parser& operator=(const group_by_parser&) = delete;
};

}  // namespace mvl::query
