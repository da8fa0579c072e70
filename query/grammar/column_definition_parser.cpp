/*
 * Reads a column's name, type and optional symbol table name, then hands the three to
 * make_column_description.
 */
#include "query/grammar/column_definition_parser.h"

#include <boost/fusion/include/at_c.hpp>

#include "query/grammar/expression_builders.h"
#include "query/grammar/name_tables.h"
#include "query/grammar/rule_actions.h"

namespace mvl::query {
namespace {

struct build_description {
    template <class Attribute, class Context>
    void operator()(const Attribute& parts, Context& context, bool&) const {
        using boost::fusion::at_c;
        actions::value_of(context) = make_column_description(at_c<0>(parts), at_c<1>(parts), at_c<2>(parts));
    }
};

}  // namespace

column_definition_parser::column_definition_parser(expectation_slot* slot)
    : base_type(start, "column definition"),
      expect_parser_base(slot),
      types("column_type", column_type_names, slot) {
    namespace qi = lex::qi;
    // The attr branch supplies an empty string when no bracket follows, which the builder stores
    // as no symbol table. Once '(' has matched that branch is out of reach, so "()" fails hard.
    start = (lex::expect_text(*this, "column_name") > name.start > types.start >
             (('(' > symtable.start > ')') | qi::attr(std::string())))[build_description()];
}

}  // namespace mvl::query
