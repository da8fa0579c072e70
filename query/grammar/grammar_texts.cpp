/*
 * Parses a whole text with a single grammar, outside any statement. Each function hands
 * parse_whole_text a callback that builds its grammar on the stack and returns the outcome of
 * run_top_rule, so no grammar outlives the call.
 */
#include "query/grammar/grammar_texts.h"

#include "query/grammar/condition_parser.h"
#include "query/grammar/find_parser.h"
#include "query/grammar/literal_parser.h"
#include "query/grammar/whole_text.h"

namespace mvl::query {

boost::system::error_code parse_literal_text(std::string_view text, point_value& value,
                                             std::string& message) {
    return parse_whole_text(text, value, message, [text](expectation_slot& slot) {
        literal_parser grammar;
        return run_top_rule<point_value>(grammar.start, slot, text);
    });
}

boost::system::error_code parse_condition_text(std::string_view text, v0::conditional_expression& value,
                                               std::string& message) {
    const parse_clock clock;  // one "now" for the whole text
    return parse_whole_text(text, value, message, [text](expectation_slot& slot) {
        condition_parser grammar;
        return run_top_rule<v0::conditional_expression>(grammar.or_condition, slot, text);
    });
}

boost::system::error_code parse_find_text(std::string_view text, find_request& value, std::string& message) {
    return parse_whole_text(text, value, message, [text](expectation_slot& slot) {
        // This grammar records its expected texts itself, so it must be given the same slot that
        // run_top_rule receives.
        find_parser grammar(&slot);
        return run_top_rule<find_request>(grammar.start, slot, text);
    });
}

}  // namespace mvl::query
