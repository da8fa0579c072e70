/*
 * Groups the two keywords with >> so that WITH before another word can still backtrack; the > that
 * follows makes IN and the ranges mandatory.
 */
#include "query/grammar/calendar_range_parsers.h"
#include "query/grammar/time_rule_actions.h"

namespace mvl::query {

calendar_filter_rules::calendar_filter_rules() {
    using lex::keyword;
    using lex::word;
    using time_actions::assign;
    with_time = ((keyword("WITH") >> keyword("TIME")) > word("IN") > hours.start)[assign()];
    with_days = ((keyword("WITH") >> keyword("DAYS")) > word("IN") > weekdays.start)[assign()];
    with_months = ((keyword("WITH") >> keyword("MONTHS")) > word("IN") > months.start)[assign()];
}

}  // namespace mvl::query
