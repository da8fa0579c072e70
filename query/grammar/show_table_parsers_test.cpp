/*
 * Runs the three SHOW grammars over a table list on whole statements and checks the record, the
 * characters read and the failure reports. The first test covers accepted lists and the soft
 * refusal of SHOW TABLES. The second covers the text and column that each failing step gives.
 */
#include "query/grammar/show_table_parsers.h"

#include <gtest/gtest.h>

#include <string>

#include "query/grammar/statement_testing.h"

namespace {

using namespace mvl::query;
using statement_testing::one_line_report;
using statement_testing::run_statement;

// The empty second argument has to equal what the grammar leaves for a table given by name alone,
// because the lists are compared whole.
table_source table(const std::string& name) {
    return named_identifier(identifier(name), "");
}

TEST(ShowTableGrammars, TableLists) {
    const from_list two{table("a"), table("b")};
    auto table_out = run_statement<show_table_parser, ast::parsed_show_table>("SHOW TABLE a, b");
    ASSERT_TRUE(table_out.matched) << table_out.message;
    EXPECT_EQ(table_out.value.tables, two);
    auto disk = run_statement<show_disk_usage_parser, ast::parsed_show_disk_usage>("show disk_usage on t");
    // The text is 20 characters long, so this also proves that nothing after the list is left
    // unread.
    ASSERT_TRUE(disk.matched && disk.consumed == 20) << disk.message;
    EXPECT_EQ(disk.value.tables, from_list{table("t")});
    auto grants = run_statement<show_grants_parser, ast::parsed_show_grants>("Show Grants On a,\nb");
    ASSERT_TRUE(grants.matched) << grants.message;
    EXPECT_EQ(grants.value.tables, two);
    auto find = run_statement<show_table_parser, ast::parsed_show_table>("SHOW TABLE find(tag='x')");
    ASSERT_TRUE(find.matched) << find.message;
    ASSERT_EQ(find.value.tables.size(), 1u);
    EXPECT_EQ(find.value.tables.front().index(), find_source);
    // TABLE is a distinct word: SHOW TABLES is not this statement.
    auto tables = run_statement<show_table_parser, ast::parsed_show_table>("SHOW TABLES");
    EXPECT_FALSE(tables.matched || tables.hard_failure);
}

TEST(ShowTableGrammars, FailuresNameTheStep) {
    const std::string forms = "DISK_USAGE ON, GRANTS ON, TABLE or TABLES";
    const std::string list = "table_name or FIND(...), ...";
    using statement_testing::expect_reports;
    // The caret stands after skipped blanks: "SHOW GRANTS " is 12 characters, so t is at 12. When
    // the text ends after ON, the caret is at its length, 14.
    const statement_testing::failure_case grants_cases[] = {{"SHOW GRANTS t", forms, 12},
                                                            {"SHOW GRANTS ON", list, 14}};
    expect_reports<show_grants_parser, ast::parsed_show_grants>(grants_cases);
    const statement_testing::failure_case disk_cases[] = {{"SHOW DISK_USAGE", forms, 15},
                                                          {"SHOW DISK_USAGE ON ,", list, 19}};
    expect_reports<show_disk_usage_parser, ast::parsed_show_disk_usage>(disk_cases);
    const std::string text = "SHOW TABLE";
    EXPECT_EQ((run_statement<show_table_parser, ast::parsed_show_table>(text).message),
              one_line_report(text, list, 10));
    // run_statement keeps its slot to itself, so the grammar is built by hand here to see what a
    // soft failure recorded.
    expectation_slot slot;
    show_table_parser grammar(&slot);
    const auto other = run_top_rule<ast::parsed_show_table>(grammar.start, slot, "SHOW USERS");
    EXPECT_FALSE(other.matched || other.hard_failure);
    EXPECT_EQ(slot, forms);
}

}  // namespace
