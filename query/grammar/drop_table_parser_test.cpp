/*
 * Checks that DROP TABLE texts give the expected flag and table list, that a different first word
 * is a plain non-match, and that gaps after DROP are reported with their text and offset.
 */
#include "query/grammar/drop_table_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "query/grammar/statement_testing.h"

namespace {

using namespace mvl::query;
using ast::parsed_drop_table;

table_source table(const std::string& name) {
    return named_identifier(identifier(name), "");
}

TEST(DropTableGrammar, FlagAndTables) {
    struct record_case {
        std::string text;
        parsed_drop_table expected;
    };
    // IF counts just as an unquoted whole word: "if" in quotes and iffy are table names, and the
    // flag stays false.
    const record_case cases[] = {
        {"DROP TABLE t", {false, {table("t")}}},
        {"drop table if exists a, b", {true, {table("a"), table("b")}}},
        {"DROP TABLE \"if\"", {false, {table("if")}}},
        {"DROP TABLE iffy", {false, {table("iffy")}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ((statement_testing::parse_statement<drop_table_parser, parsed_drop_table>(c.text)),
                  c.expected)
            << c.text;
    const std::string other[] = {"DROPS TABLE t", "TRIM TABLE t"};
    statement_testing::expect_no_match<drop_table_parser, parsed_drop_table>(other);
}

TEST(DropTableGrammar, EverythingAfterDropIsExpected) {
    // Offsets point at the start of the offending word, so TABLES fails at 5 and not at its last
    // letter; in "DROP TABLE IF t" the t stands at 14.
    const statement_testing::failure_case cases[] = {
        {"DROP t", "TABLE", 5},
        {"DROP TABLES t", "TABLE", 5},
        {"DROP TABLE IF t", "EXISTS", 14},
        {"DROP TABLE", "table_name or FIND(...), ...", 10},
    };
    statement_testing::expect_reports<drop_table_parser, parsed_drop_table>(cases);
}

}  // namespace
