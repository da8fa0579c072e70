/*
 * Checks which record ANALYZE texts produce, how far they are read and which step a failure names.
 * Every parse that is inspected directly goes through run(), which reports a match, the bytes
 * consumed and a hard failure separately.
 */
#include "query/grammar/analyze_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "query/grammar/statement_testing.h"

namespace {

using namespace mvl::query;
using ast::parsed_analyze;

table_source table(const std::string& name) {
    return named_identifier(identifier(name), "");
}
auto run(const std::string& text) {
    return statement_testing::run_statement<analyze_parser, parsed_analyze>(text);
}

TEST(AnalyzeGrammar, ColumnsTablesAndTheDefaultTimeRange) {
    struct record_case {
        std::string text;
        parsed_analyze expected;
    };
    const time_ranges_spec whole = ast::analyze_default_time_range();
    const record_case cases[] = {
        {"ANALYZE * FROM t", {{}, {table("t")}, whole}},
        {"ANALYZE a, b FROM t1, t2", {{"a", "b"}, {table("t1"), table("t2")}, whole}},
        {"analyze * from t1,\n t2", {{}, {table("t1"), table("t2")}, whole}},
        {"ANALYZE \"a b\",a FROM t", {{"a b", "a"}, {table("t")}, whole}},
    };
    for (const auto& c : cases) {
        const auto out = run(c.text);
        // A match alone may leave text unread, so the whole length must be consumed too.
        ASSERT_TRUE(out.matched && out.consumed == c.text.size()) << c.text << ": " << out.message;
        EXPECT_EQ(out.value, c.expected) << c.text;
    }
    // The cases above compare with the same function the parser calls, so its value is pinned here
    // by numbers.
    ASSERT_EQ(whole.ranges.size(), 1u);
    EXPECT_EQ(whole.ranges[0].begin, (mvl::timespec{0, 0}));
    EXPECT_EQ(whole.ranges[0].end, (mvl::timespec{95617584000, 0}));
    EXPECT_TRUE(whole.months.empty() && whole.weekdays.empty() && whole.hours.empty());

    // The bounds are midnights in UTC, 86400 seconds apart.
    const std::string ranged = "ANALYZE * FROM t IN RANGE(2021-01-01, 2021-01-02)";
    const auto in = run(ranged);
    ASSERT_TRUE(in.matched && in.consumed == ranged.size()) << in.message;
    ASSERT_EQ(in.value.time_ranges.ranges.size(), 1u);
    EXPECT_EQ(in.value.time_ranges.ranges[0].begin, (mvl::timespec{1609459200, 0}));
    EXPECT_EQ(in.value.time_ranges.ranges[0].end, (mvl::timespec{1609545600, 0}));

    // IN fails because T follows it, so the default range is stored and reading stops at 17, where
    // INTO begins.
    const auto into = run("ANALYZE * FROM t INTO x");
    ASSERT_TRUE(into.matched) << into.message;
    EXPECT_EQ(into.consumed, 17u);
    EXPECT_EQ(into.value.time_ranges, whole);
    EXPECT_FALSE(run("ANALYZEa * FROM t").matched || run("ANALYZEa * FROM t").hard_failure);
}

TEST(AnalyzeGrammar, FailuresNameTheStep) {
    // In the first case FROM is taken as a column, so the missing FROM is reported at t, offset
    // 13. After '*' no list can follow, so the ',' at 9 is refused.
    const statement_testing::failure_case cases[] = {
        {"ANALYZE FROM t", "FROM", 13},
        {"ANALYZE * t", "FROM", 10},
        {"ANALYZE *, a FROM t", "FROM", 9},
        {"ANALYZE a, FROM t", "FROM", 16},
        {"ANALYZE", "'*' or column_name, ...", 7},
        {"ANALYZE * FROM", "table_name or FIND(...), ...", 14},
    };
    statement_testing::expect_reports<analyze_parser, parsed_analyze>(cases);
    // Only a fragment of the message is compared, so the rest of its wording may change.
    const auto in = run("ANALYZE * FROM t IN");
    EXPECT_TRUE(in.hard_failure);
    EXPECT_NE(in.message.find("RANGE("), std::string::npos) << in.message;
}

}  // namespace
