// Parsing a whole text with one grammar, for the parse entries of single grammars (the fuzzer,
// the benchmark and tools use them before a statement grammar holds the grammar).
//
// `run(slot)` builds the grammar over `slot` and returns the top rule's outcome (run_top_rule).
// Success: status 0 and the value. Otherwise query error 1 (malformed) with the parse-error or
// nesting report, or "invalid query string" when the text does not parse as a whole without a
// hard failure; memory exhaustion gives the generic error 12 (not enough memory). Never throws.
// For grammar translation units only (pulls in Qi).
#pragma once

#include <boost/system/error_code.hpp>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "query/grammar/top_rule.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::query {

template <class Attribute, class Run>
boost::system::error_code parse_whole_text(std::string_view text, Attribute& value, std::string& message,
                                           Run run) {
    try {
        expectation_slot slot;
        top_rule_outcome<Attribute> outcome = run(slot);
        if (outcome.matched && outcome.consumed == text.size()) {
            value = std::move(outcome.value);
            message.clear();
            return {};
        }
        if (outcome.invalid_regex) {
            message = std::move(outcome.message);
            return make_error(query_error::invalid_regex);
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
