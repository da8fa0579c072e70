/*
 * Runs the GROUP BY planner and the time range functions on parsed statement texts and compares
 * statuses, messages and stored results. The grouping fixture parses a text, registers two tables
 * and the selection in a query_context, then runs the table check and the planner in its
 * constructor, so a test reads the outcome from status and context. The range tests hand the same
 * parsed select and context on to the duration check and compute_time_ranges, or call
 * expand_time_ranges and check_table_ranges on their own. Messages are compared as whole vectors,
 * so an extra message fails a test just as a missing one does.
 */
#include "query/planning/group_by_planning.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/planning/planning_testing.h"
#include "query/runner/query_context.h"
#include "runtime/time/calendar_testing.h"

namespace mvl::query {
namespace {

using testing::add_table;
using testing::parse_select;
using time::testing::at;

// GROUP BY planned over t1(a, b, c) and t2(a, d) with the selection written in the text.
struct grouping {
    query_context context{nullptr};
    ast::parsed_select select;
    mvl_error_t status = MVL_SUCCESS;

    // The tables go in first, since check_group_by_tables refuses a context that has none. In t2
    // the indexes run against the listing order, a being 1 and d being 0, which lets a test tell
    // index order from text order.
    explicit grouping(const std::string& text) : select(parse_select(text)) {
        add_table(context, "t1", {{"a", 0}, {"b", 1}, {"c", 2}});
        add_table(context, "t2", {{"a", 1}, {"d", 0}});
        for (const client_function& item : select.select_list) context.pending_expressions.emplace_back(item);
        status = check_group_by_tables(context);
        // A failed table check ends the planning, so status stays that of the first refusal.
        if (!is_error(status)) status = plan_group_by(select, context);
    }
    // Gives the names in the order in which they are stored for the table. A table with no entry
    // and one with an empty list both give an empty vector, so the result cannot tell the two
    // apart.
    std::vector<std::string> columns_of(const std::string& table) const {
        std::vector<std::string> out;
        const auto at = context.group_by_columns.find(identifier(table, ""));
        if (at == context.group_by_columns.end()) return out;
        for (const indexed_column& c : at->second) out.push_back(c.name);
        return out;
    }
};

// The accepted rows sit beside close refusals: moving_average passes where moving_sum does not,
// and $table passes once the ASOF join is gone.
TEST(GroupByPlanning, RefusalsNameTheItem) {
    // A null message means that the context must hold no message at all.
    struct row {
        const char* text;
        mvl_error_t status;
        const char* message;
    };
    const row rows[] = {
        {"SELECT a FROM t1 IN RANGE(2020-01-01, +1d) GROUP BY 1h, 1h", MVL_E_INVALID_QUERY,
         "GROUP BY clause may have at most one duration."},
        {"SELECT a FROM t1 IN RANGE(2020-01-01, +1d) GROUP BY 1d 1h", MVL_E_INVALID_QUERY,
         "GROUP BY duration may specify grouping by either date (years, months, days) or time (seconds, "
         "nanoseconds), but not both."},
        {"SELECT a FROM t1 GROUP BY $table, $table", MVL_E_INVALID_QUERY, "Cannot GROUP BY $table twice."},
        {"SELECT a FROM t1 GROUP BY t.$table", MVL_E_INVALID_QUERY,
         "The special column $table cannot be qualified (see 't.$table')."},
        {"SELECT a FROM t1 GROUP BY z", MVL_E_COLUMN_NOT_FOUND,
         "GROUP BY column 'z' is not present in any selected table."},
        {"SELECT a FROM t1 GROUP BY u.a", MVL_E_INVALID_QUERY,
         "GROUP BY on table 'u' which is not in FROM clause."},
        {"SELECT count(b) FROM t1 GROUP BY b", MVL_E_INVALID_QUERY,
         "GROUP BY column 'b' is not present in SELECT clause."},
        {"SELECT a, moving_sum(b, 3) FROM t1 GROUP BY a", MVL_E_NOT_IMPLEMENTED,
         "Transformations such as 'moving_sum(b,3)' are not supported together with GROUP BY clause."},
        {"SELECT a, moving_average(b, 3) FROM t1 GROUP BY a", MVL_SUCCESS, nullptr},
        {"SELECT a FROM t1 LEFT ASOF JOIN t2 GROUP BY $table", MVL_E_INVALID_QUERY,
         "GROUP BY $table cannot be used with ASOF JOIN."},
        {"SELECT a FROM t1 GROUP BY $table", MVL_SUCCESS, nullptr},
    };
    for (const row& r : rows) {
        // Each row gets its own grouping, because the comparison below takes in every message of
        // the context and one left from an earlier row would break it.
        grouping g(r.text);
        EXPECT_EQ(g.status, r.status) << r.text;
        EXPECT_EQ(g.context.messages,
                  r.message == nullptr ? std::vector<std::string>{} : std::vector<std::string>{r.message})
            << r.text;
    }
}

// Without a qualifier, a is registered for both tables and b for t1 alone, since t2 has no b.
TEST(GroupByPlanning, ColumnsLandInTheTablesThatHaveThem) {
    grouping unqualified("SELECT a, b FROM t1, t2 GROUP BY a, b");
    ASSERT_EQ(unqualified.status, MVL_SUCCESS);
    EXPECT_EQ(unqualified.columns_of("t1"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(unqualified.columns_of("t2"), std::vector<std::string>{"a"});
    // A qualified column its table lacks is accepted when another table has it.
    grouping elsewhere("SELECT b FROM t1, t2 GROUP BY t2.b");
    EXPECT_EQ(elsewhere.status, MVL_SUCCESS);
    // Accepted does not mean registered: the list of t2 stays empty, as t2 has no b to group by.
    EXPECT_TRUE(elsewhere.columns_of("t2").empty());
    // Ordered by index: d (0) before a (1).
    grouping by_index("SELECT a, d FROM t2 GROUP BY a, d");
    EXPECT_EQ(by_index.columns_of("t2"), (std::vector<std::string>{"d", "a"}));
}

TEST(GroupByPlanning, SingleQualifierOnlyWhenAllColumnsShareOne) {
    struct row {
        const char* text;
        bool single;
    };
    // Bare columns share the empty qualifier, so `a, b` counts as one. $table takes no part in the
    // comparison, while `t1.a` beside a bare `b` makes two.
    const row rows[] = {
        {"SELECT a, b FROM t1, t2 GROUP BY a, b", true},
        {"SELECT a, d FROM t1, t2 GROUP BY t1.a, t2.d", false},
        {"SELECT a, b FROM t1, t2 GROUP BY t1.a, t1.b, $table", true},
        {"SELECT a, b FROM t1, t2 GROUP BY t1.a, b", false},
    };
    for (const row& r : rows) {
        grouping g(r.text);
        ASSERT_EQ(g.status, MVL_SUCCESS) << r.text;
        EXPECT_EQ(g.context.single_qualifier, r.single) << r.text;
    }
    // The flag starts out true, before any planning has run.
    EXPECT_TRUE(query_context(nullptr).single_qualifier);
}

// The fixture adds tables to its context, so this test builds a bare one. The status is an invalid
// argument here, not an invalid query.
TEST(GroupByPlanning, WithoutTablesNothingIsPlanned) {
    query_context context(nullptr);
    EXPECT_EQ(check_group_by_tables(context), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(context.messages, std::vector<std::string>{"GROUP BY clause without tables is not allowed."});
}

// Three days cut by 1d give three buckets, each ending where the next begins. 1h has only a time
// part, so the range stays whole, just as it does without GROUP BY.
TEST(TimeRanges, GroupByDateCutsTheRangesAndClockDoesNot) {
    struct row {
        const char* text;
        std::vector<time::interval> ranges;
    };
    const row rows[] = {
        {"SELECT a FROM t1 IN RANGE(2020-01-01, 2020-01-04) GROUP BY 1d",
         {{at(2020, 1, 1), at(2020, 1, 2)},
          {at(2020, 1, 2), at(2020, 1, 3)},
          {at(2020, 1, 3), at(2020, 1, 4)}}},
        {"SELECT a FROM t1 IN RANGE(2020-01-01, 2020-01-04) GROUP BY 1h", {{at(2020, 1, 1), at(2020, 1, 4)}}},
        {"SELECT a FROM t1 IN RANGE(2020-01-01, 2020-01-04)", {{at(2020, 1, 1), at(2020, 1, 4)}}},
    };
    for (const row& r : rows) {
        grouping g(r.text);
        ASSERT_EQ(check_group_by_duration(g.select.time_ranges, g.select.group_by, g.context), MVL_SUCCESS);
        // compute_time_ranges is given no keys. It takes the step from the context, where
        // plan_group_by left it during the fixture's constructor, so planning has to come first.
        ASSERT_EQ(compute_time_ranges(g.select.time_ranges, g.context), MVL_SUCCESS);
        EXPECT_EQ(g.context.time_ranges, r.ranges) << r.text;
    }
}

// A time of day that ends before it starts is the night of each day, as it was written.
TEST(TimeRanges, TheNightCrossesMidnight) {
    const ast::parsed_select s =
        parse_select("SELECT a FROM t1 IN RANGE(2021-01-01, +2d) WITH TIME IN RANGE(22:00, 06:00)");
    // Two days give four pieces: 00:00 to 06:00 and 22:00 to 24:00 of each day. The night between
    // them stays split at midnight, as intervals that only touch are not merged, and the outer
    // pieces stop at the ends of the range.
    const std::vector<time::interval> expected{{at(2021, 1, 1), at(2021, 1, 1, 6)},
                                               {at(2021, 1, 1, 22), at(2021, 1, 2)},
                                               {at(2021, 1, 2), at(2021, 1, 2, 6)},
                                               {at(2021, 1, 2, 22), at(2021, 1, 3)}};
    EXPECT_EQ(expand_time_ranges(s.time_ranges), expected);
}

// Planning itself leaves no message for this statement. The refusal comes from the separate
// duration check, so a caller has to run that one too.
TEST(TimeRanges, ADurationNeedsARange) {
    grouping g("SELECT a FROM t1 GROUP BY 1d");
    EXPECT_EQ(check_group_by_duration(g.select.time_ranges, g.select.group_by, g.context),
              MVL_E_INVALID_QUERY);
    EXPECT_EQ(g.context.messages,
              std::vector<std::string>{"GROUP BY clause with duration requires IN RANGE."});
    // The default range written out counts as no range.
    time_ranges_spec written = default_time_ranges();
    EXPECT_TRUE(is_default_time_ranges_spec(written));
    // One range beside the default content is enough for the spec to count as written by the user.
    written.ranges.push_back({at(2020, 1, 1), at(2020, 1, 2)});
    EXPECT_FALSE(is_default_time_ranges_spec(written));
}

TEST(TimeRanges, EmptyDroppedSortedAndExactDuplicatesOnce) {
    time_ranges_spec spec;
    // Five ranges come down to three: 2 to 2 January is empty, and 3 to 4 January is listed twice.
    // Of the two that begin on 1 January the one ending first leads, and they stay apart although
    // they overlap.
    spec.ranges = {{at(2020, 1, 3), at(2020, 1, 4)},
                   {at(2020, 1, 1), at(2020, 1, 3)},
                   {at(2020, 1, 2), at(2020, 1, 2)},
                   {at(2020, 1, 1), at(2020, 1, 2)},
                   {at(2020, 1, 3), at(2020, 1, 4)}};
    const std::vector<time::interval> expected{
        {at(2020, 1, 1), at(2020, 1, 2)}, {at(2020, 1, 1), at(2020, 1, 3)}, {at(2020, 1, 3), at(2020, 1, 4)}};
    EXPECT_EQ(expand_time_ranges(spec), expected);
}

// Every table's request carries every range: the product of the two is bounded, whatever makes
// the ranges (written, generated or cut by a calendar GROUP BY step), and one table is not.
TEST(TimeRanges, TablesTimesRangesAreBounded) {
    // Builds the expected text from the same two counts, with the product taken in 64 bits and
    // printed without separators.
    const auto refused = [](std::uint64_t ranges, std::uint64_t tables) {
        return fmt::format(
            "The {} time ranges over {} tables come to {} table ranges, more than the 1000000 a "
            "statement may carry; use fewer time ranges or name fewer tables.",
            ranges, tables, ranges * tables);
    };
    const std::uint64_t bound = max_statement_table_ranges;
    struct row {
        std::size_t tables;
        std::size_t ranges;
        bool refused;
    };
    // The rows stand on both sides of the bound. 2 x 500,000 is exactly 1,000,000 and passes, 2 x
    // 500,001 is 1,000,002 and does not; 3 x 333,333 is 999,999 and passes, 3 x 333,334 is
    // 1,000,002 and does not. With no tables the product is zero.
    const row rows[] = {
        {2, bound / 2, false},    {2, bound / 2 + 1, true}, {3, bound / 3, false},
        {3, bound / 3 + 1, true}, {1000, 1000, false},      {1000, 1001, true},
        {30, bound, true},        {1, bound, false},        {0, bound, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(fmt::format("{} tables, {} ranges", r.tables, r.ranges));
        query_context context(nullptr);
        for (std::size_t t = 0; t < r.tables; ++t) add_table(context, fmt::format("t{}", t), {{"a", 0}});
        // The check takes a count and not the ranges, so a million of them can be tried without
        // building one.
        const mvl_error_t status = check_table_ranges(context, r.ranges);
        if (!r.refused) {
            EXPECT_EQ(status, MVL_SUCCESS);
            EXPECT_TRUE(context.messages.empty());
            continue;
        }
        EXPECT_EQ(status, MVL_E_INVALID_QUERY);
        EXPECT_EQ(context.messages, std::vector<std::string>{refused(r.ranges, r.tables)});
    }
    // Over three tables: 3 written ranges pass, an hour of each of 400,000 days does not.
    struct statement {
        const char* text;
        mvl_error_t status;
        std::size_t ranges;
    };
    const statement statements[] = {
        {"SELECT a FROM t1 IN [RANGE(2020-01-01, +1d), RANGE(2020-02-01, +1d), RANGE(2020-03-01, +1d)]",
         MVL_SUCCESS, 3},
        {"SELECT a FROM t1 IN RANGE(1970-01-01, +400000d) WITH TIME IN [RANGE(01:00, 02:00)]",
         MVL_E_INVALID_QUERY, 400'000},
    };
    for (const statement& st : statements) {
        SCOPED_TRACE(st.text);
        grouping g(st.text);
        // The third table joins after planning and still counts, since the tables are counted when
        // the ranges are computed. The products are 3 x 3 = 9 and 400,000 x 3 = 1,200,000.
        add_table(g.context, "t3", {{"a", 0}});
        ASSERT_EQ(g.context.tables.size(), 3u);
        ASSERT_EQ(compute_time_ranges(g.select.time_ranges, g.context), st.status);
        // The ranges are in the context even when the statement is refused, so their number is
        // checked for both outcomes.
        EXPECT_EQ(g.context.time_ranges.size(), st.ranges);
        if (st.status != MVL_SUCCESS) {
            EXPECT_EQ(g.context.messages, std::vector<std::string>{refused(st.ranges, 3)});
        }
    }
}

}  // namespace
}  // namespace mvl::query
