#include "query/grammar/expression_text.h"

#include <new>

#include "query/grammar/expression_parser.h"
#include "query/grammar/top_rule.h"
#include "runtime/error_categories.h"

namespace mvl::query {

boost::system::error_code parse_expression_text(std::string_view text, expression& value, std::string& message) {
    try {
        const parse_clock clock;  // one "now" for the whole text
        expectation_slot slot;
        expression_parser grammar(&slot);
        auto outcome = run_top_rule<expression>(grammar.expression_, slot, text);
        if (outcome.matched && outcome.consumed == text.size()) {
            value = std::move(outcome.value);
            message.clear();
            return {};
        }
        message = outcome.message.empty() ? std::string("invalid query string") : std::move(outcome.message);
        return make_error(query_error::malformed);
    } catch (const std::bad_alloc&) {
        message = "not enough memory";
        return boost::system::errc::make_error_code(boost::system::errc::not_enough_memory);
    } catch (const std::exception&) {
        message = "invalid query string";
        return make_error(query_error::malformed);
    }
}

}  // namespace mvl::query
