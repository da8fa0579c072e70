// mvl::query::create_table_parser: CREATE TABLE [IF NOT EXISTS] name ( definition, ... )
// [SHARD_SIZE [=] duration | INFINITE] [WITH TAGS = [ 'tag', ... ]].
//
// - CREATE is a word with nothing checked after it ("CREATETABLE t" reads as CREATE TABLE t;
//   "CREATED" then fails at TABLE); it alone fails softly. Every later element is expected,
//   named by the text recorded before it: "TABLE", "[IF NOT EXISTS] table_name" ("NOT",
//   "EXISTS", "table_name" after IF, so a table named if must be quoted or follow IF NOT
//   EXISTS), "(column_name column_type, ...)", then "',' or ')'" after each definition.
// - The column list and its ')' are one expected element (a failure points after the '(').
// - SHARD_SIZE (recorded "SHARD_SIZE") takes an optional '=' and then, recorded "shard_size
//   (with duration unit)", a duration (shard_size_from_duration) or the word INFINITE. A
//   duration that gives no shard size (below 1 ms, or beyond the 64-bit nanosecond range) fails
//   there, as a count without unit does. Absent: one day.
// - WITH (recorded "WITH") then TAGS, '=', '[' (each recorded), single-quoted tags separated by
//   ',' ("quoted_tag_name or ']'", "',' or ']'", "quoted_tag_name") and ']'. Absent: no tags.
// - The clauses come in this order; one written out of order is left to the caller.
// Built with the statement grammar over its slot, once per parse; neither copied nor moved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/column_definition_parser.h"
#include "query/grammar/datetime_duration_parser.h"
#include "query/grammar/expect_parser_base.h"
#include "query/grammar/identifier_parsers.h"
#include "query/tree/parsed_create_table.h"

namespace mvl::query {

struct create_table_parser : detail::grammar<ast::parsed_create_table, lex::skipper>, expect_parser_base {
    detail::rule<ast::parsed_create_table, lex::skipper> start;
    identifier_parser table_name;
    column_definition_parser column;
    detail::rule<std::vector<column_description>, lex::skipper> column_list;
    datetime_duration_parser duration;
    detail::rule<std::int64_t, lex::skipper> shard_size;
    quoted_string_parser tag;
    detail::rule<std::vector<std::string>, lex::skipper> tag_list;
    detail::rule<column_description, lex::skipper> column_item;
    detail::rule<bool, lex::skipper> if_not_exists;
    detail::rule<std::int64_t, lex::skipper> shard_size_clause;
    detail::rule<std::vector<std::string>, lex::skipper> tags_clause;

    explicit create_table_parser(expectation_slot* slot);
    create_table_parser(const create_table_parser&) = delete;
    create_table_parser& operator=(const create_table_parser&) = delete;
};

}  // namespace mvl::query
