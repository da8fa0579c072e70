/*
 * Checks how DELETE statements turn into a parsed_delete and where the grammar gives up. The first
 * test parses whole statements and reads back their tables, time ranges, duplicate mode, duplicate
 * columns and condition. The other two separate texts that merely do not match from texts that
 * fail with a report of the expected element, and the last one also looks at how much input a
 * match consumes.
 */
#include "query/grammar/delete_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/grammar/statement_testing.h"
#include "query/tree/sexpr.h"

namespace {

using namespace mvl::query;
using ast::parsed_delete;

// This prefix is 46 characters long, and the literal offset 52 in the last test counts on that, so
// editing the text moves it.
const std::string january = "DELETE FROM t IN RANGE(2021-01-01, 2021-02-01)";

parsed_delete parse(const std::string& text) {
    return statement_testing::parse_statement<delete_parser, parsed_delete>(text);
}

TEST(DeleteGrammar, RangesDuplicatesAndCondition) {
    const auto plain = parse(january);
    ASSERT_EQ(plain.tables.size(), 1u);
    EXPECT_EQ(plain.tables.front(), table_source(named_identifier(identifier("t"), "")));
    ASSERT_EQ(plain.time_ranges.ranges.size(), 1u);
    // The end lies 2678400 seconds after the begin, which is 31 days of 86400 seconds: both dates
    // are read as midnight.
    EXPECT_EQ(plain.time_ranges.ranges[0].begin, (mvl::timespec{1609459200, 0}));
    EXPECT_EQ(plain.time_ranges.ranges[0].end, (mvl::timespec{1612137600, 0}));
    EXPECT_EQ(plain.duplicates, duplicate_type::none);
    EXPECT_TRUE(plain.duplicate_columns.empty());
    EXPECT_EQ(to_condition_sexpr(plain.condition), "true");

    struct clause_case {
        std::string clauses;
        duplicate_type mode;
        std::vector<std::string> columns;
        std::string condition;
    };
    // An empty list differs from no list: both leave duplicate_columns empty, and the mode alone
    // tells "()" (listed_columns) from the bare clause (all_columns). The comma between names is
    // optional, as "(a, b c)" gives three columns.
    const clause_case cases[] = {
        {" WHERE DUPLICATE", duplicate_type::all_columns, {}, "true"},
        {" WHERE DUPLICATE (a, b)", duplicate_type::listed_columns, {"a", "b"}, "true"},
        {" WHERE DUPLICATE (a, b c)", duplicate_type::listed_columns, {"a", "b", "c"}, "true"},
        {" WHERE DUPLICATE ()", duplicate_type::listed_columns, {}, "true"},
        {" WHERE DUPLICATE (a) WHERE x > 0", duplicate_type::listed_columns, {"a"}, "(greater x 0)"},
        {" WHERE DUPLICATE WHERE x > 0", duplicate_type::all_columns, {}, "(greater x 0)"},
        {" WHERE x > 0", duplicate_type::none, {}, "(greater x 0)"},
        // Not the duplicate clause: the WHERE reads it as a condition.
        {" WHERE DUPLICATES = 1", duplicate_type::none, {}, "(equal DUPLICATES 1)"},
        {" where duplicate (a)", duplicate_type::listed_columns, {"a"}, "true"},
    };
    for (const auto& c : cases) {
        const auto out = parse(january + c.clauses);
        EXPECT_EQ(out.duplicates, c.mode) << c.clauses;
        EXPECT_EQ(out.duplicate_columns, c.columns) << c.clauses;
        EXPECT_EQ(to_condition_sexpr(out.condition), c.condition) << c.clauses;
    }
    const auto lower = parse("delete from a, b in range(2021-01-01, 2021-02-01) where duplicate (x)");
    EXPECT_EQ(lower.tables.size(), 2u);
    EXPECT_EQ(lower.duplicate_columns, std::vector<std::string>{"x"});
}

TEST(DeleteGrammar, MissingFromOrInIsNoDelete) {
    const std::string texts[] = {"DELETE FROM t", "DELETE t IN RANGE(2021-01-01, +1d)", "DELETEFROM t",
                                 "DELETE FROM t WHERE x > 0"};
    statement_testing::expect_no_match<delete_parser, parsed_delete>(texts);
}

TEST(DeleteGrammar, FailuresAfterFromOrIn) {
    // The number is the offset of the report: 11 and 16 are the ends of their texts, and 52 is 46
    // + 6, the end of " WHERE".
    const statement_testing::failure_case cases[] = {
        {"DELETE FROM", "table_name or FIND(...), ...", 11},
        {"DELETE FROM t IN", "[RANGE(begin, end or +/-offset), ...]", 16},
        {january + " WHERE", "[NOT] condition [AND or OR condition ...]", 52},
    };
    statement_testing::expect_reports<delete_parser, parsed_delete>(cases);
    // An unclosed list is no list: WHERE DUPLICATE alone, "(a" left over.
    const auto open =
        statement_testing::run_statement<delete_parser, parsed_delete>(january + " WHERE DUPLICATE (a");
    ASSERT_TRUE(open.matched) << open.message;
    // Of the added text, " WHERE DUPLICATE" takes 16 characters and the blank after it one more,
    // so parsing stops at 46 + 17 = 63, right before the parenthesis.
    EXPECT_EQ(open.consumed, january.size() + 17);
    EXPECT_EQ(open.value.duplicates, duplicate_type::all_columns);
    EXPECT_TRUE(open.value.duplicate_columns.empty());
    EXPECT_EQ(to_condition_sexpr(open.value.condition), "true");
}

}  // namespace
