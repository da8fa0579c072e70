// Test helpers of the statement grammar tests: a statement grammar run over a text under the top
// rule, and the one-line parse-error report a failure must give.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string>
#include <utility>

#include "query/grammar/top_rule.h"

namespace mvl::query::statement_testing {

template <class Grammar, class Attribute>
top_rule_outcome<Attribute> run_statement(const std::string& text) {
    expectation_slot slot;
    Grammar grammar(&slot);
    return run_top_rule<Attribute>(grammar.start, slot, text);
}

// The text parsed as a whole (a GoogleTest failure names the text and the report otherwise).
template <class Grammar, class Attribute>
Attribute parse_statement(const std::string& text) {
    auto out = run_statement<Grammar, Attribute>(text);
    EXPECT_TRUE(out.matched && out.consumed == text.size()) << text << ": " << out.message;
    return std::move(out.value);
}

// Each text is not this statement: no match and no hard failure.
template <class Grammar, class Attribute>
void expect_no_match(std::span<const std::string> texts) {
    for (const auto& text : texts) {
        const auto out = run_statement<Grammar, Attribute>(text);
        EXPECT_FALSE(out.matched || out.hard_failure) << text << ": " << out.message;
    }
}

// The report of an expectation failure on a one-line text, the caret in column `caret`.
inline std::string one_line_report(const std::string& text, const std::string& expected, std::size_t caret) {
    return "At line 1: expected " + expected + ".\n" + text + "\n" + std::string(caret, ' ') + "^";
}

struct failure_case {
    std::string text;
    std::string expected;  // the text the report names
    std::size_t caret;     // its column
};

// Each text fails hard with the report naming its text at its column.
template <class Grammar, class Attribute>
void expect_reports(std::span<const failure_case> cases) {
    for (const auto& c : cases) {
        const auto out = run_statement<Grammar, Attribute>(c.text);
        EXPECT_TRUE(out.hard_failure) << c.text;
        EXPECT_EQ(out.message, one_line_report(c.text, c.expected, c.caret)) << c.text;
    }
}

}  // namespace mvl::query::statement_testing
