// Operator and statistic nodes through execute_expression: pairing of elements across tables,
// the placeholders bound to their partner, size failures and their log line, covariance and
// correlation, missing columns.
#include "query/evaluation/operator_nodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "query/evaluation/column_arithmetic_testing.h"
#include "query/evaluation/expression_testing.h"
#include "query/tree/small_stack_testing.h"
#include "query/tree/tree_testing.h"
#include "tests/support/log_capture.h"

namespace mvl::query {
namespace {

using testing::at;
using testing::ebin;
using testing::eid;
using testing::eint;
using testing::eun;
using int_rows = std::vector<std::pair<mvl::timespec, std::int64_t>>;

// Start of the log line shared by all failing nodes. Alone it counts every such failure in a
// capture; with the quoted node text added it singles out one.
constexpr const char* invalid_line = "Got invalid expression at ";

// x in tables t1 and t2, y in t1, t2 and t3, s (strings) in A and B, m (time points) in t1.
struct tables : testing::statement_inputs {
    // The table counts matter: x gives two elements and y three, so x + y cannot pair. Only A gets
    // an entry in table_names, so A shows as alpha while B falls back to its own key.
    tables() {
        columns.emplace(testing::column_key("t1", "x"), testing::ints({{at(1), 1}, {at(2), 2}}));
        columns.emplace(testing::column_key("t2", "x"), testing::ints({{at(1), 10}}));
        for (const char* t : {"t1", "t2", "t3"})
            columns.emplace(testing::column_key(t, "y"), testing::ints({{at(1), 100}}));
        columns.emplace(testing::column_key("A", "s"), testing::texts({{at(1), "a"}}));
        columns.emplace(testing::column_key("B", "s"), testing::texts({{at(2), "b"}, {at(3), "c"}}));
        columns.emplace(testing::column_key("t1", "m"), testing::points({{at(5), at(2, 500)}}));
        table_names.emplace("A", "alpha");
    }
};

TEST(OperatorNodes, LiteralIsBroadcastOverEveryTable) {
    tables in;
    // Both orders are run because they differ in ownership. With the literal on the left, its one
    // column serves t1 and t2 and must not be moved out after the first pair; otherwise t2 would
    // show 10 instead of 11.
    for (const bool literal_left : {false, true}) {
        const expression e = literal_left ? ebin<plus>(eint(1), eid("x")) : ebin<plus>(eid("x"), eint(1));
        const expression_outcome out = in.run(e);
        ASSERT_TRUE(out.has_value()) << std::hex << out.status();
        ASSERT_EQ(out.value().size(), 2u);
        EXPECT_EQ(out.value()[0].table, "t1");
        EXPECT_EQ(out.value()[1].table, "t2");
        // The literal's constant kind must not carry over to the result, whichever side it is on.
        for (const evaluated_column& c : out.value()) EXPECT_EQ(c.kind, evaluated_column_kind::column);
        EXPECT_EQ(testing::rows_of<std::int64_t>(*out.value()[0].column), (int_rows{{at(1), 2}, {at(2), 3}}));
        EXPECT_EQ(testing::rows_of<std::int64_t>(*out.value()[1].column), (int_rows{{at(1), 11}}));
    }
    // Two tables' qualified columns meet in one element without a table.
    const expression_outcome mixed = in.run(ebin<minus>(eid("t1", "x"), eid("t2", "x")));
    ASSERT_TRUE(mixed.has_value());
    ASSERT_EQ(mixed.value().size(), 1u);
    EXPECT_EQ(mixed.value()[0].table, "");
    // Both tables have a row at time 1, giving 1 - 10 = -9. At time 2 only the left has one, and
    // its 2 passes unchanged.
    EXPECT_EQ(testing::rows_of<std::int64_t>(*mixed.value()[0].column), (int_rows{{at(1), -9}, {at(2), 2}}));
}

TEST(OperatorNodes, MismatchedSizesFailAfterTheLogLine) {
    tables in;
    mvl::testing::log_capture log;
    // Two elements meet three, and neither side is a single one to broadcast.
    const expression_outcome out = in.run(ebin<plus>(eid("x"), eid("y")));
    EXPECT_EQ(out.status(), MVL_E_INVALID_QUERY);
    EXPECT_EQ(log.count(std::string(invalid_line) + "'(x+y)'"), 1u) << ::testing::PrintToString(log.lines());
    // Covariance of a column over two tables.
    const expression_outcome cov = in.run(ebin<covariance>(eid("x"), eid("t1", "y")));
    // Sizes 2 and 1 would be broadcast by plus, but a statistic node wants exactly one element per
    // operand. The count of 2 below includes the line from x + y, as both runs share one capture.
    EXPECT_EQ(cov.status(), MVL_E_INVALID_QUERY);
    EXPECT_EQ(log.count(invalid_line), 2u);
}

// $timestamp - m binds $timestamp to each table's m; $table || s shows each table's name;
// 1 + $timestamp stays the placeholder.
TEST(OperatorNodes, PlaceholdersBindToTheirPartner) {
    tables in;
    // A second table with m makes the single placeholder meet two partners, so a binding kept from
    // t1 would show up as wrong times in t2.
    in.columns.emplace(testing::column_key("t2", "m"), testing::points({{at(7), at(3)}}));
    const expression_outcome stamps = in.run(ebin<minus>(eid("$timestamp"), eid("m")));
    ASSERT_TRUE(stamps.has_value()) << std::hex << stamps.status();
    ASSERT_EQ(stamps.value().size(), 2u);
    EXPECT_EQ(stamps.value()[0].table, "t1");
    // The placeholder becomes the time of each row of m: 5 s minus 2.000000500 s is 2.999999500 s.
    // For t2 it is 7 - 3 = 4 s.
    EXPECT_EQ(testing::rows_of<mvl::timespec>(*stamps.value()[0].column),
              (std::vector<std::pair<mvl::timespec, mvl::timespec>>{{at(5), at(2, 999999500)}}));
    EXPECT_EQ(stamps.value()[1].table, "t2");
    EXPECT_EQ(testing::rows_of<mvl::timespec>(*stamps.value()[1].column),
              (std::vector<std::pair<mvl::timespec, mvl::timespec>>{{at(7), at(4)}}));

    const expression_outcome names = in.run(ebin<concat>(eid("$table"), eid("s")));
    ASSERT_TRUE(names.has_value()) << std::hex << names.status();
    ASSERT_EQ(names.value().size(), 2u);
    // The element keeps the key A as its table; the name alpha appears only in the text.
    EXPECT_EQ(names.value()[0].table, "A");
    EXPECT_EQ(testing::text_rows_of(*names.value()[0].column),
              (std::vector<std::pair<mvl::timespec, std::string>>{{at(1), "alphaa"}}));
    EXPECT_EQ(names.value()[1].table, "B");
    // Both rows of B get the prefix, so the bound name is applied to each row of the partner.
    EXPECT_EQ(testing::text_rows_of(*names.value()[1].column),
              (std::vector<std::pair<mvl::timespec, std::string>>{{at(2), "Bb"}, {at(3), "Bc"}}));

    for (const expression& e :
         {ebin<plus>(eint(1), eid("$timestamp")), ebin<plus>(eid("$timestamp"), eint(1))}) {
        const expression_outcome p = in.run(e);
        ASSERT_TRUE(p.has_value());
        ASSERT_EQ(p.value().size(), 1u);
        // No column is at hand to bind to, so the placeholder survives on either side, and an
        // enclosing node can still bind it.
        EXPECT_EQ(p.value()[0].kind, evaluated_column_kind::reserved_timestamp);
        EXPECT_FALSE(p.value()[0].column);
    }
}

TEST(OperatorNodes, NegationAndTypeFailures) {
    tables in;
    const expression_outcome neg = in.run(eun<negation>(eid("x")));
    ASSERT_TRUE(neg.has_value());
    ASSERT_EQ(neg.value().size(), 2u);
    EXPECT_EQ(testing::rows_of<std::int64_t>(*neg.value()[0].column), (int_rows{{at(1), -1}, {at(2), -2}}));
    // Negating a placeholder keeps its kind and gives it no column, so there is nothing to compute
    // and no type to reject.
    const expression_outcome placeholder = in.run(eun<negation>(eid("$table")));
    ASSERT_TRUE(placeholder.has_value());
    EXPECT_EQ(placeholder.value()[0].kind, evaluated_column_kind::reserved_table);
    EXPECT_FALSE(placeholder.value()[0].column);
    mvl::testing::log_capture log;
    EXPECT_EQ(in.run(ebin<times>(eid("m"), eint(2))).status(), MVL_E_INCOMPATIBLE_TYPE);
    // The name s gives two elements on each side, so the sizes pair and the failure comes from the
    // operator's type rules, not from the size check.
    EXPECT_EQ(in.run(ebin<plus>(eid("s"), eid("s"))).status(), MVL_E_INCOMPATIBLE_TYPE);
    EXPECT_EQ(in.run(eun<negation>(eid("s"))).status(), MVL_E_INCOMPATIBLE_TYPE);
    // Type failures come back as a status without this line being logged.
    EXPECT_EQ(log.count("exception caught"), 0u);
}

// An element without a column computes as an empty series; one element against none is empty.
TEST(OperatorNodes, MissingColumns) {
    tables in;
    // A qualified name without data still gives one element, only without a column, so the sizes
    // are 1 and 1 and the rows of t1 pass through unchanged.
    const expression_outcome missing = in.run(ebin<plus>(eid("t9", "x"), eid("t1", "x")));
    ASSERT_TRUE(missing.has_value());
    ASSERT_EQ(missing.value().size(), 1u);
    EXPECT_EQ(missing.value()[0].table, "t1");
    EXPECT_EQ(testing::rows_of<std::int64_t>(*missing.value()[0].column), (int_rows{{at(1), 1}, {at(2), 2}}));
    // An unqualified name found in no table gives no element at all, so this is size 1 against 0:
    // an empty value, not an error.
    const expression_outcome none = in.run(ebin<plus>(eid("t1", "x"), eid("nowhere")));
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none.value().empty());
    // The same unknown name against the two elements of x is 2 against 0, which the size check
    // refuses.
    EXPECT_EQ(in.run(ebin<plus>(eid("x"), eid("nowhere"))).status(), MVL_E_INVALID_QUERY);
    // The element without a column that plus accepted above is refused here, because a statistic
    // has to read a column on both sides. The placeholder in the next line fails for the same
    // reason.
    EXPECT_EQ(in.run(ebin<covariance>(eid("t9", "x"), eid("t1", "x"))).status(), MVL_E_INVALID_QUERY);
    EXPECT_EQ(in.run(ebin<correlation>(eid("t1", "x"), eid("$timestamp"))).status(), MVL_E_INVALID_QUERY);
}

TEST(OperatorNodes, CovarianceAndCorrelation) {
    testing::statement_inputs in;
    // Integers in a and reals in b hold the same numbers, so the two storage types must read as
    // equal doubles. Deviations from the mean 2 are -1, 0 and 1; their products add up to 2, and
    // dividing by the 3 rows gives 2/3.
    in.columns.emplace(testing::column_key("t", "a"), testing::ints({{at(1), 1}, {at(2), 2}, {at(3), 3}}));
    in.columns.emplace(testing::column_key("t", "b"),
                       testing::reals({{at(1), 1.0}, {at(2), 2.0}, {at(3), 3.0}}));
    in.columns.emplace(testing::column_key("t", "c"), testing::reals({{at(1), 1.0}, {at(2), 2.0}}));
    // These columns exist but hold no rows, which is not the same as a missing column: the node
    // accepts them and computes over zero values.
    in.columns.emplace(testing::column_key("u", "e"), testing::ints({}));
    in.columns.emplace(testing::column_key("u", "f"), testing::ints({}));
    struct row {
        const char* what;
        expression e;
        aggregation_type code;
        double expected;
        std::string_view table;
    };
    // Unequal lengths give NaN instead of an error, while two empty columns give 0. In the last
    // case 3 rows meet none, so the value is NaN, and tables t and u combine to no name.
    const row rows[] = {
        {"covariance", ebin<covariance>(eid("a"), eid("b")), aggregation_type::covariance, 2.0 / 3.0, "t"},
        {"correlation", ebin<correlation>(eid("a"), eid("b")), aggregation_type::correlation, 1.0, "t"},
        {"unequal lengths", ebin<covariance>(eid("a"), eid("c")), aggregation_type::covariance, testing::dnan,
         "t"},
        {"empty", ebin<covariance>(eid("e"), eid("f")), aggregation_type::covariance, 0.0, "u"},
        {"tables differ", ebin<covariance>(eid("a"), eid("e")), aggregation_type::covariance, testing::dnan,
         ""},
    };
    for (const row& r : rows) {
        const expression_outcome out = in.run(r.e);
        ASSERT_TRUE(out.has_value()) << r.what;
        ASSERT_EQ(out.value().size(), 1u) << r.what;
        const evaluated_column& c = out.value()[0];
        EXPECT_EQ(c.table, r.table) << r.what;
        EXPECT_EQ(c.kind, evaluated_column_kind::column);
        EXPECT_EQ(c.column->kind_word(), 3);
        EXPECT_EQ(c.column->type(), 0);
        EXPECT_EQ(c.column->aggregation(), r.code);
        const auto values = testing::rows_of<double>(*c.column);
        ASSERT_EQ(values.size(), 1u) << r.what;
        EXPECT_TRUE(values[0].first.is_null());
        // NaN differs from everything, itself included, so EXPECT_NEAR could not accept an
        // expected NaN.
        if (std::isnan(r.expected))
            EXPECT_TRUE(std::isnan(values[0].second)) << r.what;
        else
            EXPECT_NEAR(values[0].second, r.expected, 1e-12) << r.what;
        // The state row has to agree with the visible one, including where the value is NaN.
        ASSERT_EQ(c.column->state_store().size(), 1u);
        const auto* state = std::get_if<double_point>(&c.column->state_store()[0].second);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->count, 1u);
        EXPECT_TRUE(testing::same_number(state->value, values[0].second));
    }
}

