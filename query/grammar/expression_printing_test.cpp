#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/grammar/expression_text.h"
#include "query/tree/tree_printer.h"

namespace {

using namespace mvl::query;

// Synonyms print under the name of their kind; the text of a parsed item names its result column.
TEST(ParsedExpressionText, PrintsAsItemName) {
    struct row {
        std::string text, qualified, unqualified;
    };
    const std::vector<row> rows{
        {"avg(c)", "arithmetic_mean(c)", "arithmetic_mean(c)"},
        {"cumsum(t.c)", "cumulative_sum(t.c)", "cumulative_sum(c)"},
        {"abs_energy(c)", "sum_of_squares(c)", "sum_of_squares(c)"},
        {"(1 + t.a) * 3", "((1+t.a)*3)", "((1+a)*3)"},
    };
    for (const auto& r : rows) {
        expression e;
        std::string message;
        ASSERT_FALSE(parse_expression_text(r.text, e, message)) << r.text << ": " << message;
        EXPECT_EQ(to_string(e, true), r.qualified) << r.text;
        EXPECT_EQ(to_string(e, false), r.unqualified) << r.text;
    }
}

}  // namespace
