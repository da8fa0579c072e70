/*
 * Checks the TRIM grammar through the shared statement_testing helpers: what accepted statements
 * store, which texts are declined softly, and where and with what expected text the others fail.
 */
#include "query/grammar/trim_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "query/grammar/statement_testing.h"

namespace {

using namespace mvl::query;
using ast::parsed_trim;

table_source table(const std::string& name) {
    return named_identifier(identifier(name), "");
}
parsed_trim parse(const std::string& text) {
    return statement_testing::parse_statement<trim_parser, parsed_trim>(text);
}

TEST(TrimGrammar, TablesAndTheirRanges) {
    const auto whole = parse("TRIM TABLE t");
    EXPECT_EQ(whole.tables, from_list{table("t")});
    ASSERT_EQ(whole.time_ranges.ranges.size(), 1u);
    EXPECT_EQ(whole.time_ranges.ranges[0].begin, (mvl::timespec{0, 0}));
    EXPECT_EQ(whole.time_ranges.ranges[0].end, (mvl::timespec{95617584000, 0}));
    EXPECT_TRUE(whole.time_ranges.months.empty() && whole.time_ranges.weekdays.empty() &&
                whole.time_ranges.hours.empty());
    // Compares the whole spec, so the DATEPART field, not looked at above, is covered as well.
    EXPECT_EQ(whole.time_ranges, default_time_ranges());

    const auto ranged = parse("trim table a, b in range(2021-01-01, 2021-02-01)");
    EXPECT_EQ(ranged.tables, (from_list{table("a"), table("b")}));
    ASSERT_EQ(ranged.time_ranges.ranges.size(), 1u);
    // Seconds since the epoch; the two points lie 31 days, or 2,678,400 seconds, apart.
    EXPECT_EQ(ranged.time_ranges.ranges[0].begin, (mvl::timespec{1609459200, 0}));
    EXPECT_EQ(ranged.time_ranges.ranges[0].end, (mvl::timespec{1612137600, 0}));

    // TRIMS shows that a keyword must end at a word boundary, not merely match as a prefix.
    const std::string other[] = {"TRIMS TABLE t", "DROP TABLE t"};
    statement_testing::expect_no_match<trim_parser, parsed_trim>(other);
}

TEST(TrimGrammar, EverythingAfterTrimIsExpected) {
    // The number is the byte offset of the failure: 10 and 15 are the ends of their texts, 16 is
    // the 2 of 2021, past the blank.
    const statement_testing::failure_case cases[] = {
        {"TRIM t", "TABLE", 5},
        {"TRIM TABLE", "table_name or FIND(...), ...", 10},
        {"TRIM TABLE t IN", "[RANGE(begin, end or +/-offset), ...]", 15},
        {"TRIM TABLE t IN 2021", "[RANGE(begin, end or +/-offset), ...]", 16},
    };
    statement_testing::expect_reports<trim_parser, parsed_trim>(cases);
}

}  // namespace
