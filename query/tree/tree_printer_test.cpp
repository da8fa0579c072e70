/*
 * Pins the exact text printed for value expressions, conditions, aggregations, durations and
 * column types. Trees are built with the helpers of tree_testing.h, printed and compared with
 * string literals, so a change of spacing, brackets or digits fails a test. The two larger tests
 * hold their cases as rows and loop over them. The tests share no state and can run in any order.
 */
#include "query/tree/tree_printer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "query/tree/tree_testing.h"

namespace {

using namespace mvl::query;
using namespace mvl::query::testing;
using mvl::aggregation_type;

// Not every operator hands the flag down: a cast prints t.c as c even when qualified is true,
// while covariance keeps t.a under the same flag.
TEST(ExpressionPrinter, LeavesOperatorsAndAggregations) {
    struct row {
        expression e;
        bool qualified;
        std::string text;
    };
    // The int64 minimum has no positive counterpart, so a printer that negated the value and put a
    // minus in front would overflow. Cast type 9 and aggregation 38 have no name and must give a
    // fallback text. The none aggregation has an empty name, which leaves just the brackets in
    // (c).
    const std::vector<row> rows{
        {ebin<plus>(eint(1), eint(2)), true, "(1+2)"},
        {ebin<times>(ebin<plus>(eint(1), eint(2)), eint(3)), true, "((1+2)*3)"},
        {expression(1.5), true, "1.500000"},
        {eint(-5), true, "-5"},
        {eint(std::numeric_limits<std::int64_t>::min()), true, "-9223372036854775808"},
        {expression(std::string("it's")), true, "'it's'"},
        {expression(), true, "NULL"},
        {eid("t", "c"), true, "t.c"},
        {eid("t", "c"), false, "c"},
        {eid("c"), true, "c"},
        {eun<cast>(eid("t", "c"), cast{cast_type::epoch_ms}), true, "cast(c as EPOCH_MS)"},
        {eun<cast>(eid("c"), cast{static_cast<cast_type>(9)}), true, "cast(c as unknown cast)"},
        {eagg(aggregation_type::arithmetic_mean, eid("c")), true, "arithmetic_mean(c)"},
        {eagg(aggregation_type::moving_average, eid("c"), {aggregation_parameter(std::uint64_t{10})}), true,
         "moving_average(c,10)"},
        {eagg(aggregation_type::none, eid("c")), true, "(c)"},
        {eagg(static_cast<aggregation_type>(38), eid("c")), true, "unknown(c)"},
        {eun<negation>(eid("x")), true, "-(x)"},
        {eun<ip>(eid("x")), true, "ip(x)"},
        {eun<lookup>(eid("x")), true, "lookup(x)"},
        {eun<lookup>(eid("x"), lookup{mvl::kernel::column_type::int64}), true, "lookup(x, INT64)"},
        {ebin<covariance>(eid("t", "a"), eid("b")), true, "covariance(t.a, b)"},
        {ebin<concat>(eid("a"), expression(std::string("b"))), true, "(a||'b')"},
    };
    // EXPECT_EQ does not stop the loop, so one run reports every row that differs.
    for (const auto& r : rows) EXPECT_EQ(to_string(r.e, r.qualified), r.text);
}

TEST(ExpressionPrinter, SubSelectPrintsItsItemUnqualifiedAndItsRange) {
    column_request_key key;
    key.kind = static_cast<std::uint8_t>(aggregation_type::sum);
    // The item has a table so that the expected sum(x) shows it being dropped, although qualified
    // is true in the first call.
    key.column = {{}, "t", "x"};
    const expression e(mvl::variant::recursive_wrapper<sub_select>(
        std::make_shared<sub_select>(key, "t", default_sub_time_interval())));
    EXPECT_EQ(
        to_string(e, true),
        "(SELECT sum(x) FROM t IN RANGE (1970-01-01T00:00:00.000000000, 5000-01-01T00:00:00.000000000))");

    // The third duration field counts days, hence +1days below. A start given as a column keeps
    // its table, u.start, even with qualified set to false.
    sub_time_interval range{identifier("u", "start"), mvl::time::duration{0, 0, 1, 0, 0}};
    const expression e2(
        mvl::variant::recursive_wrapper<sub_select>(std::make_shared<sub_select>(key, "t", range)));
    EXPECT_EQ(to_string(e2, false),
              "(SELECT sum(x) FROM t IN RANGE (u.start, +0years, +0months, +1days, +0hours, +0minutes, "
              "+0seconds.0))");
}

TEST(AggregationText, NamesKindsAndParameters) {
    EXPECT_STREQ(aggregation_name(4), "arithmetic_mean");
    // An empty name, as for 21, is a valid answer and differs from unknown, which 38 gets.
    EXPECT_STREQ(aggregation_name(21), "");
    EXPECT_STREQ(aggregation_name(37), "rsi");
    EXPECT_STREQ(aggregation_name(38), "unknown");
    // With no parameters the brackets stay, as in count(), but the none kind gives an empty text
    // without them.
    EXPECT_EQ(aggregation_to_string(aggregation_op{aggregation_type::count, {}}), "count()");
    EXPECT_EQ(aggregation_to_string(aggregation_op{aggregation_type::none, {}}), "");
    EXPECT_EQ(aggregation_to_string(aggregation_op{
                  aggregation_type::moving_average,
                  {aggregation_parameter(std::uint64_t{3}), aggregation_parameter(std::string("w"))}}),
              "moving_average(3,w)");

    column_request_key key;
    key.column = {{}, "t", "c"};
    // A key whose kind was not set prints as the bare column, so the flag alone decides between
    // t.c and c.
    EXPECT_EQ(print_aggregated_column(key, true), "t.c");
    EXPECT_EQ(print_aggregated_column(key, false), "c");
    key.kind = 23;
    key.arguments.emplace_back(std::int64_t{10});
    EXPECT_EQ(print_aggregated_column(key, true), "moving_average(t.c,10)");
    // The formatter takes no flag and prints the column without its table.
    EXPECT_EQ(fmt::format("{}", key), "moving_average(c,10)");
}

// The fourth number is a count of seconds, split into hours, minutes and seconds: 5400 is 1*3600 +
// 30*60, which leaves +0seconds.
TEST(DurationText, SignedClockParts) {
    EXPECT_EQ(format_duration({0, 1, 0, 5400, 0}),
              "+0years, +1months, +0days, +1hours, +30minutes, +0seconds.0");
    // A negative clock part keeps its sign in every field it fills.
    EXPECT_EQ(format_duration({0, 0, 0, -5400, 0}),
              "+0years, +0months, +0days, -1hours, -30minutes, +0seconds.0");
    // -3661 is -(3600 + 60 + 1), so each clock field shows -1, while years and days keep signs of
    // their own. The last number follows the dot without padding: 7 gives .7.
    EXPECT_EQ(format_duration({-1, 0, 2, -3661, 7}),
              "-1years, +0months, +2days, -1hours, -1minutes, -1seconds.7");
    EXPECT_EQ(fmt::format("{}", mvl::time::duration{1, 0, 0, 59, 0}),
              "+1years, +0months, +0days, +0hours, +0minutes, +59seconds.0");
}

TEST(ConditionPrinter, LeavesAndNodes) {
    find tag;
    tag.request.conditions.push_back(find_request::tag{{std::string("t")}});
    find two;
    two.request.conditions.push_back(find_request::tag{{std::string("a")}});
    // A negation wraps the tag it denies and prints as NOT in front of it.
    two.request.conditions.push_back(find_request::negation{{{std::string("b")}}});
    two.request.recursive = true;
    find typed;
    typed.request.conditions.push_back(find_request::entry_type{1});
    typed.request.conditions.push_back(find_request::prefix{"p"});
    typed.request.conditions.push_back(find_request::suffix{"s"});
    // The second part of this tag is a table reference, which prints as $table right after the
    // text x_.
    typed.request.conditions.push_back(find_request::tag{{std::string("x_"), table_reference{}}});

    struct row {
        condition c;
        std::string text;
    };
    // The word operators differ in spacing: and/or stand without blanks, in has one on each side.
    // Unlike in the expression printer, a cast here keeps the table, as in cast(t.c as EPOCH_S).
    const std::vector<row> rows{
        {cbin<and_>(cbin<equal>(cid("a"), cint(1)), cbin<equal>(cid("b"), cint(2))), "((a=1)and(b=2))"},
        {cbin<or_>(condition(true), condition(false)), "(trueorfalse)"},
        {cbin<in_>(cid("x"), condition(tag)), "(x in FIND(TAG='t'))"},
        {condition(two), "FIND(TAG='a' AND NOT TAG='b',RECURSIVE=TRUE)"},
        {condition(typed), "FIND(TYPE=INTEGER AND PREFIX='p' AND SUFFIX='s' AND TAG='x_$table')"},
        {condition(regex("ab", false)), "r'ab'<ci>"},
        {condition(regex("ab", true)), "r'ab'"},
        {cid("t", "c"), "t.c"},
        {cbin<not_equal>(cint(-5), condition(0.25)), "(-5!=0.250000)"},
        {cbin<no_insensitive_match>(cid("s"), condition(regex("x", true))), "(s!~*r'x')"},
        {cun<not_>(cbin<less_equal>(cid("a"), cid("b"))), "not((a<=b))"},
        {cun<cast>(cid("t", "c"), cast{cast_type::epoch_s}), "cast(t.c as EPOCH_S)"},
        {cun<aggregation_op>(cid("c"), aggregation_op{aggregation_type::sum, {}}), "sum(c)"},
        {cbin<concat>(ctext("a"), condition()), "('a'||NULL)"},
        {condition(mvl::timespec{1, 500'000'000}), "1970-01-01T00:00:01Z.500000000"},
        // Nine digits always: .5 would read as half a second.
        {condition(mvl::timespec{1, 5}), "1970-01-01T00:00:01Z.000000005"},
    };
    for (const auto& r : rows) EXPECT_EQ(print_conditional_expression(r.c), r.text);
}

TEST(ColumnTexts, TypesAndCasts) {
    EXPECT_EQ(format_column_type(-1), "UNINITIALIZED");
    EXPECT_EQ(format_column_type(5), "SYMBOL");
    EXPECT_EQ(format_column_type(42), "42");
    EXPECT_EQ(format_column_type(7), "7");
    // A type without a name prints as its number read as an unsigned byte, so -2 becomes 256 - 2 =
    // 254; -1 has a name and does not get that far.
    EXPECT_EQ(format_column_type(-2), "254");
    EXPECT_EQ(format_cast_type(cast_type::epoch_ns), "EPOCH_NS");
    EXPECT_EQ(format_cast_type(cast_type::none), "unknown cast");
    EXPECT_EQ(fmt::format("{}", identifier("t", "c")), "t.c");
    EXPECT_EQ(fmt::format("{}", identifier("c")), "c");
}

}  // namespace
