/*
 * Drives the five arithmetic dispatchers through tables of cases, each holding two operands and
 * the exact result expected. The v overloads build the operands, check_cases passes them to
 * evaluate_binary, and same_value compares the kind of the result as well as its content, so an
 * int64 3 does not pass for a double 3.0. Doubles are compared by their bits, which makes NaN
 * testable and tells 0.0 from -0.0. Refused operands are tested by calling the dispatchers
 * directly, because evaluate_binary expects a filled slot.
 */
#include "query/evaluation/arithmetic_operators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "client/api.h"
#include "query/evaluation/arithmetic_testing.h"
#include "query/evaluation/evaluation_testing.h"

namespace mvl::query {
namespace {

namespace vi = value_index;
using testing::evaluate_binary;
using testing::int64_min;
using testing::same_value;

constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
// Fixed by its bits because same_value compares doubles bit by bit: a NaN with another sign or
// payload would not match.
const double nan = std::bit_cast<double>(std::uint64_t{0x7FF8000000000000});
const double inf = std::numeric_limits<double>::infinity();

using ints = std::vector<std::int64_t>;
using doubles = std::vector<double>;
using times_ = std::vector<mvl::timespec>;
using texts = std::vector<std::string>;

// The null literal is an alternative of its own, distinct from null_truth_value() and from
// int64_min, the null inside integer rows.
condition_value v_null() {
    return make_value<vi::null>();
}
// A bare string literal would land here, since pointer to bool is a standard conversion and beats
// the one to std::string. Text cases therefore have to write std::string("ab").
condition_value v(bool b) {
    return make_value<vi::boolean>(b);
}
condition_value v(std::int64_t x) {
    return make_value<vi::int64>(x);
}
// Needed for plain literals such as v(2): int converts equally well to bool, int64 and double, so
// the call would be ambiguous without this overload.
condition_value v(int x) {
    return make_value<vi::int64>(x);
}
condition_value v(double x) {
    return make_value<vi::double_>(x);
}
condition_value v(mvl::timespec t) {
    return make_value<vi::timespec>(t);
}
condition_value v(ints x) {
    return make_value<vi::int64_col>(std::move(x));
}
condition_value v(doubles x) {
    return make_value<vi::double_col>(std::move(x));
}
condition_value v(times_ x) {
    return make_value<vi::ts_col>(std::move(x));
}
condition_value v(texts x) {
    return make_value<vi::str_col>(std::move(x));
}
condition_value v(std::string s) {
    return make_value<vi::string>(std::move(s));
}
// evaluate_binary also returns null_truth() for an empty slot, but it records a failure first, so
// an unfilled slot cannot pass as this expectation.
condition_value null_truth_value() {
    return null_truth();
}

// View and reference alternatives hold only addresses, so what they point at must outlive the
// check_cases call that uses the row.
struct arithmetic_case {
    const char* what;
    condition_dispatcher dispatch;
    condition_value left;
    condition_value right;
    condition_value expected;
};

// Goes on after a wrong result, since EXPECT_TRUE does not stop the test. An exception from a
// dispatcher does end it, so operands that are refused cannot be rows here.
void check_cases(const std::vector<arithmetic_case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const condition_value got = evaluate_binary(c.dispatch, c.left, c.right);
        // The printed index of the alternative tells a result of the wrong kind from a wrong value
        // of the right kind.
        EXPECT_TRUE(same_value(got, c.expected)) << "alternative " << got.index();
    }
}

// Division truncates toward zero: -7 / 2 is -3 and -7 % 2 is -1. A zero divisor, false included,
// spoils only its own row: 5 / {0, 2} is {int64_min, 2}. Overflow wraps: MAX * 2 is 2^64 - 2, read
// as -2, and 2^62 * 2 is 2^63, read as int64_min.
TEST(ArithmeticOperators, IntegerRules) {
    // As an operand int64_min is an ordinary number, not a null that spreads: plus 1 gives
    // int64_min + 1, and minus 1 wraps to int64_max.
    check_cases({
        {"int64_col / 2", dispatch_divide, v(ints{7, -7, 5}), v(2), v(ints{3, -3, 2})},
        {"int64_col % 2", dispatch_modulus, v(ints{7, -7, 5}), v(2), v(ints{1, -1, 1})},
        {"7 % -2", dispatch_modulus, v(7), v(-2), v(1)},
        {"-7 / 2", dispatch_divide, v(-7), v(2), v(-3)},
        {"5 / int64_col", dispatch_divide, v(5), v(ints{0, 2}), v(ints{int64_min, 2})},
        {"5 % int64_col", dispatch_modulus, v(5), v(ints{0, 2}), v(ints{int64_min, 1})},
        {"int64_col / false", dispatch_divide, v(ints{9}), v(false), v(ints{int64_min})},
        {"int64_col / true", dispatch_divide, v(ints{9}), v(true), v(ints{9})},
        {"true % int64_col", dispatch_modulus, v(true), v(ints{0, 3}), v(ints{int64_min, 1})},
        {"true / 0", dispatch_divide, v(true), v(0), v(int64_min)},
        {"7 % false", dispatch_modulus, v(7), v(false), v(int64_min)},
        {"7 % true", dispatch_modulus, v(7), v(true), v(0)},
        {"MIN / -1", dispatch_divide, v(int64_min), v(-1), v(int64_min)},
        {"MIN % -1", dispatch_modulus, v(int64_min), v(-1), v(0)},
        {"int64_col MIN / -1", dispatch_divide, v(ints{int64_min}), v(-1), v(ints{int64_min})},
        {"int64_col MIN % -1", dispatch_modulus, v(ints{int64_min}), v(-1), v(ints{0})},
        {"MAX + 1", dispatch_plus, v(int64_max), v(1), v(int64_min)},
        {"MIN - 1", dispatch_minus, v(int64_min), v(1), v(int64_max)},
        {"MAX * 2", dispatch_times, v(ints{int64_max}), v(2), v(ints{-2})},
        {"2^32 * 2^32", dispatch_times, v(std::int64_t{1} << 32), v(std::int64_t{1} << 32), v(0)},
        {"2^62 * 2", dispatch_times, v(std::int64_t{1} << 62), v(2), v(int64_min)},
        {"int64 null + 1", dispatch_plus, v(ints{1, int64_min, 7}), v(1), v(ints{2, int64_min + 1, 8})},
        {"int64_col - int64_col", dispatch_minus, v(ints{int64_min}), v(ints{1}), v(ints{int64_max})},
        {"int64_col / int64_col", dispatch_divide, v(ints{7, 7, int64_min}), v(ints{2, 0, -1}),
         v(ints{3, int64_min, int64_min})},
    });
}

// A zero divisor gives NaN only when both sides are doubles: 1.0 / 0.0 is NaN, but 1.0 / 0 and 7 /
// 0.0 give infinity. The zero test also catches -0.0, because it equals 0.0. The types decide
// here, so converting an int64 operand to double before the rule is chosen would change results.
TEST(ArithmeticOperators, DoubleRules) {
    // The modulus subtracts the nearest multiple, ties going to the even quotient: 5.0 % 3.0 is 5
    // - 2 * 3 = -1, 7.5 % 3.0 is 7.5 - 2 * 3 = 1.5 and 4.5 % 3.0 is 4.5 - 2 * 3 = -1.5. Mixing a
    // double with an integer or boolean makes it unsupported. 2^53 + 1 has no exact double and
    // rounds to its even neighbour 2^53.
    check_cases({
        {"double_col / 0.0", dispatch_divide, v(doubles{1.0, -1.0, 0.0}), v(0.0), v(doubles{nan, nan, nan})},
        {"double_col / -0.0", dispatch_divide, v(doubles{1.0}), v(-0.0), v(doubles{nan})},
        {"double_col / int64 0", dispatch_divide, v(doubles{1.0, -1.0}), v(0), v(doubles{inf, -inf})},
        {"int64 7 / 0.0", dispatch_divide, v(7), v(0.0), v(inf)},
        {"int64 -7 / 0.0", dispatch_divide, v(-7), v(0.0), v(-inf)},
        {"7.0 / false", dispatch_divide, v(7.0), v(false), v(inf)},
        {"7.0 / -0.0", dispatch_divide, v(7.0), v(-0.0), v(nan)},
        {"true / double_col 0.0", dispatch_divide, v(true), v(doubles{0.0}), v(doubles{inf})},
        {"double_col % 2.0", dispatch_modulus, v(doubles{5.5, -5.5, 6.0}), v(2.0),
         v(doubles{-0.5, 0.5, 0.0})},
        {"5.0 % 3.0", dispatch_modulus, v(5.0), v(3.0), v(-1.0)},
        {"7.5 % 3.0", dispatch_modulus, v(7.5), v(3.0), v(1.5)},
        {"4.5 % 3.0", dispatch_modulus, v(4.5), v(3.0), v(-1.5)},
        {"double_col % 0.0", dispatch_modulus, v(doubles{5.0, -2.0}), v(0.0), v(doubles{nan, nan})},
        {"5.0 % double_col", dispatch_modulus, v(5.0), v(doubles{0.0, inf}), v(doubles{nan, 5.0})},
        {"int64 5 % 3.0", dispatch_modulus, v(5), v(3.0), null_truth_value()},
        {"5.0 % 3", dispatch_modulus, v(5.0), v(3), null_truth_value()},
        {"5.0 % true", dispatch_modulus, v(5.0), v(true), null_truth_value()},
        {"double_col % int64", dispatch_modulus, v(doubles{5.0}), v(3), null_truth_value()},
        {"int64_col % 2.0", dispatch_modulus, v(ints{5}), v(2.0), null_truth_value()},
        {"true + 1", dispatch_plus, v(true), v(1), v(2)},
        {"true + 1.5", dispatch_plus, v(true), v(1.5), v(2.5)},
        {"2 - true", dispatch_minus, v(2), v(true), v(1)},
        {"2^53+1 + 0.0", dispatch_plus, v((std::int64_t{1} << 53) + 1), v(0.0), v(9007199254740992.0)},
        {"int64_col 2^53+1 + double_col", dispatch_plus, v(ints{(std::int64_t{1} << 53) + 1}),
         v(doubles{0.0}), v(doubles{9007199254740992.0})},
        {"int64 5 - double_col", dispatch_minus, v(5), v(doubles{1.5, nan}), v(doubles{3.5, nan})},
        {"int64_col / 2.0", dispatch_divide, v(ints{6, 7}), v(2.0), v(doubles{3.0, 3.5})},
        {"3 * double_col", dispatch_times, v(3), v(doubles{0.5}), v(doubles{1.5})},
    });
}

// Two booleans give a boolean, not a count: plus is or, times is and, and minus is a || !b, which
// is false only for false - true. With an integer on one side the integer rules apply instead, as
// in true + 1 = 2.
TEST(ArithmeticOperators, BooleanPairs) {
    check_cases({
        {"true + false", dispatch_plus, v(true), v(false), v(true)},
        {"false + false", dispatch_plus, v(false), v(false), v(false)},
        {"false - true", dispatch_minus, v(false), v(true), v(false)},
        {"true - true", dispatch_minus, v(true), v(true), v(true)},
        {"false - false", dispatch_minus, v(false), v(false), v(true)},
        {"true * false", dispatch_times, v(true), v(false), v(false)},
        {"true / true", dispatch_divide, v(true), v(true), null_truth_value()},
        {"true % true", dispatch_modulus, v(true), v(true), null_truth_value()},
    });
}

// Plus carries: 1.6 s + 2.7 s is 4 s and 300'000'000 ns. Minus borrows: 10 s 100 ns less 3 s 200
// ns is 6 s 999'999'900 ns. When the right side is later, even by one nanosecond, the result is
// {0, 0}. A null time point on the left is not tested for, unlike one on the right, and the last
// row expects {0, 0} for it.
TEST(ArithmeticOperators, TimePoints) {
    // A negative factor turns both fields negative: 10.5 s times -1 is {-10, -500'000'000}. The
    // factor 2.9 counts as 2, so 1.6 s becomes 3.2 s. NaN and 1e19, which is beyond 2^63, become
    // the factor int64_min. Products are not symmetric: the time point must be on the left, and 3
    // * timespec gives the null truth.
    check_cases({
        {"ts_col + timespec", dispatch_plus, v(times_{{10, 600'000'000}}), v(mvl::timespec{0, 500'000'000}),
         v(times_{{11, 100'000'000}})},
        {"timespec + timespec", dispatch_plus, v(mvl::timespec{1, 600'000'000}),
         v(mvl::timespec{2, 700'000'000}), v(mvl::timespec{4, 300'000'000})},
        {"ts_col - later", dispatch_minus, v(times_{{5, 0}}), v(mvl::timespec{7, 0}), v(times_{{0, 0}})},
        {"ts_col - timespec", dispatch_minus, v(times_{{5, 0}}), v(mvl::timespec{2, 500'000'000}),
         v(times_{{2, 500'000'000}})},
        {"borrow", dispatch_minus, v(mvl::timespec{10, 100}), v(mvl::timespec{3, 200}),
         v(mvl::timespec{6, 999'999'900})},
        {"one nanosecond later", dispatch_minus, v(mvl::timespec{5, 0}), v(mvl::timespec{5, 1}),
         v(mvl::timespec{0, 0})},
        {"timespec - ts_col", dispatch_minus, v(mvl::timespec{10, 100}), v(times_{{3, 200}, {20, 0}}),
         v(times_{{6, 999'999'900}, {0, 0}})},
        {"times 3", dispatch_times, v(mvl::timespec{10, 500'000'000}), v(3),
         v(mvl::timespec{31, 500'000'000})},
        {"times -1", dispatch_times, v(mvl::timespec{10, 500'000'000}), v(-1),
         v(mvl::timespec{-10, -500'000'000})},
        {"times 2.9", dispatch_times, v(mvl::timespec{10, 500'000'000}), v(2.9), v(mvl::timespec{21, 0})},
        {"times false", dispatch_times, v(mvl::timespec{10, 500'000'000}), v(false), v(mvl::timespec{0, 0})},
        {"times NaN", dispatch_times, v(mvl::timespec{1, 0}), v(nan), v(mvl::timespec{int64_min, 0})},
        {"times 1e19", dispatch_times, v(mvl::timespec{1, 0}), v(1e19), v(mvl::timespec{int64_min, 0})},
        {"ts_col times double_col", dispatch_times, v(times_{{1, 600'000'000}}), v(doubles{2.9}),
         v(times_{{3, 200'000'000}})},
        {"timespec times int64_col", dispatch_times, v(mvl::timespec{10, 500'000'000}), v(ints{3, -1}),
         v(times_{{31, 500'000'000}, {-10, -500'000'000}})},
        {"ts_col + 1", dispatch_plus, v(times_{{1, 0}}), v(1), null_truth_value()},
        {"3 * timespec", dispatch_times, v(3), v(mvl::timespec{1, 0}), null_truth_value()},
        {"3 * ts_col", dispatch_times, v(3), v(times_{{1, 0}}), null_truth_value()},
        {"ts_col / 2", dispatch_divide, v(times_{{1, 0}}), v(2), null_truth_value()},
        {"timespec % 2", dispatch_modulus, v(mvl::timespec{1, 0}), v(2), null_truth_value()},
        {"int64 + timespec", dispatch_plus, v(1), v(mvl::timespec{1, 0}), null_truth_value()},
        {"ts_col * ts_col", dispatch_times, v(times_{{1, 0}}), v(times_{{1, 0}}), null_truth_value()},
        // The null time point on the right has no defined steps: its row gives the null time
        // point, the other rows their sums and differences.
        {"ts_col + null time point", dispatch_plus, v(times_{{1, 0}, {2, 0}}),
         v(times_{mvl::timespec::null(), {1, 0}}), v(times_{mvl::timespec::null(), {3, 0}})},
        {"ts_col - null time point", dispatch_minus, v(times_{{1, 0}, {5, 0}}),
         v(times_{mvl::timespec::null(), {1, 0}}), v(times_{mvl::timespec::null(), {4, 0}})},
        {"null time point - 1 s", dispatch_minus, v(mvl::timespec::null()), v(mvl::timespec{1, 0}),
         v(mvl::timespec{0, 0})},
    });
}

TEST(ArithmeticOperators, TextPlusTextConcatenates) {
    const std::string cd = "cd";
    const std::vector<std::string> rows = {"x", ""};
    const std::vector<std::string> right_rows = {"1", "2"};
    check_cases({
        {"'ab' + 'cd'", dispatch_plus, v(std::string("ab")), v(std::string("cd")), v(std::string("abcd"))},
        {"'' + 'cd'", dispatch_plus, v(std::string("")), make_value<vi::string_ref>(&cd),
         v(std::string("cd"))},
        {"str_col + 'cd'", dispatch_plus, v(texts{"x", ""}), v(std::string("cd")), v(texts{"xcd", "cd"})},
        {"'cd' + str_span", dispatch_plus, make_value<vi::string_ref>(&cd), make_value<vi::str_span>(rows),
         v(texts{"cdx", "cd"})},
        {"str_col + str_span", dispatch_plus, v(texts{"a", "b"}), make_value<vi::str_span>(right_rows),
         v(texts{"a1", "b2"})},
    });
    // Rows paired with fewer rows are refused before any is read.
    value_slot out;
    const node_binding node{v(texts{"a", "b", "c"})};
    EXPECT_THROW(dispatch_plus(out, node, make_value<vi::str_span>(rows)), mvl_error_t);
    EXPECT_FALSE(out.has_value());
}

// Under plus and minus the null literal is neutral on both sides, so NULL - 5 is 5, not -5, and an
// empty span gives an empty column rather than a null. Under times, divide and modulus it is
// answered before the pair is judged: truth * NULL gives the null literal although a truth has no
// arithmetic.
TEST(ArithmeticOperators, NullLiteral) {
    const std::string abc = "abc";
    // NULL + regex gives this reference back. NULL - regex does not, because the minus table sends
    // a regex_ref on the right straight to the null result.
    const regex pattern{};
    const std::vector<std::int64_t> span_rows = {1, -2};
    const std::vector<double> double_rows = {1.5, nan};
    const std::uint8_t bytes[] = {1, 0, 2};
    const std::vector<std::string> str_rows = {"x", ""};
    // The two blob cases take different paths: on the right the plus table itself answers with the
    // null truth, on the left the switch does.
    const std::vector<blob_element> blobs(2);
    condition_result bitmap = bytes_to_bitmap(bytes, 3);
    check_cases({
        {"NULL + double_col", dispatch_plus, v_null(), v(doubles{1.5, nan}), v(doubles{1.5, nan})},
        {"double_col - NULL", dispatch_minus, v(doubles{1.5, nan}), v_null(), v(doubles{1.5, nan})},
        {"NULL + double_span", dispatch_plus, v_null(), make_value<vi::double_span>(double_rows),
         v(doubles{1.5, nan})},
        {"NULL - int64_span", dispatch_minus, v_null(), make_value<vi::int64_span>(span_rows),
         v(ints{1, -2})},
        {"NULL - 'abc'", dispatch_minus, v_null(), make_value<vi::string_ref>(&abc), v(std::string("abc"))},
        {"NULL + 'abc'", dispatch_plus, v_null(), v(std::string("abc")), v(std::string("abc"))},
        {"NULL + str_span", dispatch_plus, v_null(), make_value<vi::str_span>(str_rows), v(texts{"x", ""})},
        {"str_col + NULL", dispatch_plus, v(texts{"a", ""}), v_null(), v(texts{"a", ""})},
        {"NULL - bitmap bytes", dispatch_minus, v_null(), make_value<vi::bool_bytes>(bytes),
         make_value<vi::truth>(bitmap)},
        {"bytes + NULL", dispatch_plus, make_value<vi::bool_bytes>(bytes), v_null(),
         make_value<vi::truth>(bitmap)},
        {"NULL - truth", dispatch_minus, v_null(), make_value<vi::truth>(bitmap),
         make_value<vi::truth>(bitmap)},
        {"NULL + blob", dispatch_plus, v_null(), make_value<vi::blob_view>(blobs), null_truth_value()},
        {"blob + NULL", dispatch_plus, make_value<vi::blob_view>(blobs), v_null(), null_truth_value()},
        {"NULL + regex", dispatch_plus, v_null(), make_value<vi::regex_ref>(&pattern),
         make_value<vi::regex_ref>(&pattern)},
        {"NULL - regex", dispatch_minus, v_null(), make_value<vi::regex_ref>(&pattern), null_truth_value()},
        {"NULL - true", dispatch_minus, v_null(), v(true), v(true)},
        {"true - NULL", dispatch_minus, v(true), v_null(), v(true)},
        {"NULL - 5", dispatch_minus, v_null(), v(5), v(5)},
        {"5 + NULL", dispatch_plus, v(5), v_null(), v(5)},
        {"NULL + NULL", dispatch_plus, v_null(), v_null(), v_null()},
        {"NULL - timespec", dispatch_minus, v_null(), v(mvl::timespec{3, 4}), v(mvl::timespec{3, 4})},
        {"NULL - empty int64_span", dispatch_minus, v_null(), make_value<vi::int64_span>(), v(ints{})},
        {"5 * NULL", dispatch_times, v(5), v_null(), v_null()},
        {"NULL / 5", dispatch_divide, v_null(), v(5), v_null()},
        {"NULL % 5", dispatch_modulus, v_null(), v(5), v_null()},
        {"int64_col * NULL", dispatch_times, v(ints{1}), v_null(), v_null()},
        {"truth * NULL", dispatch_times, make_value<vi::truth>(bitmap), v_null(), v_null()},
        {"NULL / ts_col", dispatch_divide, v_null(), v(times_{{1, 0}}), v_null()},
        {"NULL % bytes", dispatch_modulus, v_null(), make_value<vi::bool_bytes>(bytes), v_null()},
    });
}

// Unsupported pairs give a value, not an error, even when both kinds match, as in str_col -
// str_col. Several mixes appear in both orders because the right operand picks the table cell
// while the left one is examined inside the switch.
TEST(ArithmeticOperators, PairsWithoutArithmetic) {
    const std::string ab = "ab";
    const std::uint8_t bytes[] = {1};
    const std::vector<std::string> str_rows = {"a"};
    check_cases({
        {"'ab' - 'a'", dispatch_minus, v(std::string("ab")), make_value<vi::string_ref>(&ab),
         null_truth_value()},
        {"str_col - str_col", dispatch_minus, v(texts{"a"}), v(texts{"a"}), null_truth_value()},
        {"1 + 'a'", dispatch_plus, v(1), v(std::string("a")), null_truth_value()},
        {"str_col * str_col", dispatch_times, v(texts{"a"}), v(texts{"a"}), null_truth_value()},
        {"'a' + 1", dispatch_plus, v(std::string("a")), v(1), null_truth_value()},
        {"truth * 2", dispatch_times, null_truth_value(), v(2), null_truth_value()},
        {"bytes - 1.5", dispatch_minus, make_value<vi::bool_bytes>(bytes), v(1.5), null_truth_value()},
        {"1 - bytes", dispatch_minus, v(1), make_value<vi::bool_bytes>(bytes), null_truth_value()},
        {"6.0 % str_span", dispatch_modulus, v(6.0), make_value<vi::str_span>(str_rows), null_truth_value()},
        {"3 - ts_col", dispatch_minus, v(3), v(times_{{1, 0}}), null_truth_value()},
    });
}

// With no rows to look at, the kind of the result must come from the element types alone: an empty
// int64 span plus an int64 gives an empty int64 column, and divided by a double an empty double
// column.
TEST(ArithmeticOperators, EmptyColumnsKeepTheirResultKind) {
    const std::vector<std::int64_t> none;
    check_cases({
        {"empty int64_span + 1", dispatch_plus, make_value<vi::int64_span>(none), v(1), v(ints{})},
        {"1 - empty int64_span", dispatch_minus, v(1), make_value<vi::int64_span>(none), v(ints{})},
        {"empty int64_span / 2.0", dispatch_divide, make_value<vi::int64_span>(none), v(2.0), v(doubles{})},
        {"empty ts_col * 2", dispatch_times, v(times_{}), v(2), v(times_{})},
    });
}

// The left column sets the number of rows. A right column with fewer rows would be read past its
// end, so each of the five operators must refuse it; here 3 rows meet 2.
TEST(ArithmeticOperators, ShorterRightColumnIsRefused) {
    const condition_value left = v(ints{1, 2, 3});
    const std::vector<std::int64_t> two = {1, 2};
    for (const condition_dispatcher dispatch :
         {dispatch_plus, dispatch_minus, dispatch_times, dispatch_divide, dispatch_modulus}) {
        value_slot out;
        // Caught by hand because the error code is checked too; EXPECT_THROW would accept any
        // mvl_error_t.
        try {
            dispatch(out, node_binding{left}, make_value<vi::int64_span>(two));
            ADD_FAILURE() << "a shorter right column was read";
        } catch (mvl_error_t e) {
            EXPECT_EQ(e, MVL_E_INVALID_QUERY);
        }
        // The refusal must come before a result is placed, so a caller that catches the error
        // finds no partial column.
        EXPECT_FALSE(out.has_value());
    }
    // A longer right column is read for the left rows only.
    check_cases({{"longer right", dispatch_plus, v(ints{1}), v(ints{1, 2}), v(ints{2})}});
}

}  // namespace
}  // namespace mvl::query
