/*
 * parse_whole_text supplies the slot, and the callback builds the grammar on it, so the grammar
 * and run_top_rule work with the same last recorded text.
 */
#include "query/grammar/expression_text.h"

#include "query/grammar/expression_parser.h"
#include "query/grammar/whole_text.h"

namespace mvl::query {

boost::system::error_code parse_expression_text(std::string_view text, expression& value,
                                                std::string& message) {
    // Constructed before the parse starts and kept until it returns.
    const parse_clock clock;  // one "now" for the whole text
    return parse_whole_text(text, value, message, [text](expectation_slot& slot) {
        expression_parser grammar(&slot);
        return run_top_rule<expression>(grammar.expression_, slot, text);
    });
}

}  // namespace mvl::query
