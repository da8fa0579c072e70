/*
 * Runs INSERT texts through insert_table_parser and checks the tree it yields, how much text it
 * takes and how it fails. Accepted texts are compared with a whole parsed_insert_table or with its
 * rows and wide integers. Rejected ones either fail softly, so that another statement can be
 * tried, or fail hard with a report whose wording and caret are pinned. The loops print the case's
 * text to tell a broken case from its neighbours.
 */
#include "query/grammar/insert_table_parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "query/grammar/statement_testing.h"

namespace {

using namespace mvl::query;
using ast::parsed_insert_table;

auto run(const std::string& text) {
    return statement_testing::run_statement<insert_table_parser, parsed_insert_table>(text);
}

point_value at(std::int64_t seconds) {
    return mvl::timespec{seconds, 0};
}

struct record_case {
    std::string text;
    // Filled by position: table name, column names, rows, then the wide integers, which stay empty
    // in these cases.
    parsed_insert_table expected;
};

TEST(InsertTableGrammar, RowsOfPointValues) {
    // Midnight UTC on 2021-01-01. The 1609842615 below lies 383415 s later: 4 days (345600) plus
    // 10:30:15 (37815).
    const std::int64_t y2021 = 1609459200;
    const record_case cases[] = {
        {"INSERT INTO t ($timestamp, a) VALUES (2021-01-01, 1), (datetime(2021), NULL)",
         {"t", {"$timestamp", "a"}, {{at(y2021), std::int64_t{1}}, {at(y2021), std::monostate{}}}, {}}},
        {"insert into \"my t\" (a, a) values (1.5, 'x'), (DateTime ( 2021-01-05T10:30:15 ), -7)",
         {"my t", {"a", "a"}, {{1.5, std::string("x")}, {at(1609842615), std::int64_t{-7}}}, {}}},
        {"Insert Into t\n(\ta\r\n)\tValues\n(2021)\n,\n( 'it\\'s' )",
         {"t", {"a"}, {{std::int64_t{2021}}, {std::string("it's")}}, {}}},
        {"INSERT INTO t (a, $timestamp) VALUES (epoch, 2021-01-01T00:00:01)",
         {"t", {"a", "$timestamp"}, {{at(0), at(y2021 + 1)}}, {}}},
        // The ends of the ranges are values.
        {"INSERT INTO t (a, b, c) VALUES (-9223372036854775808, +9223372036854775807, -1.5e308)",
         {"t",
          {"a", "b", "c"},
          {{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), -1.5e308}},
          {}}},
    };
    for (const auto& c : cases) {
        const auto out = run(c.text);
        // Full consumption is asserted with the match because the grammar also matches a mere
        // prefix and leaves the rest. A failed ASSERT ends the test, so the later cases do not
        // run.
        ASSERT_TRUE(out.matched && out.consumed == c.text.size()) << c.text << ": " << out.message;
        EXPECT_EQ(out.value, c.expected) << c.text;
    }
}

// An integer beyond int64 is its nearest double, listed with its row, its place in the row and
// its text; the statement decides by the column's type whether it fits.
TEST(InsertTableGrammar, IntegersBeyondInt64AreListedWithTheirText) {
    // Row and value positions count from 0 and the text keeps its sign: +18446744073709551616
    // opens the third row, hence {2, 0}. The text is what tells -9223372036854775809 from the
    // smallest int64, since its nearest double is exactly -2^63.
    const struct {
        std::string text;
        std::vector<std::vector<point_value>> rows;
        std::vector<ast::wide_integer> wide;
    } cases[] = {
        {"INSERT INTO t ($timestamp, v) VALUES (1, 9223372036854775808)",
         {{std::int64_t{1}, 9223372036854775808.0}},
         {{0, 1, "9223372036854775808"}}},
        {"INSERT INTO t ($timestamp, v) VALUES (1, 2), (3, -9223372036854775809), (+18446744073709551616, 4)",
         {{std::int64_t{1}, std::int64_t{2}},
          {std::int64_t{3}, -9223372036854775809.0},
          {18446744073709551616.0, std::int64_t{4}}},
         {{1, 1, "-9223372036854775809"}, {2, 0, "+18446744073709551616"}}},
        {"INSERT INTO t ($timestamp, v) VALUES (1, 9223372036854775807)",
         {{std::int64_t{1}, std::numeric_limits<std::int64_t>::max()}},
         {}},
    };
    for (const auto& c : cases) {
        const auto out = run(c.text);
        ASSERT_TRUE(out.matched && out.consumed == c.text.size()) << c.text << ": " << out.message;
        EXPECT_EQ(out.value.rows, c.rows) << c.text;
        EXPECT_EQ(out.value.wide_integers, c.wide) << c.text;
    }
}

