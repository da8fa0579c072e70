/*
 * Builds the plain table list rule: an entry is a search or a name with an optional alias, and
 * actions append each to the list.
 */
#include "query/grammar/from_list_actions.h"
#include "query/grammar/from_parsers.h"

namespace mvl::query {

from_parser::from_parser(expectation_slot* slot)
    : base_type(start, "FROM clause"), expect_parser_base(slot), find(slot) {
    using lex::keyword;
    namespace qi = lex::qi;

    named =
        table_name.start[actions::set_table_name()] >> -(keyword("AS") > alias.start[actions::set_alias()]);
    entry = find.start[actions::set_source<find_source>()] | named[actions::set_source<named_source>()];
    // The ',' and its entry are joined softly, so a trailing ',' backtracks, while the first entry
    // is mandatory.
    start = qi::eps[actions::clear_list()] >> lex::expect_text(*this, "table_name or FIND(...), ...") >
            entry[actions::append_source()] >> *(qi::lit(',') >> entry[actions::append_source()]);
}

}  // namespace mvl::query
