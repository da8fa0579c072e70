/*
 * Checks folding by building small conditions, rewriting them and comparing the result with an
 * expected tree, or its alternative and truth where a tree comparison would not do. Most cases are
 * rows handed to expect_folds, which prints both trees when they differ. The cases fix the
 * treatment of NULL, NaN, zero divisors and integer overflow, and which nodes must survive
 * unfolded. The last two tests call almost_equal and truth_value directly, without folding.
 */
#include "query/tree/constant_folding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "query/tree/tree_printer.h"
#include "query/tree/tree_substitution.h"
#include "query/tree/tree_testing.h"

namespace {

using namespace mvl::query;
using namespace mvl::query::testing;
using mvl::timespec;

// As an integer this value is also the null marker, so it appears below both as the result of 7 /
// 0 and as an operand.
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();

condition null() {
    return condition();
}
condition dbl(double d) {
    return condition(d);
}

// The two trees of a row are built apart. If they shared nodes, folding the input would also
// change what it is compared with.
struct fold_row {
    condition input;
    condition expected;
};

// Every row folds to exactly the expected tree (same alternative and contents).
void expect_folds(const std::vector<fold_row>& rows) {
    for (const auto& r : rows) {
        // The text is taken before the rewrite, which folds operands inside the nodes that r.input
        // shares with its copy.
        const std::string text = print_conditional_expression(r.input);
        const condition got = rewrite_expression(r.input);
        EXPECT_TRUE(structurally_equal(got, r.expected))
            << text << " folded to " << print_conditional_expression(got) << ", expected "
            << print_conditional_expression(r.expected);
    }
}

TEST(ConstantFolding, LiteralConditionsFoldToTheirTruth) {
    // 0.1 + 0.2 equals 0.3 only because doubles are compared within an epsilon. 0.0 / 0 gives NaN,
    // which equals NULL. The byte 0xff sorts above 'a', so text bytes compare as unsigned. One
    // second plus the integer 1 is two seconds, just above 1.999999999.
    const std::vector<condition> truths{
        cbin<equal>(cbin<times>(cbin<plus>(cint(1), cint(2)), cint(3)), cint(9)),
        cbin<equal>(cbin<plus>(dbl(0.1), dbl(0.2)), dbl(0.3)),
        cbin<equal>(null(), null()),
        cbin<less_equal>(null(), null()),
        cbin<equal>(cint(1), dbl(1.0)),
        cbin<equal>(cbin<divide>(dbl(0.0), cint(0)), null()),
        cbin<less>(ctext("ab"), ctext("b")),
        cbin<less>(ctext("a"), ctext("ab")),
        cbin<greater>(ctext("\xff"), ctext("a")),
        // A match is of the whole value, never of a part of it.
        cbin<match>(ctext("abc"), condition(regex(".b.", true))),
        cbin<no_match>(ctext("abc"), condition(regex("b", true))),
        cbin<insensitive_match>(ctext("ABC"), condition(regex("a.c", false))),
        cbin<equal>(dbl(1.5), condition(timespec{1, 0})),
        cbin<greater>(cbin<plus>(condition(timespec{1, 0}), cint(1)), condition(timespec{1, 999'999'999})),
        cun<not_>(ctext("")),
    };
    for (const auto& c : truths) {
        const std::string text = print_conditional_expression(c);
        const condition got = rewrite_expression(c);
        // The alternative is checked apart from the truth, since an integer 1 would be true as
        // well.
        EXPECT_EQ(got.index(), condition_index::boolean) << text;
        EXPECT_EQ(truth_value(got), truth_true) << text << " -> " << print_conditional_expression(got);
    }
    // NULL < NULL is false although NULL <= NULL is true above. An empty pattern does not match
    // "abc", and NULL is neither matched by a pattern nor unequal to one. NaN compared with 1.0 is
    // false for both = and <.
    const std::vector<condition> falsehoods{
        cbin<less>(null(), null()),
        cbin<match>(ctext("abc"), condition(regex("b", true))),
        cbin<match>(ctext("abc"), condition(regex("", true))),
        cbin<match>(null(), condition(regex("b", true))),
        cbin<not_equal>(null(), condition(regex("b", true))),
        cun<not_>(cbin<equal>(cint(1), cint(1))),
        cbin<equal>(dbl(std::nan("")), dbl(1.0)),
        cbin<less>(dbl(std::nan("")), dbl(1.0)),
    };
    for (const auto& c : falsehoods) {
        const condition got = rewrite_expression(c);
        // The message is printed after the fold, so it may show operands already folded: NOT (1 =
        // 1) appears with its inner comparison replaced by its value.
        EXPECT_EQ(got.index(), condition_index::boolean) << print_conditional_expression(c);
        EXPECT_EQ(truth_value(got), truth_false) << print_conditional_expression(c);
    }
}

TEST(ConstantFolding, ArithmeticValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NULL leaves the other operand of + and - unchanged, even in NULL - 5, but makes *, / and &
    // NULL. Integers wrap: the maximum plus 1 is the minimum, and the maximum times 2 is -2.
    // Division truncates toward zero, so -7 / 2 is -3 with remainder -1, and the minimum divided
    // by -1 stays the minimum. Time points carry nanoseconds (1.6 s + 0.5 s is 2.1 s) and stop at
    // zero when 6 s is taken from 5 s.
    expect_folds({
        {cbin<plus>(null(), cint(5)), cint(5)},
        {cbin<plus>(cint(5), null()), cint(5)},
        {cbin<minus>(cint(5), null()), cint(5)},
        {cbin<minus>(null(), cint(5)), cint(5)},
        {cbin<times>(null(), cint(5)), null()},
        {cbin<divide>(cint(5), null()), null()},
        {cbin<bitwise_and>(null(), cid("x")), null()},
        {cbin<plus>(null(), cid("x")), cid("x")},
        {cbin<divide>(cint(7), cint(0)), cint(int64_min)},
        {cbin<modulus>(cint(7), cint(0)), cint(int64_min)},
        {cbin<divide>(cint(-7), cint(2)), cint(-3)},
        {cbin<modulus>(cint(-7), cint(2)), cint(-1)},
        {cbin<divide>(cint(int64_min), cint(-1)), cint(int64_min)},
        {cbin<modulus>(cint(int64_min), cint(-1)), cint(0)},
        {cbin<plus>(cint(int64_max), cint(1)), cint(int64_min)},
        {cbin<times>(cint(int64_max), cint(2)), cint(-2)},
        {cbin<bitwise_and>(cint(6), cint(3)), cint(2)},
        {cbin<modulus>(dbl(7.5), cint(2)), dbl(1.5)},
        {cbin<plus>(condition(true), cint(0)), condition(true)},
        {cbin<minus>(condition(false), cint(5)), condition(false)},
        {cbin<times>(condition(true), ctext("")), condition(false)},
        {cbin<plus>(ctext("ab"), ctext("c")), ctext("abc")},
        {cbin<minus>(ctext("ab"), ctext("c")), cbin<minus>(ctext("ab"), ctext("c"))},
        {cbin<plus>(condition(timespec{1, 600'000'000}), condition(timespec{0, 500'000'000})),
         condition(timespec{2, 100'000'000})},
        {cbin<minus>(condition(timespec{5, 0}), condition(timespec{6, 0})), condition(timespec{0, 0})},
        {cun<negation>(cbin<times>(cint(2), cint(3))), cint(-6)},
        {cun<negation>(cint(int64_min)), cint(int64_min)},
        {cun<negation>(condition(timespec{3, 0})), condition(timespec{0, 0})},
        {cun<not_>(cint(0)), cint(1)},
        {cun<not_>(cint(5)), cint(0)},
        // NULL is false where a row is tested, as the evaluator has it: its NOT is true.
        {cun<not_>(null()), condition(true)},
    });
    // NaN compares unequal to itself structurally: check the results by hand.
    for (const condition& c : {cbin<divide>(dbl(7.0), cint(0)), cbin<divide>(cint(7), dbl(0.0)),
                               cbin<divide>(cint(7), dbl(-0.0)), cbin<modulus>(dbl(1), dbl(0))}) {
        // With a double on either side, a zero divisor gives NaN, not the infinity of plain
        // floating-point division, and the sign of the zero makes no difference.
        const condition got = rewrite_expression(c);
        // This has to stop the test on a mismatch, because std::get on another alternative would
        // throw.
        ASSERT_EQ(got.index(), condition_index::double_) << print_conditional_expression(c);
        EXPECT_TRUE(std::isnan(std::get<double>(got)));
        EXPECT_EQ(truth_value(got), truth_unknown);
    }
    // A negated NaN is still NaN, so the sign bit is what shows that the negation took place.
    const condition flipped = rewrite_expression(cun<negation>(dbl(nan)));
    EXPECT_TRUE(std::signbit(std::get<double>(flipped)));
}

// The result is a text even for two integers: 5 and 6 give "56". A double or a NULL on either side
// leaves the node in place.
TEST(ConstantFolding, ConcatenationFoldsIntegersAndTextsOnly) {
    expect_folds({
        {cbin<concat>(ctext("abc"), cint(5)), ctext("abc5")},
        {cbin<concat>(cint(5), cint(6)), ctext("56")},
        {cbin<concat>(cint(-5), ctext("x")), ctext("-5x")},
        {cbin<concat>(dbl(1.5), ctext("x")), cbin<concat>(dbl(1.5), ctext("x"))},
        {cbin<concat>(ctext("x"), null()), cbin<concat>(ctext("x"), null())},
    });
}

TEST(ConstantFolding, LogicalOperatorsThroughTruth) {
    const condition x = cid("x");
    // A known operand decides or drops out: x AND TRUE is x, and 0 OR NULL is NULL itself. In the
    // row with 2 < 1, the right side folds to FALSE first and then takes the whole AND with it,
    // column included. Texts have unknown truth, so NULL OR "abc" and "a" AND "" are settled by
    // logical_rule, while NULL AND x stays a node.
    expect_folds({
        {cbin<and_>(x, condition(true)), x},
        {cbin<and_>(condition(true), x), x},
        {cbin<and_>(x, condition(false)), condition(false)},
        {cbin<or_>(x, condition(true)), condition(true)},
        {cbin<or_>(x, condition(false)), x},
        {cbin<or_>(condition(false), x), x},
        {cbin<and_>(cbin<greater>(x, cint(1)), cbin<less>(cint(2), cint(1))), condition(false)},
        {cbin<and_>(null(), cint(1)), null()},
        {cbin<and_>(cint(1), null()), null()},
        {cbin<or_>(cint(0), null()), null()},
        // Two unknowns with a NULL on the left: false, as the rows of a HAVING filter expect.
        {cbin<and_>(null(), null()), condition(false)},
        {cbin<or_>(null(), null()), condition(false)},
        {cbin<or_>(null(), ctext("abc")), condition(true)},
        {cbin<and_>(ctext("a"), ctext("")), condition(false)},
        {cbin<and_>(null(), x), cbin<and_>(null(), x)},
    });
}

TEST(ConstantFolding, LeftNullAgainstAColumnStaysPerRow) {
    // NULL = x and x = NULL mean the same: neither is known before a row is read.
    for (const condition& c :
         {cbin<equal>(null(), cid("x")), cbin<not_equal>(null(), cid("x")), cbin<equal>(cid("x"), null()),
          cbin<less>(null(), cbin<plus>(cid("x"), cint(1)))}) {
        // NULL = x reaches the comparison rules because its left side is a literal, whereas x =
        // NULL is held back before them by its column. Both must come back unchanged.
        const condition got = rewrite_expression(c);
        EXPECT_TRUE(structurally_equal(got, c)) << print_conditional_expression(c);
        EXPECT_EQ(truth_value(got), truth_unknown);
    }
    // Against literals the null test still decides.
    expect_folds({
        {cbin<not_equal>(null(), cint(3)), condition(true)},
        {cbin<equal>(null(), ctext("")), condition(true)},
        {cbin<equal>(null(), condition(true)), condition(false)},
        {cbin<not_equal>(null(), condition(false)), condition(true)},
    });
}

TEST(ConstantFolding, CastsOfTimePoints) {
    const condition t = condition(timespec{1, 500'000'000});
    // A cast to whole seconds drops the fraction, so 1.5 s becomes 1. Type 7 on an integer is left
    // as a node without an error; the same type on a time point throws, as checked next.
    expect_folds({
        {cun<cast>(t, cast{cast_type::epoch_ms}), cint(1500)},
        {cun<cast>(t, cast{cast_type::epoch_s}), cint(1)},
        {cun<cast>(t, cast{cast_type::epoch_us}), cint(1'500'000)},
        {cun<cast>(t, cast{cast_type::epoch_ns}), cint(1'500'000'000)},
        {cun<cast>(cint(5), cast{static_cast<cast_type>(7)}),
         cun<cast>(cint(5), cast{static_cast<cast_type>(7)})},
    });
    try {
        rewrite_expression(cun<cast>(t, cast{static_cast<cast_type>(7)}));
        // Reached only when the rewrite returns, which would mean the cast was accepted.
        ADD_FAILURE() << "no throw";
    } catch (mvl_error_t status) {
        // Thrown as the status type itself, which every catch of a status takes.
        EXPECT_EQ(static_cast<std::uint32_t>(status), 0xB1000022u);
    }
}

TEST(ConstantFolding, NotOfATimePointIsTrueAtZeroAndAtNull) {
    // NOT of a time point gives a bool, while NOT of an integer gives 1 or 0. Seconds at the
    // minimum with zero nanoseconds are not the null time point, so that NOT is false. The integer
    // minimum is the null marker, and its NOT is 1.
    expect_folds({
        {cun<not_>(condition(timespec{0, 0})), condition(true)},
        {cun<not_>(condition(timespec{0, 1})), condition(false)},
        {cun<not_>(condition(timespec::null())), condition(true)},
        {cun<not_>(condition(timespec{int64_min, 0})), condition(false)},
        {cun<not_>(cint(int64_min)), cint(1)},
        {cun<not_>(cint(0)), cint(1)},
        {cun<not_>(cint(-1)), cint(0)},
    });
}

// An aggregate has no value before rows are read, so only its operand folds: sum(1 + 2) becomes
// sum(3).
TEST(ConstantFolding, AggregationKeepsItsNodeWithFoldedOperand) {
    const condition sum =
        cun<aggregation_op>(cbin<plus>(cint(1), cint(2)), aggregation_op{mvl::aggregation_type::sum, {}});
    const condition got = rewrite_expression(sum);
    ASSERT_EQ(got.index(), condition_index::aggregation_op);
    EXPECT_EQ(std::get<std::int64_t>(std::get<unary_condition_node<aggregation_op>>(got)->operand), 3);
}

TEST(ConstantFolding, MembershipLooksInTheAttachedSets) {
    // Copies of f share these two sets, so each row that uses f looks in the same ones. `bare` has
    // neither set attached, and membership in it is false rather than an error.
    find f;
    f.values = std::make_shared<std::set<std::int64_t>>(std::set<std::int64_t>{3});
    f.entry_names = std::make_shared<std::set<std::string>>(std::set<std::string>{"e"});
    find bare;
    // The left operand's type picks the set: numbers look in `values`, texts in `entry_names`. The
    // double 3.9 is cut to 3 before the lookup and is therefore found.
    expect_folds({
        {cbin<in_>(cint(3), condition(f)), condition(true)},
        {cbin<in_>(dbl(3.9), condition(f)), condition(true)},
        {cbin<in_>(cint(4), condition(f)), condition(false)},
        {cbin<in_>(ctext("e"), condition(f)), condition(true)},
        {cbin<in_>(ctext("e"), condition(bare)), condition(false)},
    });
}

TEST(AlmostEqual, RelativeEpsilon) {
    const double inf = std::numeric_limits<double>::infinity();
    // The sum is one step above 0.3, a relative difference of about 1.9e-16, below the epsilon of
    // about 2.2e-16. In the next case, 1.0 + 4e-16 rounds to two steps above 1.0, about 4.4e-16,
    // which is too far.
    EXPECT_TRUE(almost_equal(0.1 + 0.2, 0.3));
    EXPECT_FALSE(almost_equal(1.0, 1.0 + 4e-16));
    EXPECT_TRUE(almost_equal(std::nan(""), std::nan("")));
    EXPECT_FALSE(almost_equal(std::nan(""), 1));
    EXPECT_TRUE(almost_equal(inf, inf));
    EXPECT_FALSE(almost_equal(-inf, inf));
    EXPECT_FALSE(almost_equal(inf, 1e308));
    // Opposite signs are unequal however small the values are; only a zero is exempt, as the next
    // case shows.
    EXPECT_FALSE(almost_equal(-1e-300, 1e-300));
    EXPECT_TRUE(almost_equal(0.0, -0.0));
    EXPECT_TRUE(almost_equal(0.0, 1e-310));  // both below the smallest normal
}

TEST(TruthValue, ThreeValued) {
    // Null markers inside an integer or a time point are false, yet the NULL literal below is
    // unknown. That difference lets NULL AND 1 stay NULL instead of becoming FALSE.
    EXPECT_EQ(truth_value(cint(int64_min)), truth_false);
    EXPECT_EQ(truth_value(cint(0)), truth_false);
    EXPECT_EQ(truth_value(dbl(0.0)), truth_false);
    EXPECT_EQ(truth_value(condition(timespec::null())), truth_false);
    EXPECT_EQ(truth_value(condition(timespec{0, 0})), truth_false);
    EXPECT_EQ(truth_value(ctext("x")), truth_unknown);
    EXPECT_EQ(truth_value(null()), truth_unknown);
    EXPECT_EQ(truth_value(cbin<equal>(cid("x"), cint(1))), truth_unknown);
}

}  // namespace