TEST(OperatorNodes, ColumnToDoubles) {
    using testing::at;
    // The smallest int64 is -2^63, a power of two, so the double holds it exactly and an exact
    // comparison works.
    EXPECT_EQ(column_to_doubles(*testing::ints({{at(1), 3}, {at(2), testing::imin}})),
              (std::vector<double>{3.0, -9223372036854775808.0}));
    EXPECT_EQ(column_to_doubles(*testing::points({{at(1), at(2, 5)}})), (std::vector<double>{2e9 + 5}));
    const auto hashes = column_to_doubles(*testing::texts({{at(1), "a"}, {at(2), "a"}, {at(3), "b"}}));
    ASSERT_EQ(hashes.size(), 3u);
    // Only equality and difference are checked, so the test does not depend on particular hash
    // values.
    EXPECT_EQ(hashes[0], hashes[1]);
    EXPECT_NE(hashes[0], hashes[2]);
}

// ((x + x) + x) ... over 200,000 terms of one table runs to its sum on a worker's stack, and a
// chain whose every operand binds a placeholder too.
TEST(OperatorNodes, LongChainsOnSmallStacks) {
    // The first term is set apart so that a chain can start with something other than the repeated
    // term; left_deep then nests the list to the left.
    const auto chain = [](expression first, expression term) {
        std::vector<expression> terms(200'000, term);
        terms.front() = std::move(first);
        return testing::left_deep(
            terms, [](expression l, expression r) { return ebin<plus>(std::move(l), std::move(r)); });
    };
    const expression plain = chain(eid("x"), eid("x"));
    const expression right_deep = [] {
        expression e = eid("$timestamp");
        // Each round wraps the tree so far as the right operand, leaving the placeholder 200,000
        // levels down. Moving e keeps the build linear; copying it would duplicate the whole tree
        // in every round.
        for (int i = 0; i < 200'000; ++i) e = ebin<minus>(eid("x"), std::move(e));
        return e;
    }();
    testing::statement_inputs in;
    // With a single table each x is one element holding 1, so every step pairs 1 with 1 and may
    // hand its left column on. The sum then equals the number of terms.
    in.columns.emplace(testing::column_key("A", "x"), testing::ints({{at(1), 1}}));
    // The trees are built once, outside the small stack, so what is tried at each size is running
    // them.
    for (const std::size_t bytes : testing::worker_stack_sizes)
        testing::run_on_stack(bytes, [&] {
            const expression_outcome sum = in.run(plain);
            ASSERT_TRUE(sum.has_value()) << std::hex << sum.status();
            EXPECT_EQ(testing::rows_of<std::int64_t>(*sum.value().at(0).column),
                      (int_rows{{at(1), 200'000}}));
            // x - (x - ... (x - $timestamp)): the innermost binds to x; int64 minus a time point
            // has no rule.
            EXPECT_EQ(in.run(right_deep).status(), MVL_E_INCOMPATIBLE_TYPE);
        });
}

}  // namespace
}  // namespace mvl::query
