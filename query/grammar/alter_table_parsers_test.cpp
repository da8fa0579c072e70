/*
 * Checks the ALTER TABLE grammar from both sides: texts that must fill a record, and texts that
 * must fail with a given expectation at a given byte offset. The parsing itself goes through the
 * statement_testing helpers, instantiated with the parser and its record.
 */
#include "query/grammar/alter_table_parsers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "query/grammar/statement_testing.h"

namespace {

using namespace mvl::query;
using ast::parsed_alter_table;
using mvl::kernel::column_type;

// Expected when a definition has a name but no valid type after it.
const std::string column_type_text =
    "column_type (one of BINARY, BLOB, FLOAT, DOUBLE, BIGINT, INT64, STRING, TIMESTAMP or SYMBOL)";

table_source table(const std::string& name) {
    return named_identifier(identifier(name), "");
}

TEST(AlterTableGrammar, OneFormFillsItsList) {
    struct record_case {
        std::string text;
        parsed_alter_table expected;
    };
    // Each record lists tables, additions, drops and renamings in that order, so the empty lists
    // also check that the other forms wrote nothing. A name dropped twice stays in the list twice.
    const record_case cases[] = {
        {"ALTER TABLE t ADD a INT64, b DOUBLE",
         {{table("t")},
          {{"a", column_type::int64, std::nullopt}, {"b", column_type::double_, std::nullopt}},
          {},
          {}}},
        {"ALTER TABLE t ADD s SYMBOL(codes)", {{table("t")}, {{"s", column_type::symbol, "codes"}}, {}, {}}},
        {"alter table t drop column a, b", {{table("t")}, {}, {"a", "b"}, {}}},
        {"ALTER TABLE t DROP COLUMN a, a", {{table("t")}, {}, {"a", "a"}, {}}},
        {"ALTER TABLE t1, t2 DROP COLUMN a", {{table("t1"), table("t2")}, {}, {"a"}, {}}},
        {"ALTER TABLE t1, t2 RENAME COLUMN a TO b, c TO d",
         {{table("t1"), table("t2")}, {}, {}, {{"a", "b"}, {"c", "d"}}}},
        {"ALTER TABLE t RENAME COLUMN \"a b\" TO \"c d\"", {{table("t")}, {}, {}, {{"a b", "c d"}}}},
        {"ALTER TABLE t DROP COLUMN \"x y\"", {{table("t")}, {}, {"x y"}, {}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ((statement_testing::parse_statement<alter_table_parser, parsed_alter_table>(c.text)),
                  c.expected)
            << c.text;

    // The text has 28 bytes and 27 are consumed: the list ends after a, and the last ',' stays
    // unread while the statement still matches.
    const auto trailing = statement_testing::run_statement<alter_table_parser, parsed_alter_table>(
        "ALTER TABLE t DROP COLUMN a,");
    ASSERT_TRUE(trailing.matched) << trailing.message;
    EXPECT_EQ(trailing.consumed, 27u);
    EXPECT_EQ(trailing.value.columns_to_drop, std::vector<std::string>{"a"});

    // The byte after ALTER is an identifier character in both texts, so the keyword fails before
    // anything is expected.
    const std::string not_alter[] = {"ALTERTABLE t DROP COLUMN a", "ALTER_TABLE t DROP COLUMN a"};
    statement_testing::expect_no_match<alter_table_parser, parsed_alter_table>(not_alter);
}

TEST(AlterTableGrammar, FailuresNameTheStep) {
    // Offsets point at the token found after white space, or at the end of the text. In ADD COLUMN
    // a INT64 the word COLUMN is taken as the name, so a at 25 is refused as a type. ADD with
    // nothing after it reports the definition's own column_name, not the longer text of the form.
    const statement_testing::failure_case cases[] = {
        {"ALTER t DROP COLUMN a", "TABLE", 6},
        {"ALTER TABLE", "table_name or FIND(...), ...", 11},
        {"ALTER TABLE t MODIFY a", "ADD, DROP or RENAME", 14},
        {"ALTER TABLE t", "ADD, DROP or RENAME", 13},
        {"ALTER TABLE t ADD COLUMN a INT64", column_type_text, 25},
        {"ALTER TABLE t ADD", "column_name", 17},
        {"ALTER TABLE t ADD a INT64,", "column_name", 26},
        {"ALTER TABLE t DROP a", "COLUMN", 19},
        {"ALTER TABLE t DROPCOLUMN a", "ADD, DROP or RENAME", 14},
        {"ALTER TABLE t DROP COLUMN", "column_name, ...", 25},
        {"ALTER TABLE t RENAME a TO b", "COLUMN", 21},
        {"ALTER TABLE t RENAME COLUMN a b", "TO", 30},
        {"ALTER TABLE t RENAME COLUMN a TOb", "TO", 30},
        {"ALTER TABLE t RENAME COLUMN a TO", "new_column_name", 32},
        {"ALTER TABLE t RENAME COLUMN a TO b,", "column_name TO new_column_name", 35},
    };
    statement_testing::expect_reports<alter_table_parser, parsed_alter_table>(cases);
}

}  // namespace
