/*
 * Reads SHOW TABLES and an optional count, which set_max_count writes into the rule's record.
 * Everything up to LIMIT fails softly.
 */
#include "query/grammar/show_tables_parser.h"

#include <cstdint>

#include "query/grammar/rule_actions.h"

namespace mvl::query {
namespace {

namespace qi = lex::qi;

struct set_max_count {
    template <class Context>
    void operator()(std::uint64_t count, Context& context, bool&) const {
        actions::value_of(context).max_count = count;
    }
};

}  // namespace

show_tables_parser::show_tables_parser(expectation_slot* slot)
    : base_type(start, "show tables"), expect_parser_base(slot) {
    using lex::expect_text;
    using lex::keyword;

    // Without LIMIT the optional part matches nothing and the statement still succeeds. Past
    // LIMIT, a sign or a count above 18446744073709551615 fails hard.
    start = keyword("SHOW") >> expect_text(*this, show_statements_text) >> keyword("TABLES") >>
            -(keyword("LIMIT") > expect_text(*this, "max_count") >
              qi::lexeme[qi::uint_parser<std::uint64_t, 10, 1, -1>()][set_max_count()]);
}

}  // namespace mvl::query
