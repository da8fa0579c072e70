/*
 * Fills in the rules that turn ORDER BY text into a list of sort items, with the expression
 * grammar reached through a lazy rule. Failures after ORDER are hard and name the text recorded
 * last.
 */
#include <array>
#include <utility>

#include "query/grammar/ordering_clause_parsers.h"
#include "query/grammar/statement_actions.h"

namespace mvl::query {

order_by_parser::order_by_parser(expectation_slot* slot)
    : base_type(start, "ORDER BY"), expect_parser_base(slot), expression(slot) {
    using actions::set_field;
    using ast::order_by_clause;
    using lex::expect_text;
    using lex::keyword;
    static const auto orders = lex::symbols_of<ast::sort_order>(
        std::array{std::pair{"asc", ast::sort_order::asc}, std::pair{"desc", ast::sort_order::desc}});
    // Written through proto::value because plain assignment to a proto terminal would build an
    // expression and leave the table unset.
    boost::proto::value(sort_orders) = orders;

    item = lex::lazy_rule(expression, &expression_parser::expression_)[set_field<&order_by_clause::expr>()] >>
           -sort_orders[set_field<&order_by_clause::order>()];
    start = keyword("ORDER") > (expect_text(*this, "BY") >> keyword("BY")) >
            expect_text(*this, "column_name [ASC or DESC], ...") > (item % ',');
}

}  // namespace mvl::query
