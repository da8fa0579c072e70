/*
 * Checks column definitions from text to column_description: accepted forms, the message and
 * offset of each failure, and the builder's treatment of an empty symbol table name.
 */
#include "query/grammar/column_definition_parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "query/grammar/expression_builders.h"
#include "query/grammar/statement_testing.h"

namespace {

using namespace mvl::query;
using mvl::kernel::column_type;

const std::string column_type_text =
    "column_type (one of BINARY, BLOB, FLOAT, DOUBLE, BIGINT, INT64, STRING, TIMESTAMP or SYMBOL)";

auto run(const std::string& text) {
    return statement_testing::run_statement<column_definition_parser, column_description>(text);
}

// Several type names share one stored type: FLOAT and DOUBLE both give double_, BIGINT and INT64
// give int64, and BINARY gives blob. A symbol table name is kept on a DOUBLE too, since the
// grammar does not tie it to SYMBOL.
TEST(ColumnDefinitionGrammar, NameTypeAndSymbolTable) {
    struct definition_case {
        std::string text;
        column_description expected;
    };
    const definition_case cases[] = {
        {"ts TIMESTAMP", {"ts", column_type::timestamp, std::nullopt}},
        {"v int64", {"v", column_type::int64, std::nullopt}},
        {"f FLOAT", {"f", column_type::double_, std::nullopt}},
        {"b binary", {"b", column_type::blob, std::nullopt}},
        {"n BigInt", {"n", column_type::int64, std::nullopt}},
        {"s STRING", {"s", column_type::string, std::nullopt}},
        {"sym SYMBOL(codes)", {"sym", column_type::symbol, "codes"}},
        {"sym SYMBOL ( codes )", {"sym", column_type::symbol, "codes"}},
        {"type SYMBOL(coinbase_orders)", {"type", column_type::symbol, "coinbase_orders"}},
        {"x DOUBLE(t)", {"x", column_type::double_, "t"}},
        {"\"a b\" SYMBOL(\"c d\")", {"a b", column_type::symbol, "c d"}},
        {"from DOUBLE", {"from", column_type::double_, std::nullopt}},
    };
    for (const auto& c : cases) {
        const auto out = run(c.text);
        ASSERT_TRUE(out.matched && out.consumed == c.text.size()) << c.text << ": " << out.message;
        EXPECT_EQ(out.value, c.expected) << c.text;
    }
    // The type is read with nothing checked after it.
    const auto glued = run("x timestamps");
    ASSERT_TRUE(glued.matched) << glued.message;
    // The text has 12 characters; 11 are consumed and the final s is left for the caller.
    EXPECT_EQ(glued.consumed, 11u);
    EXPECT_EQ(glued.value.type, column_type::timestamp);
}

// The empty text also fails hard, as the name is already expected. Failures after the bracket
// still carry the column type text, because nothing newer is recorded: "x SYMBOL()" is reported at
// 9, where the table name should begin.
TEST(ColumnDefinitionGrammar, EveryStepIsExpected) {
    const statement_testing::failure_case cases[] = {
        {"", "column_name", 0},
        {"1x INT64", "column_name", 0},
        {"x", column_type_text, 1},
        {"x INTEGER", column_type_text, 2},
        {"x DOUBLE(", column_type_text, 9},
        {"x SYMBOL()", column_type_text, 9},
        {"x SYMBOL(t", column_type_text, 10},
    };
    statement_testing::expect_reports<column_definition_parser, column_description>(cases);
}

// The grammar passes an empty string for an absent table, so the builder has to turn it into
// nullopt.
TEST(ColumnDescriptionBuilder, OnlyANonEmptyTextNamesASymbolTable) {
    EXPECT_EQ(make_column_description("a", column_type::symbol, ""),
              (column_description{"a", column_type::symbol, std::nullopt}));
    EXPECT_EQ(make_column_description("a", column_type::symbol, "s"),
              (column_description{"a", column_type::symbol, "s"}));
}

}  // namespace
