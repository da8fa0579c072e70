/*
 * Parses the old and new column names around TO; on a match, build_renaming copies them in that
 * order into the column_renaming of the rule.
 */
#include <boost/fusion/include/at_c.hpp>

#include "query/grammar/alter_table_parsers.h"
#include "query/grammar/rule_actions.h"

namespace mvl::query {
namespace {

struct build_renaming {
    template <class Attribute, class Context>
    void operator()(const Attribute& names, Context& context, bool&) const {
        actions::value_of(context) =
            column_renaming{boost::fusion::at_c<0>(names), boost::fusion::at_c<1>(names)};
    }
};

}  // namespace

column_renaming_parser::column_renaming_parser(expectation_slot* slot)
    : base_type(start, "column renaming"), expect_parser_base(slot) {
    using lex::expect_text;
    // Parts after the first are joined by >, so a missing name or TO fails hard instead of
    // backtracking.
    start = (expect_text(*this, "column_name TO new_column_name") > name.start >
             (expect_text(*this, "TO") >> lex::keyword("TO")) > expect_text(*this, "new_column_name") >
             name.start)[build_renaming()];
}

}  // namespace mvl::query
