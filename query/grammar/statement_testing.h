// Test helpers of the statement grammar tests: a statement grammar run over a text under the top
// rule, and the one-line parse-error report a failure must give.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string>

#include "query/grammar/top_rule.h"

namespace mvl::query::statement_testing {

template <class Grammar, class Attribute>
top_rule_outcome<Attribute> run_statement(const std::string& text) {
    expectation_slot slot;
    Grammar grammar(&slot);
    return run_top_rule<Attribute>(grammar.start, slot, text);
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