TEST(InsertTableGrammar, TextAfterTheLastRowIsLeftToTheStatement) {
    for (const std::string text : {"INSERT INTO t (a) VALUES (1),", "INSERT INTO t (a) VALUES (1), x",
                                   "INSERT INTO t (a) VALUES (1);"}) {
        const auto out = run(text);
        ASSERT_TRUE(out.matched) << text << ": " << out.message;
        // The row (1) ends at offset 28, and all three texts must stop there, whether a comma or a
        // semicolon comes next.
        EXPECT_EQ(out.consumed, 28u) << text;
        EXPECT_EQ(out.value.rows.size(), 1u) << text;
    }
    for (const std::string text :
         {"INSERTINTO t (a) VALUES (1)", "INSERT_ INTO t (a) VALUES (1)", "UPDATE t"}) {
        const auto out = run(text);
        // Neither matched nor hard: INSERT must stand as a whole word, so INSERTINTO and INSERT_
        // are turned down before any step is expected, just as UPDATE is.
        EXPECT_FALSE(out.matched || out.hard_failure) << text << ": " << out.message;
    }
}

TEST(InsertTableGrammar, FailuresNameTheStep) {
    const std::string columns = "($timestamp, column_name, ...)";
    const std::string rows = "(absolute_time, column_value, ...), ...";
    // The number is the caret's offset, from 0. A wrong count points at the row's first value,
    // past blanks: in (1, 2), ( 1) the second '(' is at 45 and the caret at 47. In (1, ) the caret
    // is at 27, on the comma, because the row stops before a comma that no value follows.
    const statement_testing::failure_case cases[] = {
        {"INSERT t (a) VALUES (1)", "INTO", 7},
        {"INSERT INTOt (a) VALUES (1)", "INTO", 7},
        {"INSERT INTO (a) VALUES (1)", "table_name", 12},
        {"INSERT INTO t a VALUES (1)", columns, 14},
        {"INSERT INTO t ()", columns, 15},
        {"INSERT INTO t (a VALUES (1)", columns, 17},
        {"INSERT INTO t (a) (1)", "VALUES", 18},
        {"INSERT INTO t (a) VALUES", rows, 24},
        {"INSERT INTO t (a) VALUES ()", rows, 26},
        {"INSERT INTO t ($timestamp, a) VALUES (1,2,3)", "2 values instead of 3", 38},
        {"INSERT INTO t ($timestamp, a) VALUES (1, 2), ( 1)", "2 values instead of 1", 47},
        {"INSERT INTO t (a) VALUES (1, )", "')'", 27},
        {"INSERT INTO t (a) VALUES (1), ()", "')'", 31},
        {"INSERT INTO t (a) VALUES (1), (x)", "')'", 31},
        {"INSERT INTO t (a) VALUES (datetime(x))", rows, 35},
        {"INSERT INTO t (a) VALUES (datetime(2021-01-05 10:30))", rows, 46},
        // A number no cell holds is named where it stands, not read as the end of a short row.
        {"INSERT INTO t ($timestamp, d) VALUES (1,1e400)",
         "a number within the range of a double for column d, not 1e400", 40},
        {"INSERT INTO t ($timestamp, d) VALUES (1, -2.5e308)",
         "a number within the range of a double for column d, not -2.5e308", 41},
        {"INSERT INTO t ($timestamp, d) VALUES (1, " + std::string(400, '9') + ")",
         "a number within the range of a double for column d, not " + std::string(400, '9'), 41},
        // An integer beyond int64 is a value: the row's width is what fails.
        {"INSERT INTO t (a) VALUES (1, 99999999999999999999)", "1 values instead of 2", 26},
    };
    statement_testing::expect_reports<insert_table_parser, parsed_insert_table>(cases);
    // The report quotes just the failing line and counts the caret within it: the first value of
    // (1, 2) stands after two blanks and '(', so three blanks precede the '^'.
    const std::string text = "INSERT INTO t (a)\nVALUES\n  (1, 2)";
    EXPECT_EQ(run(text).message, "At line 3: expected 1 values instead of 2.\n  (1, 2)\n   ^");
}

}  // namespace
