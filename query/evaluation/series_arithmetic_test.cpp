// The kernels of column arithmetic through the dispatch: element rules of every computation type,
// the shapes (two singles, broadcast, aligned series), nulls, time points and concatenation.
#include "query/evaluation/series_arithmetic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "query/evaluation/column_arithmetic_testing.h"
#include "query/evaluation/concatenation_kernels.h"
#include "query/evaluation/operator_dispatch.h"

namespace mvl::query {
namespace {

using binary_fn = std::function<std::shared_ptr<timestamped_column>(std::shared_ptr<timestamped_column>,
                                                                    std::shared_ptr<timestamped_column>)>;
using int_rows = std::vector<std::pair<mvl::timespec, std::int64_t>>;
using real_rows = std::vector<std::pair<mvl::timespec, double>>;
using point_rows = std::vector<std::pair<mvl::timespec, mvl::timespec>>;
using string_rows = std::vector<std::pair<mvl::timespec, std::string>>;

// Each case pairs two one-row columns, so the value is computed exactly as stored and neither side
// is ever replaced by a zero. The least int64, imin, plays two parts in the table: it is the null
// given as an operand, and it is the answer expected where no number exists, as for 7 / 0.
TEST(SeriesArithmetic, Int64ElementRules) {
    using testing::imax;
    using testing::imin;
    // The operator is held as a std::function so that one table can mix operators; each
    // apply_binary_operator instantiation converts to the same type.
    struct row {
        const char* what;
        binary_fn op;
        std::int64_t a, b, expected;
    };
    // Division truncates toward zero, so -7 / 2 is -3 and the remainder -1 takes the dividend's
    // sign. Overflow wraps modulo 2^64: MAX * 2 is 2^64 - 2, which reads as -2, and MIN+1 - 2
    // comes round to MAX. MAX + 1 wraps onto imin and so reads as null from then on. Null * 0 must
    // stay null; without the null test before the multiplication it would be 0.
    const row rows[] = {
        {"7 / 0", apply_binary_operator<divide>, 7, 0, imin},
        {"7 % 0", apply_binary_operator<modulus>, 7, 0, imin},
        {"-7 / 2", apply_binary_operator<divide>, -7, 2, -3},
        {"-7 % 2", apply_binary_operator<modulus>, -7, 2, -1},
        {"5 % 3", apply_binary_operator<modulus>, 5, 3, 2},
        {"MIN / -1", apply_binary_operator<divide>, imin, -1, imin},
        {"MIN+1 / -1", apply_binary_operator<divide>, imin + 1, -1, imax},
        {"MAX + 1", apply_binary_operator<plus>, imax, 1, imin},
        {"MAX * 2", apply_binary_operator<times>, imax, 2, -2},
        {"MIN+1 - 2", apply_binary_operator<minus>, imin + 1, 2, imax},
        {"6 & 3", apply_binary_operator<bitwise_and>, 6, 3, 2},
        {"-1 & 12", apply_binary_operator<bitwise_and>, -1, 12, 12},
        {"null + 1", apply_binary_operator<plus>, imin, 1, imin},
        {"1 - null", apply_binary_operator<minus>, 1, imin, imin},
        {"null * 0", apply_binary_operator<times>, imin, 0, imin},
        {"null & -1", apply_binary_operator<bitwise_and>, imin, -1, imin},
    };
    for (const row& r : rows) {
        const auto out =
            r.op(testing::single_of<std::int64_t>(2, r.a), testing::single_of<std::int64_t>(2, r.b));
        // The fatal assertion leaves the test when the row is absent, so values[0] below is not
        // read from an empty vector.
        ASSERT_EQ(out->size(), 1u) << r.what;
        EXPECT_EQ(out->rows<int64_rows>().values[0], r.expected) << r.what;
    }
    // The element rule answers MIN / -1 and MIN % -1 without the hardware's trap; through a
    // kernel MIN is the null and the row stays null.
    EXPECT_EQ(arithmetic::element<divide>(imin, std::int64_t{-1}), imin);
    // Called directly, the element rule sees imin as an ordinary number, and -1 divides it without
    // remainder, hence 0.
    EXPECT_EQ(arithmetic::element<modulus>(imin, std::int64_t{-1}), 0);
    // The same operands through the kernel give imin instead of 0, because numeric_rule::apply()
    // returns the null before it reaches the element rule.
    const auto min_mod = apply_binary_operator<modulus>(testing::single_of<std::int64_t>(2, imin),
                                                        testing::single_of<std::int64_t>(2, -1));
    EXPECT_EQ(min_mod->rows<int64_rows>().values[0], imin);
    // imin + 1 is the least value that is not null, so it does reach the element rule and gives
    // the plain remainder 0.
    const auto near_min_mod = apply_binary_operator<modulus>(testing::single_of<std::int64_t>(2, imin + 1),
                                                             testing::single_of<std::int64_t>(2, -1));
    EXPECT_EQ(near_min_mod->rows<int64_rows>().values[0], 0);
}

// One double side is enough to make the whole computation double: numeric_rule converts the int64
// side first, turning its null into NaN, and then applies the double rule. The cases put the int64
// on either side to cover both conversions.
TEST(SeriesArithmetic, DoubleAndMixedElementRules) {
    using testing::dinf;
    using testing::dnan;
    const auto real = [](double v) { return testing::single_of<double>(0, v); };
    const auto integer = [](std::int64_t v) { return testing::single_of<std::int64_t>(2, v); };
    struct row {
        const char* what;
        binary_fn op;
        std::shared_ptr<timestamped_column> a, b;
        double expected;
    };
    // The double remainder takes the quotient rounded to the nearest integer, ties to even, unlike
    // the int64 one. For 5.0 % 3.0 the quotient 1.67 rounds to 2 and 5 - 6 is -1, where int64
    // gives 2. For 6.0 % 4.0 the tie 1.5 goes to 2, giving -2; for 10.0 % 4.0 the tie 2.5 also
    // goes to 2, giving 2. A zero divisor of either sign, or an int64 zero, gives NaN and not an
    // infinity.
    const row rows[] = {
        {"7.0 / 0.0", apply_binary_operator<divide>, real(7.0), real(0.0), dnan},
        {"7.0 / -0.0", apply_binary_operator<divide>, real(7.0), real(-0.0), dnan},
        {"5.0 % 3.0", apply_binary_operator<modulus>, real(5.0), real(3.0), -1.0},
        {"6.0 % 4.0", apply_binary_operator<modulus>, real(6.0), real(4.0), -2.0},
        {"10.0 % 4.0", apply_binary_operator<modulus>, real(10.0), real(4.0), 2.0},
        {"-7.0 % 2.0", apply_binary_operator<modulus>, real(-7.0), real(2.0), 1.0},
        {"1.0 % inf", apply_binary_operator<modulus>, real(1.0), real(dinf), 1.0},
        {"inf % 2.0", apply_binary_operator<modulus>, real(dinf), real(2.0), dnan},
        {"7.0 % 0.0", apply_binary_operator<modulus>, real(7.0), real(0.0), dnan},
        {"NaN + 1.0", apply_binary_operator<plus>, real(dnan), real(1.0), dnan},
        {"1.0 / NaN", apply_binary_operator<divide>, real(1.0), real(dnan), dnan},
        {"5 % 3.0", apply_binary_operator<modulus>, integer(5), real(3.0), -1.0},
        {"1.0 / int 0", apply_binary_operator<divide>, real(1.0), integer(0), dnan},
        {"int 3 / 2.0", apply_binary_operator<divide>, integer(3), real(2.0), 1.5},
        {"int null + 1.0", apply_binary_operator<plus>, integer(testing::imin), real(1.0), dnan},
        {"1.0 * int null", apply_binary_operator<times>, real(1.0), integer(testing::imin), dnan},
        {"2.5 - int 1", apply_binary_operator<minus>, real(2.5), integer(1), 1.5},
    };
    for (const row& r : rows) {
        const auto out = r.op(r.a, r.b);
        // The storage kind is asserted first because the lines below read the column as double
        // rows; it also proves that a mixed pair did not fall back to int64 storage.
        ASSERT_EQ(out->kind(), storage_kind::real) << r.what;
        ASSERT_EQ(out->size(), 1u) << r.what;
        // NaN compares unequal to itself, so EXPECT_EQ would reject the NaN cases even when they
        // are right.
        EXPECT_TRUE(testing::same_number(out->rows<double_rows>().values[0], r.expected))
            << r.what << ": " << out->rows<double_rows>().values[0];
    }
}

// The columns here are aligned as series even when they hold a single row: 6 at time 1 over 3 at
// time 2 gives two rows, not one row at a common time.
TEST(SeriesArithmetic, AlignedSeries) {
    using testing::at;
    using testing::imin;
    using testing::ints;
    struct row {
        const char* what;
        binary_fn op;
        int_rows left, right, expected;
    };
    // A row without a partner is computed against zero on the missing side, keeping the operand
    // order: minus gives 10 - 0, 0 - 1, then 30 - 2 where both have time 3. With time 5 twice on
    // the left and once on the right, the first pair gives 1 + 10 and the leftover 2 + 0. Only a
    // null operand standing alone is dropped; a null that comes out of the computation is kept, as
    // 6 / 0 at time 1 shows.
    const row rows[] = {
        {"minus over the union",
         apply_binary_operator<minus>,
         {{at(1), 10}, {at(3), 30}},
         {{at(2), 1}, {at(3), 2}},
         {{at(1), 10}, {at(2), -1}, {at(3), 28}}},
        {"repeated times pair off in order",
         apply_binary_operator<plus>,
         {{at(5), 1}, {at(5), 2}},
         {{at(5), 10}},
         {{at(5), 11}, {at(5), 2}}},
        {"one-sided nulls give no row",
         apply_binary_operator<plus>,
         {{at(1), imin}, {at(3), 4}},
         {{at(2), imin}, {at(4), 6}},
         {{at(3), 4}, {at(4), 6}}},
        {"two nulls at one time: null row",
         apply_binary_operator<times>,
         {{at(1), imin}},
         {{at(1), imin}},
         {{at(1), imin}}},
        {"two nulls dividing: null row",
         apply_binary_operator<divide>,
         {{at(1), imin}},
         {{at(1), imin}},
         {{at(1), imin}}},
        {"two nulls modulo: null row",
         apply_binary_operator<modulus>,
         {{at(1), imin}},
         {{at(1), imin}},
         {{at(1), imin}}},
        {"two nulls and-ed: null row",
         apply_binary_operator<bitwise_and>,
         {{at(1), imin}},
         {{at(1), imin}},
         {{at(1), imin}}},
        {"a null beside a value at one time: null row",
         apply_binary_operator<minus>,
         {{at(1), imin}, {at(2), 9}},
         {{at(1), 4}, {at(2), imin}},
         {{at(1), imin}, {at(2), imin}}},
        {"a null times a value at one time: null row, not the zero's product",
         apply_binary_operator<times>,
         {{at(1), 7}, {at(2), 2}},
         {{at(1), imin}, {at(3), 5}},
         {{at(1), imin}, {at(2), 0}, {at(3), 0}}},
        {"left alone divides by the zero",
         apply_binary_operator<divide>,
         {{at(1), 6}},
         {{at(2), 3}},
         {{at(1), imin}, {at(2), 0}}},
        {"right alone under and", apply_binary_operator<bitwise_and>, {}, {{at(2), 7}}, {{at(2), 0}}},
        {"both empty", apply_binary_operator<plus>, {}, {}, {}},
    };
    // Type and kind word are checked for the empty result too, so a column without rows must still
    // carry them. The kernels hand back kind word 0, so the 2 expected here has to be set after
    // the kernel has run.
    for (const row& r : rows) {
        const auto out = r.op(ints(r.left), ints(r.right));
        EXPECT_EQ(out->type(), 2) << r.what;
        EXPECT_EQ(out->kind_word(), 2) << r.what;
        EXPECT_EQ(testing::rows_of<std::int64_t>(*out), r.expected) << r.what;
    }
    // Doubles: 6.0 beside a NaN divides by the zero; two NaNs stay one NaN row; one-sided NaNs
    // leave nothing.
    const auto d = apply_binary_operator<divide>(
        testing::reals({{at(1), 6.0}, {at(2), testing::dnan}}),
        testing::reals({{at(1), testing::dnan}, {at(2), testing::dnan}, {at(3), testing::dnan}}));
    // Three times go in and two rows come out. At time 1 the pair is computed as stored, so 6.0 /
    // NaN is NaN; at time 2 both sides are NaN; at time 3 the NaN has no partner and right_only()
    // skips it.
    const auto drows = testing::rows_of<double>(*d);
    ASSERT_EQ(drows.size(), 2u);
    EXPECT_EQ(drows[0].first, at(1));
    EXPECT_TRUE(testing::same_number(drows[0].second, testing::dnan));
    EXPECT_EQ(drows[1].first, at(2));
    EXPECT_TRUE(testing::same_number(drows[1].second, testing::dnan));
    // A mixed pair tests the int64 side's null on its own storage: beside 1.5 it is a NaN row,
    // alone it is no row.
    const auto mixed = apply_binary_operator<plus>(testing::reals({{at(1), 1.5}, {at(3), 2.0}}),
                                                   ints({{at(1), imin}, {at(2), imin}, {at(3), 1}}));
    const auto mixed_rows = testing::rows_of<double>(*mixed);
    ASSERT_EQ(mixed_rows.size(), 2u);
    EXPECT_EQ(mixed_rows[0].first, at(1));
    EXPECT_TRUE(testing::same_number(mixed_rows[0].second, testing::dnan));
    // Both sides hold time 3, so this is 2.0 + 1.0 after the int64 is converted. The numbers are
    // exact in binary, which makes plain equality fit here.
    EXPECT_EQ(mixed_rows[1], (std::pair{at(3), 3.0}));
    // A NaN side times a value is NaN, not the product of its zero.
    const auto product = apply_binary_operator<times>(testing::reals({{at(1), testing::dnan}, {at(2), 3.0}}),
                                                      testing::reals({{at(1), 4.0}, {at(2), 0.5}}));
    const auto product_rows = testing::rows_of<double>(*product);
    ASSERT_EQ(product_rows.size(), 2u);
    EXPECT_TRUE(testing::same_number(product_rows[0].second, testing::dnan));
    // The row after the NaN is computed normally, 3.0 * 0.5, so a null affects its own time only.
    EXPECT_EQ(product_rows[1], (std::pair{at(2), 1.5}));
}

// A single value is applied to each row of the series, and the result takes the series' times; the
// single's own time plays no part. No row is dropped, in contrast to the alignment of two series.
TEST(SeriesArithmetic, SingleWithSeries) {
    using testing::at;
    using testing::imin;
    using testing::ints;
    // Both columns serve several of the checks below. The test keeps its own reference to them, so
    // even as a left operand they are not given up to the operator and keep their values.
    const auto ten = testing::single_of<std::int64_t>(2, 10);
    const auto series = ints({{at(1), 1}, {at(2), 2}});
    EXPECT_EQ(testing::rows_of<std::int64_t>(*apply_binary_operator<minus>(ten, series)),
              (int_rows{{at(1), 9}, {at(2), 8}}));
    // Swapping the operands must change the sign, 1 - 10 against 10 - 1, which shows that the
    // broadcast keeps left and right in place for operators that do not commute.
    EXPECT_EQ(testing::rows_of<std::int64_t>(*apply_binary_operator<minus>(series, ten)),
              (int_rows{{at(1), -9}, {at(2), -8}}));
    // A null row stays a null row, neither dropped nor computed as a number.
    EXPECT_EQ(testing::rows_of<std::int64_t>(*apply_binary_operator<plus>(
                  ints({{at(1), imin}, {at(2), 3}}), testing::single_of<std::int64_t>(2, 1))),
              (int_rows{{at(1), imin}, {at(2), 4}}));
    // A null single makes each result row null, yet the rows remain at the series' times.
    EXPECT_EQ(testing::rows_of<std::int64_t>(
                  *apply_binary_operator<times>(testing::single_of<std::int64_t>(2, imin), series)),
              (int_rows{{at(1), imin}, {at(2), imin}}));
    // The divisor comes from the series, so a zero there spoils its own row only: 6 % 0 is null at
    // time 1, while 6 % 4 is 2 at time 2.
    EXPECT_EQ(testing::rows_of<std::int64_t>(*apply_binary_operator<modulus>(
                  testing::single_of<std::int64_t>(2, 6), ints({{at(1), 0}, {at(2), 4}}))),
              (int_rows{{at(1), imin}, {at(2), 2}}));
    // The series alone decides the row count, so an empty one gives no rows and the single value
    // does not appear by itself.
    EXPECT_EQ(apply_binary_operator<plus>(ten, ints({}))->size(), 0u);
    // A broadcast int64 null becomes NaN in a double computation.
    const auto broadcast = apply_binary_operator<plus>(testing::single_of<std::int64_t>(2, imin),
                                                       testing::reals({{at(1), 1.0}}));
    // No size is asserted beforehand, so at(0) is used: it throws on an empty vector where
    // operator[] would be undefined.
    EXPECT_TRUE(testing::same_number(broadcast->rows<double_rows>().values.at(0), testing::dnan));
}

// The values are 2 and 3 in each case, so the sum stays 5 and only the time of the result row
// varies.
TEST(SeriesArithmetic, CommonTimestampOfTwoSingles) {
    using testing::at;
    // The last argument is the kind word 1. It is what marks the column as a single here, and the
    // result is expected to carry it as well.
    const auto single_at = [](mvl::timespec t, std::int64_t v) {
        return testing::column_of<std::int64_t>(2, {{t, v}}, 1);
    };
    const mvl::timespec null = mvl::timespec::null();
    struct row {
        mvl::timespec left, right, expected;
    };
    // The cases follow the branches of common_timestamp(): equal times, a null on the right, a
    // null on the left, two different set times, and two nulls. Times 5 and 6 give the null time
    // because neither can speak for both values.
    const row rows[] = {{at(5), at(5), at(5)},
                        {at(5), null, at(5)},
                        {null, at(5), at(5)},
                        {at(5), at(6), null},
                        {null, null, null}};
    for (const row& r : rows) {
        const auto out = apply_binary_operator<plus>(single_at(r.left, 2), single_at(r.right, 3));
        EXPECT_EQ(testing::rows_of<std::int64_t>(*out), (int_rows{{r.expected, 5}}))
            << testing::describe(r.left) << " " << testing::describe(r.right);
        EXPECT_EQ(out->kind_word(), 1);
    }
}

// The row's time and the value it holds are both timespecs here; the table concerns the values,
// the aligned series below both.
TEST(SeriesArithmetic, TimePoints) {
    using testing::at;
    using testing::points;
    const mvl::timespec null = mvl::timespec::null();
    const auto single = [](mvl::timespec v) { return testing::single_of<mvl::timespec>(3, v); };
    struct row {
        const char* what;
        binary_fn op;
        mvl::timespec a, b, expected;
    };
    // Borrow: 500 - 700 ns takes one second, leaving 999999800 ns and 10 - 3 - 1 = 6 s. Carry:
    // 600000000 + 700000000 ns is one second and 300000000 ns, so 1 + 2 + 1 = 4 s. A difference
    // below zero becomes 0 s 0 ns, which is a set time and differs from null; null comes only from
    // a null operand.
    const row rows[] = {
        {"borrow", apply_binary_operator<minus>, at(10, 500), at(3, 700), at(6, 999999800)},
        {"nanoseconds only", apply_binary_operator<minus>, at(5, 200), at(5, 100), at(0, 100)},
        {"saturates", apply_binary_operator<minus>, at(5, 100), at(5, 200), at(0, 0)},
        {"earlier seconds saturate", apply_binary_operator<minus>, at(3), at(5), at(0, 0)},
        {"negative seconds saturate", apply_binary_operator<minus>, at(-5), at(0), at(0, 0)},
        {"carry", apply_binary_operator<plus>, at(1, 600000000), at(2, 700000000), at(4, 300000000)},
        {"null left", apply_binary_operator<minus>, null, at(1), null},
        {"null right", apply_binary_operator<minus>, at(1), null, null},
        {"null plus", apply_binary_operator<plus>, at(1), null, null},
    };
    for (const row& r : rows) {
        const auto out = r.op(single(r.a), single(r.b));
        // A difference of two time points keeps type 3, the same as a sum; it does not turn into a
        // number.
        EXPECT_EQ(out->type(), 3) << r.what;
        ASSERT_EQ(out->size(), 1u) << r.what;
        EXPECT_EQ(out->rows<timestamp_rows>().values[0], r.expected)
            << r.what << ": " << testing::describe(out->rows<timestamp_rows>().values[0]);
    }
    const auto aligned = apply_binary_operator<minus>(
        points({{at(1), at(100)}, {at(3), at(30)}, {at(4), null}, {at(6), null}}),
        points({{at(2), at(1)}, {at(3), at(10)}, {at(5), null}, {at(6), null}}));
    // Time 1 has no right side and keeps 100; time 2 has no left side, and zero minus 1 saturates
    // to 0; time 3 pairs 30 - 10. The lone nulls at 4 and 5 leave no row, while the two nulls
    // meeting at 6 leave a null one.
    EXPECT_EQ(testing::rows_of<mvl::timespec>(*aligned),
              (point_rows{{at(1), at(100)}, {at(2), at(0, 0)}, {at(3), at(20)}, {at(6), null}}));
    // A null point of a broadcast kernel gives a null row.
    const auto broadcast =
        apply_binary_operator<minus>(points({{at(1), null}, {at(2), at(9)}}), single(at(4)));
    // The null at time 1 is kept here, though in the alignment above a null without a partner
    // vanished: a broadcast computes each row as stored.
    EXPECT_EQ(testing::rows_of<mvl::timespec>(*broadcast), (point_rows{{at(1), null}, {at(2), at(5)}}));
}

TEST(SeriesArithmetic, Concatenation) {
    using testing::at;
    using testing::imin;
    using testing::texts;
    // The length is passed explicitly, so a zero byte inside the string becomes part of the
    // buffer. For the same reason the cases build such strings with a count; from a bare literal,
    // std::string would stop at the first zero byte.
    const auto text1 = [](std::string s) {
        return testing::single_of<mvl::shared_buffer>(5, mvl::make_shared_buffer(s.data(), s.size()));
    };
    const auto int1 = [](std::int64_t v) { return testing::single_of<std::int64_t>(2, v); };
    struct row {
        const char* what;
        std::shared_ptr<timestamped_column> a, b;
        std::string expected;
    };
    // When two texts are joined, a zero byte ending either one does not reach the result: three
    // bytes and two give the four of "abcd". Beside an empty text nothing is joined, so "x\0"
    // comes through with both bytes. Integers become decimal text, 0 included, while a null
    // integer adds nothing.
    const row rows[] = {
        {"'ab' || 'cd'", text1("ab"), text1("cd"), "abcd"},
        {"'ab\\0' || 'cd'", text1(std::string("ab\0", 3)), text1("cd"), "abcd"},
        {"'ab' || '\\0'", text1("ab"), text1(std::string("\0", 1)), "ab"},
        {"'' || 'x\\0' keeps the byte", text1(""), text1(std::string("x\0", 2)), std::string("x\0", 2)},
        {"'id' || 42", text1("id"), int1(42), "id42"},
        {"'id' || -7", text1("id"), int1(-7), "id-7"},
        {"42 || 'id'", int1(42), text1("id"), "42id"},
        {"'' || 0", text1(""), int1(0), "0"},
        {"1 || 2", int1(1), int1(2), "12"},
        {"-1 || null", int1(-1), int1(imin), "-1"},
        {"'id' || null", text1("id"), int1(imin), "id"},
    };
    for (const row& r : rows) {
        const auto out = apply_binary_operator<concat>(r.a, r.b);
        // Type 5 is expected even where both operands are integers of type 2, so the operator and
        // not the operands decides it here.
        EXPECT_EQ(out->type(), 5) << r.what;
        ASSERT_EQ(out->size(), 1u) << r.what;
        EXPECT_EQ(testing::text_of(out->rows<buffer_rows>().values[0]), r.expected) << r.what;
    }
    // An empty side shares the other side's buffer.
    const auto x = text1("x");
    const auto shared_right = apply_binary_operator<concat>(text1(""), x);
    // The two sides are compared as buffers, not through text_of(). A buffer held by two columns
    // must not be altered in place, or the change would show in both.
    EXPECT_EQ(shared_right->rows<buffer_rows>().values[0], x->rows<buffer_rows>().values[0]);
    // x is the left operand this time, but the test still holds it, so its value may be shared and
    // not used up.
    const auto shared_left = apply_binary_operator<concat>(x, text1(""));
    EXPECT_EQ(shared_left->rows<buffer_rows>().values[0], x->rows<buffer_rows>().values[0]);

    // Series: one-sided empty texts give no row; a missing or null integer adds no text.
    EXPECT_EQ(testing::text_rows_of(*apply_binary_operator<concat>(texts({{at(1), "a"}, {at(2), ""}}),
                                                                   texts({{at(2), "b"}, {at(3), ""}}))),
              (string_rows{{at(1), "a"}, {at(2), "b"}}));
    // At time 2 there is no text on the left, so the integer stands alone as "5"; at time 1 the
    // missing integer is not written as 0.
    EXPECT_EQ(testing::text_rows_of(
                  *apply_binary_operator<concat>(texts({{at(1), "a"}}), testing::ints({{at(2), 5}}))),
              (string_rows{{at(1), "a"}, {at(2), "5"}}));
    // The same with the sides exchanged: a missing text on the right leaves the integer's digits
    // by themselves.
    EXPECT_EQ(testing::text_rows_of(
                  *apply_binary_operator<concat>(testing::ints({{at(1), 5}}), texts({{at(2), "z"}}))),
              (string_rows{{at(1), "5"}, {at(2), "z"}}));
    // A null integer beside a text leaves the text as it was, where an arithmetic operator would
    // have made the row null.
    EXPECT_EQ(testing::text_rows_of(*apply_binary_operator<concat>(
                  texts({{at(1), "a"}, {at(2), "b"}}), testing::ints({{at(1), imin}, {at(2), 3}}))),
              (string_rows{{at(1), "a"}, {at(2), "b3"}}));
    // Here the null integer is a single broadcast over the series, and the text row survives
    // unchanged.
    EXPECT_EQ(testing::text_rows_of(*apply_binary_operator<concat>(texts({{at(1), "a"}}), int1(imin))),
              (string_rows{{at(1), "a"}}));
    // With 1 passed for both operands the result has type 1, so 5 is not a fixed answer of
    // concatenation.
    EXPECT_EQ(apply_binary_operator<concat>(texts({{at(1), "a"}}, 1), texts({{at(1), "b"}}, 1))->type(), 1);
}

// Negation removes null rows, unlike a single broadcast over a series, so its result can be
// shorter than its operand and row numbers no longer match between the two.
TEST(SeriesArithmetic, NegationDropsNulls) {
    using testing::at;
    const auto d = apply_unary_operator(
        testing::reals({{at(1), 1.5}, {at(2), testing::dnan}, {at(3), -0.0}, {at(4), testing::dinf}}));
    const auto rows = testing::rows_of<double>(*d);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::pair{at(1), -1.5}));
    // Index 1 holds time 3, because the NaN at time 2 left no row behind.
    EXPECT_EQ(rows[1].first, at(3));
    // The bits are compared because 0.0 == -0.0 holds; only the sign bit shows that -0.0 was
    // really negated.
    EXPECT_TRUE(testing::same_bits(rows[1].second, 0.0));
    EXPECT_EQ(rows[2], (std::pair{at(4), -testing::dinf}));
    // Negating imax gives imin + 1, which is still a number. Only imin has no int64 counterpart,
    // and as the null it is left out before negation, so no row can overflow or turn into null.
    EXPECT_EQ(testing::rows_of<std::int64_t>(*apply_unary_operator(
                  testing::ints({{at(1), 5}, {at(2), testing::imin}, {at(3), testing::imax}}))),
              (int_rows{{at(1), -5}, {at(3), -testing::imax}}));
    // An empty operand still gives a column, and it keeps the operand's type.
    EXPECT_EQ(apply_unary_operator(testing::ints({}))->type(), 2);
}

}  // namespace
}  // namespace mvl::query
