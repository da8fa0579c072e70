/*
 * Checks the UPDATE grammar by parsing statements and comparing tables, assignments, time ranges
 * and condition with values built by hand. Texts expected to parse whole go through parse(), while
 * leftovers and failures use the statement_testing helpers directly. The failure cases keep two
 * outcomes apart: a soft failure is no match at all, a hard one reports what was expected and at
 * which offset.
 */
#include "query/grammar/update_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/grammar/statement_testing.h"
#include "query/tree/sexpr.h"

namespace {

using namespace mvl::query;
using ast::parsed_update;

parsed_update parse(const std::string& text) {
    return statement_testing::parse_statement<update_parser, parsed_update>(text);
}
table_source table(const std::string& name) {
    return named_identifier(identifier(name), "");
}

TEST(UpdateGrammar, AssignmentsInWrittenOrderWithTheDefaults) {
    const auto plain = parse("UPDATE t SET a = 1, d = 2021-06-01");
    EXPECT_EQ(plain.tables, from_list{table("t")});
    // A date without a time means midnight UTC, so 2021-06-01 becomes 1622505600 seconds.
    const std::vector<update_assignment> expected = {
        {"a", point_value(std::int64_t{1})},
        {"d", point_value(mvl::timespec{1622505600, 0})},
    };
    EXPECT_EQ(plain.assignments, expected);
    EXPECT_EQ(plain.time_ranges, default_time_ranges());
    EXPECT_EQ(to_condition_sexpr(plain.condition), "true");

    const auto values =
        parse("update a, b set x = 2.5, y = 'it\\'s', z = NULL, w = -3, x = ip(10.0.0.1), \"my col\" = 1e3");
    EXPECT_EQ(values.tables, (from_list{table("a"), table("b")}));
    const std::vector<update_assignment> written = {
        {"x", point_value(2.5)},
        {"y", point_value(std::string("it's"))},
        {"z", point_value()},
        {"w", point_value(std::int64_t{-3})},
        {"x", point_value(std::int64_t{167772161})},
        {"my col", point_value(1000.0)},
    };
    EXPECT_EQ(values.assignments, written);

    // An integer beyond int64: its nearest double, with its text for the column's type to judge.
    const auto wide =
        parse("UPDATE t SET a = 9223372036854775808, b = -9223372036854775809, c = 9223372036854775807");
    // The first two values lie one step outside int64 on either side and so carry their text. The
    // third is the int64 maximum, which stays an integer without text.
    const std::vector<update_assignment> wide_written = {
        {"a", point_value(9223372036854775808.0), "9223372036854775808"},
        {"b", point_value(-9223372036854775809.0), "-9223372036854775809"},
        {"c", point_value(std::int64_t{9223372036854775807})},
    };
    EXPECT_EQ(wide.assignments, wide_written);
}

TEST(UpdateGrammar, RangesAndConditionWhenWritten) {
    const auto out = parse("UPDATE t SET a = 1 IN RANGE(2021-01-01, +1d) WHERE b > 2");
    // ASSERT rather than EXPECT, because the next lines index ranges[0].
    ASSERT_EQ(out.time_ranges.ranges.size(), 1u);
    EXPECT_EQ(out.time_ranges.ranges[0].begin, (mvl::timespec{1609459200, 0}));
    // The offset counts from the range's begin: 1609459200 + 86400 = 1609545600.
    EXPECT_EQ(out.time_ranges.ranges[0].end, (mvl::timespec{1609545600, 0}));
    EXPECT_EQ(to_condition_sexpr(out.condition), "(greater b 2)");

    const auto where_only = parse("UPDATE t SET a = 1 WHERE b = 'x'");
    EXPECT_EQ(where_only.time_ranges, default_time_ranges());
    EXPECT_EQ(to_condition_sexpr(where_only.condition), "(equal b 'x')");

    // A trailing ',' is left over.
    const auto trailing =
        statement_testing::run_statement<update_parser, parsed_update>("UPDATE t SET a = 1,");
    ASSERT_TRUE(trailing.matched) << trailing.message;
    // The match ends after the 1, at 18 of 19 characters, so matched alone does not prove that the
    // whole text was read.
    EXPECT_EQ(trailing.consumed, 18u);
}

TEST(UpdateGrammar, SoftAndHardFailures) {
    // A missing SET is still a soft failure, even after a valid table list.
    const std::string not_update[] = {"UPDATE t a = 1", "UPDATE t", "UPDATES t SET a = 1"};
    statement_testing::expect_no_match<update_parser, parsed_update>(not_update);
    // Offsets count from 0. A text that ends too early reports its own length, as 12 for "UPDATE t
    // SET"; otherwise the offset is where the offending token starts.
    const statement_testing::failure_case cases[] = {
        {"UPDATE", "table_name or FIND(...), ...", 6},
        {"UPDATE t SET", "column = value, ...", 12},
        {"UPDATE t SET 1 = 2", "column = value, ...", 13},
        {"UPDATE t SET a 1", "column = value, ...", 15},
        {"UPDATE t SET a =", "column = value, ...", 16},
        {"UPDATE t SET a = 1 IN", "[RANGE(begin, end or +/-offset), ...]", 21},
        {"UPDATE t SET a = 1 WHERE", "[NOT] condition [AND or OR condition ...]", 24},
        // A number no cell holds is named where it stands.
        {"UPDATE t SET a = 1, d = 1e999", "a number within the range of a double for column d, not 1e999",
         24},
        {"UPDATE t SET d = -2.5e308 IN RANGE(2021, +1d)",
         "a number within the range of a double for column d, not -2.5e308", 17},
    };
    statement_testing::expect_reports<update_parser, parsed_update>(cases);
}

}  // namespace
