/*
 * Runs the six comparison dispatchers on hand-written cases and on random rows, and checks each
 * answer as a short text. compared() calls a dispatcher on two operands and shown() turns the
 * result into a word or a string of bits. The expected text comes either from a fixed table or
 * from reference(), a second implementation of the rules that works on plain values. operand_rows
 * draws rows from small pools of edge values and offers the same rows as owning column, span and
 * blob view, so one expected string serves all storage forms. The last tests cover the length
 * check and call kernels directly.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <compare>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "client/api.h"
#include "query/evaluation/binary_dispatch.h"
#include "query/evaluation/comparison_kernels.h"
#include "query/evaluation/evaluation_testing.h"
#include "query/tree/constant_folding.h"
#include "query/tree/tree_substitution.h"
#include "query/tree/tree_testing.h"

namespace mvl::query::comparison_tests {
namespace {

namespace vi = value_index;
using testing::int64_min;

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// Above 2^53 a double can no longer hold every integer: 2^53 + 1 lies halfway between two doubles
// and rounds to 2^53. An int64 of that value therefore equals the double 2^53 but not the int64
// 2^53, which tells a comparison in doubles from one in integers.
constexpr std::int64_t two_53 = std::int64_t{1} << 53;

enum op_id { eq, ne, lt, le, gt, ge };

// dispatch and id must name the same operator, since the tests run the first and ask reference()
// about the second. name only appears in failure messages.
struct op_case {
    const char* name;
    condition_dispatcher dispatch;
    op_id id;
};
const op_case all_ops[] = {{"=", dispatch_equal, eq},   {"<>", dispatch_not_equal, ne},
                           {"<", dispatch_less, lt},    {"<=", dispatch_less_equal, le},
                           {">", dispatch_greater, gt}, {">=", dispatch_greater_equal, ge}};

// A result written as "true", "false", "null" (the null truth) or its bits ("101").
std::string shown(const condition_value& v) {
    // A pair of single values answers with the bool alternative, while a column answers with a
    // truth record. They are written differently, "true" against "1", so a one-row column cannot
    // pass for a scalar answer.
    if (const bool* b = std::get_if<vi::boolean>(&v)) return *b ? "true" : "false";
    const auto* r = std::get_if<vi::truth>(&v);
    if (r == nullptr) return "alternative " + std::to_string(v.index());
    // The null truth is picked out before the bitmap check, and any other record that is not a
    // bitmap is written with its kind number. Bits are thus only read from a bitmap, and an
    // unexpected result fails with a text that says what came back.
    if (testing::is_null_truth(v)) return "null";
    if (r->kind != condition_result::bitmap_kind) return "kind " + std::to_string(r->kind);
    std::string bits;
    // One character per row, in row order, so comparing the strings also compares the row counts.
    // A bitmap of no rows gives an empty string, which is different from the "empty slot" of
    // compared().
    for (bool bit : testing::bits_of(*r)) bits += bit ? '1' : '0';
    return bits;
}

// The slot starts empty on each call, so a dispatcher that returns without writing is reported as
// "empty slot" rather than read. An exception from the dispatcher is not caught here and ends the
// calling test.
std::string compared(condition_dispatcher dispatch, const condition_value& left,
                     const condition_value& right) {
    value_slot out;
    dispatch(out, node_binding{left}, right);
    if (!out) return "empty slot";
    return shown(*out);
}

// The value only views the vector's elements. The vector must outlive the value and must not grow
// meanwhile; passing a temporary would leave the span dangling after the statement.
template <class T>
condition_value span_of(const std::vector<T>& v) {
    return condition_value(std::span<const T>(v));
}

// Each blob is a begin and end pointer into the bytes of its text, nothing is copied. The strings
// must stay alive and in place: short strings may keep their bytes inside the string object, so
// even moving them can invalidate the blobs. An empty text gives begin == end, which is the null
// marker of a blob row.
std::vector<blob_element> blobs_of(const std::vector<std::string>& texts) {
    std::vector<blob_element> out;
    for (const std::string& t : texts) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(t.data());
        out.push_back({p, p + t.size()});
    }
    return out;
}

TEST(Comparisons, RowsOfTheRules) {
    // The exact type of x picks the alternative: true arrives as a bool, std::int64_t{1} as an
    // int64, and &abc as a pointer to a text. Operands given as pointers or spans refer to the
    // locals below, which therefore have to be declared before the table and live as long as it.
    const auto v = [](auto x) { return condition_value(x); };
    // The second value is the next double after 2.0. Against the double 2.0 it counts as equal
    // through almost_equal (bits 110), but against the int64 2 the comparison is exact and it does
    // not (bits 100).
    const std::vector<double> near_two = {2.0, 2.0000000000000004, nan_value};
    const std::vector<std::int64_t> above_53 = {two_53 + 1};
    const std::vector<double> one_nan_three = {1.0, nan_value, 3.0};
    const std::vector<double> one_nan_zero = {1.0, nan_value, 0.0};
    const std::vector<std::int64_t> one_min_three = {1, int64_min, 3};
    const std::vector<double> only_nan = {nan_value};
    // {5, -1} keeps its negative nanoseconds, and the null time takes part as an ordinary stored
    // value that sorts below the others. For {5,5} > column the rows give 1, 0 (5,6 is later), 1,
    // 1, 1, hence "10111".
    const std::vector<mvl::timespec> around_5_5 = {{5, 4}, {5, 6}, {4, 9}, mvl::timespec::null(), {5, -1}};
    const std::vector<mvl::timespec> around_10_5 = {{10, 5}, {10, 4}, {9, 999'999'999}, {11, 0}};
    const std::vector<double> one_two_zero = {1.0, 2.0, 0.0};
    const std::vector<std::int64_t> minus5_0_1 = {-5, 0, 1};
    const std::vector<std::string> b_a_empty = {"b", "a", ""};
    const std::vector<std::string> empty_x = {"", "x"};
    const std::vector<std::string> ab_empty = {"ab", ""};
    const auto ab_empty_blobs = blobs_of(ab_empty);
    // Both patterns have the same text and differ only in the flag. The table expects them to be
    // unequal, and the one built with true to come first, so <= is true and > is false.
    const regex sensitive("ab", true), insensitive("ab", false);
    // The table does not fix whether two default-constructed finds are equal: the expected text of
    // its = and <> rows is computed from f1 == f2. An ordering of two finds is expected to be the
    // null truth.
    const find f1, f2;
    // A span of bytes is not a column for comparisons. Against a bool or an int64 column the table
    // expects the null truth, and against the NULL literal a single true or false, not one bit per
    // byte.
    const std::vector<std::uint8_t> bytes = {1, 0};
    const std::vector<std::int64_t> ints3 = {1, 2, 3};
    const std::vector<mvl::timespec> times2 = {{1, 0}, {2, 0}};
    const std::string abc = "abc";
    const auto text = [](std::string_view s) { return condition_value(std::string(s)); };
    // Builds a truth record from its kind number alone. Two such records are expected to compare
    // to the null truth, and even the one the table calls a null record is not null to the NULL
    // literal: = gives false and <> gives true.
    const auto truth = [](std::int32_t kind) { return condition_value(condition_result(kind)); };
    const condition_value null_lit = null_literal{};

    struct row {
        const char* what;
        condition_dispatcher dispatch;
        condition_value left, right;
        const char* expected;
    };
    // Grouped by operand type: numbers, the NULL literal, times, bools against rows, texts and
    // blobs, patterns and finds, then pairs that do not compare. Note the pair around
    // 1.0000000000000002 and 1.0: = is true because it tolerates the last digit, yet <= is false
    // because orderings are exact. For doubles, <= is thus not the same as "< or =", and rewriting
    // one into the other would break these rows.
    const row rows[] = {
        {"int64 2 = double_col", dispatch_equal, v(std::int64_t{2}), v(near_two), "100"},
        {"double 2.0 = double_col", dispatch_equal, v(2.0), v(near_two), "110"},
        {"int64_col 2^53+1 = double 2^53", dispatch_equal, v(above_53), v(static_cast<double>(two_53)), "1"},
        {"int64_col 2^53+1 = int64 2^53", dispatch_equal, v(above_53), v(two_53), "0"},
        {"double_col = NaN", dispatch_equal, v(one_nan_three), v(nan_value), "010"},
        {"double_col <> NaN", dispatch_not_equal, v(one_nan_three), v(nan_value), "101"},
        {"double_col < 2.0", dispatch_less, span_of(one_nan_three), v(2.0), "100"},
        {"NaN = NaN", dispatch_equal, v(nan_value), v(nan_value), "true"},
        {"NaN <> NaN", dispatch_not_equal, v(nan_value), v(nan_value), "false"},
        {"NaN <= NaN", dispatch_less_equal, v(nan_value), v(nan_value), "false"},
        {"1.0000000000000002 <= 1.0", dispatch_less_equal, v(1.0000000000000002), v(1.0), "false"},
        {"1.0000000000000002 = 1.0", dispatch_equal, v(1.0000000000000002), v(1.0), "true"},
        {"1.0 = 1.0000000000000004", dispatch_equal, v(1.0), v(1.0000000000000004), "false"},
        {"0.30000000000000004 = 0.3", dispatch_equal, v(0.30000000000000004), v(0.3), "true"},
        {"0.0 = 1e-310", dispatch_equal, v(0.0), v(1e-310), "true"},
        {"-1e-310 = 1e-310", dispatch_equal, v(-1e-310), v(1e-310), "false"},
        {"inf = inf", dispatch_equal, v(inf), v(inf), "true"},
        {"inf = DBL_MAX", dispatch_equal, v(inf), v(DBL_MAX), "false"},
        {"int64 1 = 1.0000000000000002", dispatch_equal, v(std::int64_t{1}), v(1.0000000000000002), "false"},
        {"MIN < 0", dispatch_less, v(int64_min), v(std::int64_t{0}), "true"},
        {"true > false", dispatch_greater, v(true), v(false), "true"},
        {"int64 2 > true", dispatch_greater, v(std::int64_t{2}), v(true), "true"},
        {"1.0 = true", dispatch_equal, v(1.0), v(true), "true"},
        {"double_col <> NULL", dispatch_not_equal, v(one_nan_zero), null_lit, "101"},
        {"double_col = NULL", dispatch_equal, v(one_nan_zero), null_lit, "010"},
        {"double_col > NULL", dispatch_greater, v(one_nan_zero), null_lit, "000"},
        {"int64_col = NULL", dispatch_equal, v(one_min_three), null_lit, "010"},
        {"NaN row <= NULL", dispatch_less_equal, v(only_nan), null_lit, "1"},
        {"NaN row < NULL", dispatch_less, v(only_nan), null_lit, "0"},
        {"NULL = NaN", dispatch_equal, null_lit, v(nan_value), "true"},
        {"NULL <> NaN", dispatch_not_equal, null_lit, v(nan_value), "false"},
        {"NULL >= NaN", dispatch_greater_equal, null_lit, v(nan_value), "true"},
        {"NULL < 5", dispatch_less, null_lit, v(std::int64_t{5}), "false"},
        {"NULL = MIN", dispatch_equal, null_lit, v(int64_min), "true"},
        {"NULL = true", dispatch_equal, null_lit, v(true), "false"},
        {"NULL <> false", dispatch_not_equal, null_lit, v(false), "true"},
        {"NULL = NULL", dispatch_equal, null_lit, null_lit, "true"},
        {"NULL <> NULL", dispatch_not_equal, null_lit, null_lit, "false"},
        {"NULL <= null time", dispatch_less_equal, null_lit, v(mvl::timespec::null()), "true"},
        {"NULL < null time", dispatch_less, null_lit, v(mvl::timespec::null()), "false"},
        {"NULL = {0,0}", dispatch_equal, null_lit, v(mvl::timespec{0, 0}), "false"},
        {"{5,5} > ts_col", dispatch_greater, v(mvl::timespec{5, 5}), v(around_5_5), "10111"},
        {"{10,5} <= ts_col", dispatch_less_equal, v(mvl::timespec{10, 5}), span_of(around_10_5), "1001"},
        {"{1,1e9} = {2,0}", dispatch_equal, v(mvl::timespec{1, 1'000'000'000}), v(mvl::timespec{2, 0}),
         "false"},
        {"null time < {0,0}", dispatch_less, v(mvl::timespec::null()), v(mvl::timespec{0, 0}), "true"},
        {"true = double_col", dispatch_equal, v(true), v(one_two_zero), "100"},
        {"true < double_col", dispatch_less, v(true), v(one_two_zero), "010"},
        {"true >= double_col", dispatch_greater_equal, v(true), span_of(one_two_zero), "101"},
        {"false < int64 rows", dispatch_less, v(false), v(minus5_0_1), "001"},
        {"false <= int64 rows", dispatch_less_equal, v(false), span_of(minus5_0_1), "011"},
        {"true > int64 rows", dispatch_greater, v(true), v(minus5_0_1), "110"},
        {"false > int64 rows", dispatch_greater, v(false), span_of(minus5_0_1), "100"},
        {"'abc' < 'abd'", dispatch_less, text("abc"), text("abd"), "true"},
        {"'ab' < 'abc'", dispatch_less, text("ab"), v(&abc), "true"},
        {"'' < 'a'", dispatch_less, text(""), text("a"), "true"},
        {"'B' < 'a'", dispatch_less, text("B"), text("a"), "true"},
        {"0xE9 > 'zzz'", dispatch_greater, text("\xE9"), text("zzz"), "true"},
        {"'abc' = 'abc\\0'", dispatch_equal, v(&abc), text(std::string_view("abc\0", 4)), "false"},
        {"a\\0b > a\\0a", dispatch_greater, text(std::string_view("a\0b", 3)),
         text(std::string_view("a\0a", 3)), "true"},
        {"a\\0 > a", dispatch_greater, text(std::string_view("a\0", 2)), text("a"), "true"},
        {"'' = ''", dispatch_equal, text(""), text(""), "true"},
        {"blob ('ab', '') = 'ab'", dispatch_equal, span_of(ab_empty_blobs), text("ab"), "10"},
        {"'ab' = blob ('ab', '')", dispatch_equal, text("ab"), span_of(ab_empty_blobs), "10"},
        {"blob < str_col", dispatch_less, span_of(ab_empty_blobs), v(empty_x), "01"},
        {"str_col ('b','a','') > 'a'", dispatch_greater, v(b_a_empty), text("a"), "100"},
        {"NULL > str_col", dispatch_greater, null_lit, v(empty_x), "00"},
        {"NULL <> str_col", dispatch_not_equal, null_lit, v(empty_x), "01"},
        {"NULL >= str_span", dispatch_greater_equal, null_lit, span_of(empty_x), "10"},
        {"NULL < str_span", dispatch_less, null_lit, span_of(empty_x), "00"},
        {"NULL = ''", dispatch_equal, null_lit, text(""), "true"},
        {"NULL > ''", dispatch_greater, null_lit, text(""), "false"},
        {"NULL = blob", dispatch_equal, null_lit, span_of(ab_empty_blobs), "01"},
        {"pattern = pattern/i", dispatch_equal, v(&sensitive), v(&insensitive), "false"},
        {"pattern <= pattern/i", dispatch_less_equal, v(&sensitive), v(&insensitive), "true"},
        {"pattern > pattern/i", dispatch_greater, v(&sensitive), v(&insensitive), "false"},
        {"pattern = pattern", dispatch_equal, v(&sensitive), v(&sensitive), "true"},
        {"NULL = pattern", dispatch_equal, null_lit, v(&sensitive), "false"},
        {"NULL <> pattern", dispatch_not_equal, null_lit, v(&sensitive), "true"},
        {"FIND <> FIND", dispatch_not_equal, v(&f1), v(&f2), (f1 == f2) ? "false" : "true"},
        {"FIND = FIND", dispatch_equal, v(&f1), v(&f2), (f1 == f2) ? "true" : "false"},
        {"FIND < FIND", dispatch_less, v(&f1), v(&f2), "null"},
        {"NULL = FIND", dispatch_equal, null_lit, v(&f1), "false"},
        {"int64 = timespec", dispatch_equal, v(std::int64_t{1}), v(mvl::timespec{1, 0}), "null"},
        {"timespec < int64_col", dispatch_less, v(mvl::timespec{1, 0}), v(ints3), "null"},
        {"ts_col = double_col", dispatch_equal, v(times2), v(near_two), "null"},
        {"int64 5 = '5'", dispatch_equal, v(std::int64_t{5}), text("5"), "null"},
        {"text = pattern", dispatch_equal, text("ab"), v(&sensitive), "null"},
        {"str_col = pattern", dispatch_equal, v(empty_x), v(&sensitive), "null"},
        {"true record = true record", dispatch_equal, truth(1), truth(1), "null"},
        {"null record <> null record", dispatch_not_equal, truth(3), truth(3), "null"},
        {"bytes = true", dispatch_equal, span_of(bytes), v(true), "null"},
        {"int64_col < bytes", dispatch_less, v(ints3), span_of(bytes), "null"},
        {"bytes = NULL", dispatch_equal, span_of(bytes), null_lit, "false"},
        {"bytes <> NULL", dispatch_not_equal, span_of(bytes), null_lit, "true"},
        {"bytes < NULL", dispatch_less, span_of(bytes), null_lit, "false"},
        {"NULL = bytes", dispatch_equal, null_lit, span_of(bytes), "false"},
        {"NULL <> bytes", dispatch_not_equal, null_lit, span_of(bytes), "true"},
        {"NULL < bytes", dispatch_less, null_lit, span_of(bytes), "false"},
        {"null record = NULL", dispatch_equal, truth(3), null_lit, "false"},
        {"null record <> NULL", dispatch_not_equal, truth(3), null_lit, "true"},
        {"NULL > truth", dispatch_greater, null_lit, truth(1), "false"},
    };
    for (const row& r : rows) EXPECT_EQ(compared(r.dispatch, r.left, r.right), r.expected) << r.what;
}

// ---- Against a reference written here: random rows of every comparable element kind.

// A single value of a row or operand as the reference reads it.
using plain = std::variant<std::int64_t, double, mvl::timespec, std::string>;

// Orders two plain values, with the variant index doubling as the kind number 0 to 3 used by the
// tests. Only a's index is looked at for times and texts, so b must hold the same alternative or
// std::get throws; callers ensure this by skipping pairs that comparable() rejects.
std::partial_ordering order_of(const plain& a, const plain& b) {
    if (a.index() == 2) {
        const auto& x = std::get<2>(a);
        const auto& y = std::get<2>(b);
        if (x.seconds != y.seconds)
            return x.seconds < y.seconds ? std::partial_ordering::less : std::partial_ordering::greater;
        // Reached only with equal seconds. The fields are taken as stored, so {1, 1000000000} is
        // less than {2, 0} although both describe the same moment.
        return x.nanoseconds <=> y.nanoseconds;
    }
    if (a.index() == 3) {
        const std::string& x = std::get<3>(a);
        const std::string& y = std::get<3>(b);
        for (std::size_t k = 0; k < x.size() && k < y.size(); ++k) {
            // char may be signed, and then the byte 0xE9 would be negative and sort before every
            // ASCII letter. As unsigned it is 233, above the 122 of 'z', so "\xE9" is greater than
            // "zzz".
            const auto p = static_cast<unsigned char>(x[k]), q = static_cast<unsigned char>(y[k]);
            if (p != q) return p < q ? std::partial_ordering::less : std::partial_ordering::greater;
        }
        // All shared bytes are equal here, so the shorter text comes first: "ab" before "abc" (2 <
        // 3). A zero byte counts like any other, which puts "a" before "a\0" (1 < 2).
        return x.size() <=> y.size();
    }
    // Two integers must be compared before the conversion below. As doubles, 2^53 and 2^53 + 1
    // would become equal.
    if (a.index() == 0 && b.index() == 0) return std::get<0>(a) <=> std::get<0>(b);
    const auto as_double = [](const plain& p) {
        return p.index() == 0 ? static_cast<double>(std::get<0>(p)) : std::get<1>(p);
    };
    // With a NaN on either side the result is unordered, which is neither less, equivalent nor
    // greater. That makes all four orderings false in reference(), as the kernels have it.
    return as_double(a) <=> as_double(b);
}

// almost_equal applies only when both values are doubles; a mixed pair is equal only if order_of
// finds it equivalent. For 1.0000000000000002 the double 1.0 gives true and the int64 1 gives
// false. The kernels use the same almost_equal, so the tolerance itself is pinned by the fixed
// table and not by this function.
bool reference(op_id op, const plain& a, const plain& b) {
    const auto o = order_of(a, b);
    const bool same = a.index() == 1 && b.index() == 1 ? almost_equal(std::get<1>(a), std::get<1>(b))
                                                       : o == std::partial_ordering::equivalent;
    switch (op) {
        case eq:
            return same;
        case ne:
            return !same;
        case lt:
            return o == std::partial_ordering::less;
        case le:
            // Uses the exact order and not same, so two doubles that are only almost equal satisfy
            // <= in one direction only.
            return o == std::partial_ordering::less || o == std::partial_ordering::equivalent;
        case gt:
            return o == std::partial_ordering::greater;
        // ge is handled by the default branch, so an operator added to op_id without its own case
        // would be answered as >=.
        default:
            return o == std::partial_ordering::greater || o == std::partial_ordering::equivalent;
    }
}

// The pools are small so that equal values meet often in random pairs, about one time in nine for
// two integers. Both number pools hold 2^53, which lets the mixed pairs reach the rounding case of
// 2^53 + 1. The int64 minimum is here as the null marker and as the smallest value.
const std::int64_t int_pool[] = {
    0, 1, 2, -1, -5, int64_min, std::numeric_limits<std::int64_t>::max(), two_53, two_53 + 1};
const double double_pool[] = {0.0,        -0.0, 1.0,  1.0000000000000002,          2.0,    -1.5,   nan_value,
                              -nan_value, inf,  -inf, static_cast<double>(two_53), 1e-310, -1e-310};
// {int64_min, 0} shares its seconds with the null time but is not null, so a null test that looked
// at the seconds alone would be caught. Between the two, the nanoseconds decide and the null time
// sorts first.
const mvl::timespec time_pool[] = {
    mvl::timespec::null(), {int64_min, 0}, {0, 0},           {-3, 500'000'000}, {5, 5}, {5, 4}, {5, -1},
    {1, 1'000'000'000},    {2, 0},         {-1, 999'999'999}};
// Texts with a zero byte are built with an explicit length, because a constructor from a literal
// alone would stop at the first zero and turn "a\0b" into "a".
const std::string text_pool[] = {"",
                                 "a",
                                 "ab",
                                 "abc",
                                 "abd",
                                 "B",
                                 std::string("a\0a", 3),
                                 std::string("a\0b", 3),
                                 std::string("a\0", 2),
                                 "\xE9",
                                 "zzz"};

// The rows of one operand in every form that holds them, with their plain values.
struct operand_rows {
    // plain_rows runs parallel to the one typed vector that the kind fills, row for row; the other
    // typed vectors stay empty. The expected bits are computed from it while the dispatchers read
    // the typed columns.
    std::vector<plain> plain_rows;
    std::vector<std::int64_t> ints;
    std::vector<double> doubles;
    std::vector<mvl::timespec> times;
    std::vector<std::string> texts;
    std::vector<blob_element> blobs;

    // kind: 0 int64, 1 double, 2 time, 3 text
    operand_rows(int kind, std::size_t n, std::mt19937_64& rng) {
        for (std::size_t i = 0; i < n; ++i) {
            switch (kind) {
                case 0:
                    ints.push_back(int_pool[rng() % std::size(int_pool)]);
                    plain_rows.emplace_back(ints.back());
                    break;
                case 1:
                    doubles.push_back(double_pool[rng() % std::size(double_pool)]);
                    plain_rows.emplace_back(doubles.back());
                    break;
                case 2:
                    times.push_back(time_pool[rng() % std::size(time_pool)]);
                    plain_rows.emplace_back(times.back());
                    break;
                default:
                    texts.push_back(text_pool[rng() % std::size(text_pool)]);
                    plain_rows.emplace_back(texts.back());
            }
        }
        // Has to come after the loop: texts reallocates while it grows, and blobs taken earlier
        // would point to strings that have moved. For the same reason a copy of this object would
        // have blobs that still view the texts of its source. For the other kinds texts is empty
        // and so is blobs.
        blobs = blobs_of(texts);
    }

    // The column forms of the kind: owning, span (and the blob view for texts).
    std::vector<condition_value> columns(int kind) const {
        // kind must be the one given to the constructor, otherwise the columns come out empty. The
        // span forms view this object's vectors, so the values returned must not outlive it.
        switch (kind) {
            case 0:
                return {condition_value(ints), span_of(ints)};
            case 1:
                return {condition_value(doubles), span_of(doubles)};
            case 2:
                return {condition_value(times), span_of(times)};
            default:
                return {condition_value(texts), span_of(texts), span_of(blobs)};
        }
    }
};

condition_value single_of(const plain& p) {
    return std::visit([](const auto& x) { return condition_value(x); }, p);
}

// Which kinds meet: numbers with numbers, times with times, texts with texts.
bool comparable(int a, int b) {
    // Accepts 6 of the 16 kind pairs: each of the four kinds with itself, plus int64 with double
    // in either order.
    return a == b || (a <= 1 && b <= 1);
}

TEST(Comparisons, KernelsAgreeWithTheReferenceOnRandomRows) {
    // The seed is fixed, and the standard defines the output of this generator exactly, so each
    // run draws the same rows and a failure can be repeated. Adding a draw anywhere changes all
    // rows after it.
    std::mt19937_64 rng(63);
    for (const op_case& op : all_ops) {
        for (int lk = 0; lk < 4; ++lk) {
            for (int rk = 0; rk < 4; ++rk) {
                if (!comparable(lk, rk)) continue;
                for (std::size_t n : testing::edge_row_counts) {
                    // Both columns get the same row count, so the refusal of a shorter right
                    // column never comes into play here.
                    const operand_rows left(lk, n, rng), right(rk, n, rng);
                    const operand_rows one_left(lk, 1, rng), one_right(rk, 1, rng);
                    const plain& ls = one_left.plain_rows[0];
                    const plain& rs = one_right.plain_rows[0];
                    // Computes the expected bits row by row with bit_of and compares them with the
                    // dispatcher's answer for one pair of storage forms. The alternatives in the
                    // message tell which form failed, as all forms of a kind hold the same rows.
                    // With no rows, an empty bitmap is still required.
                    const auto expect_bits = [&](const condition_value& l, const condition_value& r,
                                                 const auto& bit_of, const char* shape) {
                        std::string expected;
                        for (std::size_t i = 0; i < n; ++i) expected += bit_of(i) ? '1' : '0';
                        EXPECT_EQ(compared(op.dispatch, l, r), expected)
                            << op.name << " " << shape << " kinds " << lk << "/" << rk << " alternatives "
                            << l.index() << "/" << r.index() << " rows " << n;
                    };
                    for (const condition_value& lc : left.columns(lk)) {
                        expect_bits(
                            lc, single_of(rs),
                            [&](std::size_t i) { return reference(op.id, left.plain_rows[i], rs); },
                            "column-single");
                        // Every left form meets every right form, so owning columns, spans and
                        // blob views are also mixed with one another: nine combinations for two
                        // text columns, four for numbers or times.
                        for (const condition_value& rc : right.columns(rk))
                            expect_bits(
                                lc, rc,
                                [&](std::size_t i) {
                                    return reference(op.id, left.plain_rows[i], right.plain_rows[i]);
                                },
                                "column-column");
                    }
                    for (const condition_value& rc : right.columns(rk))
                        expect_bits(
                            single_of(ls), rc,
                            [&](std::size_t i) { return reference(op.id, ls, right.plain_rows[i]); },
                            "single-column");
                }
            }
        }
    }
}

// A scalar pair gives the bool that the kernel gives as the bit of a one-row column, on either side.
TEST(Comparisons, ScalarAnswersEqualTheBitsOfOneRowColumns) {
    std::mt19937_64 rng(64);
    std::size_t pairs = 0;
    for (const op_case& op : all_ops) {
        for (int lk = 0; lk < 4; ++lk) {
            for (int rk = 0; rk < 4; ++rk) {
                if (!comparable(lk, rk)) continue;
                for (int round = 0; round < 40; ++round) {
                    const operand_rows l(lk, 1, rng), r(rk, 1, rng);
                    const std::string scalar =
                        compared(op.dispatch, single_of(l.plain_rows[0]), single_of(r.plain_rows[0]));
                    // Stops the test on anything but a bool. The next line maps every text other
                    // than "true" to "0", so a null truth would otherwise be taken for false.
                    ASSERT_TRUE(scalar == "true" || scalar == "false") << scalar;
                    const std::string bit = scalar == "true" ? "1" : "0";
                    for (const condition_value& lc : l.columns(lk))
                        EXPECT_EQ(compared(op.dispatch, lc, single_of(r.plain_rows[0])), bit) << op.name;
                    for (const condition_value& rc : r.columns(rk))
                        EXPECT_EQ(compared(op.dispatch, single_of(l.plain_rows[0]), rc), bit) << op.name;
                    EXPECT_EQ(scalar == "true", reference(op.id, l.plain_rows[0], r.plain_rows[0]));
                    ++pairs;
                }
            }
        }
    }
    // Guards against a loop that silently skips work. The six kind pairs are the two number kinds
    // in all four orders, times with times and texts with texts, which makes 1440 pairs.
    EXPECT_EQ(pairs, 6u * 6u * 40u);  // operators, kind pairs, rounds
}

// A bool meets numbers as the int64 0 or 1, on either side, as a single value and against rows.
TEST(Comparisons, BoolsMeetNumbersAsZeroAndOne) {
    std::mt19937_64 rng(66);
    for (const op_case& op : all_ops) {
        for (bool b : {false, true}) {
            // The reference has no bool, so it is given the int64 instead. This also fixes how a
            // bool meets doubles: as an integer it compares exactly, and true = 1.0000000000000002
            // is false although 1.0 = 1.0000000000000002 is true.
            const plain as_int = std::int64_t{b ? 1 : 0};
            const condition_value single_bool = b;
            for (int kind = 0; kind < 2; ++kind) {
                for (std::size_t n : testing::edge_row_counts) {
                    const operand_rows rows(kind, n, rng);
                    std::string bool_left, bool_right;
                    for (const plain& p : rows.plain_rows) {
                        // Each side needs its own expected string because the orderings are not
                        // symmetric: for a row 2, true < 2 is 1 but 2 < true is 0.
                        bool_left += reference(op.id, as_int, p) ? '1' : '0';
                        bool_right += reference(op.id, p, as_int) ? '1' : '0';
                    }
                    for (const condition_value& column : rows.columns(kind)) {
                        EXPECT_EQ(compared(op.dispatch, single_bool, column), bool_left) << op.name << b;
                        EXPECT_EQ(compared(op.dispatch, column, single_bool), bool_right) << op.name << b;
                    }
                    // Without rows there is no first value to take as the single operand;
                    // plain_rows[0] would read past the end.
                    if (n == 0) continue;
                    const condition_value first = single_of(rows.plain_rows[0]);
                    EXPECT_EQ(compared(op.dispatch, single_bool, first),
                              bool_left[0] == '1' ? "true" : "false");
                    EXPECT_EQ(compared(op.dispatch, first, single_bool),
                              bool_right[0] == '1' ? "true" : "false");
                }
            }
            for (bool other : {false, true})
                EXPECT_EQ(compared(op.dispatch, single_bool, condition_value(other)),
                          reference(op.id, as_int, std::int64_t{other ? 1 : 0}) ? "true" : "false");
        }
    }
}

// The NULL literal against rows of every kind, on both sides: = <= >= the null rows, <> the
// others, < > none; the bitmap keeps the column's row count.
TEST(Comparisons, NullLiteralTestsEveryRowKind) {
    std::mt19937_64 rng(65);
    const condition_value null_lit = null_literal{};
    for (const op_case& op : all_ops) {
        for (int kind = 0; kind < 4; ++kind) {
            for (std::size_t n : testing::edge_row_counts) {
                const operand_rows rows(kind, n, rng);
                std::string expected;
                for (const plain& p : rows.plain_rows) {
                    // The null markers are spelled out here without holds_null_marker, so a wrong
                    // marker in the kernels shows up as a difference. A time is null only if both
                    // fields hold the minimum, and x != x holds for a NaN of either sign. Blob
                    // columns are checked against the texts' answer, an empty blob standing for an
                    // empty text.
                    const bool is_null = std::visit(
                        [](const auto& x) {
                            using X = std::decay_t<decltype(x)>;
                            if constexpr (std::is_same_v<X, std::int64_t>)
                                return x == int64_min;
                            else if constexpr (std::is_same_v<X, double>)
                                return x != x;
                            else if constexpr (std::is_same_v<X, mvl::timespec>)
                                return x.seconds == int64_min && x.nanoseconds == int64_min;
                            else
                                return x.empty();
                        },
                        p);
                    // For the rows 1, NaN, 0.0 this gives 010 for =, <= and >=, 101 for <> and 000
                    // for < and >.
                    const bool bit = op.id == ne ? !is_null : (op.id == lt || op.id == gt) ? false : is_null;
                    expected += bit ? '1' : '0';
                }
                // The same string is expected with the literal on the left and on the right, since
                // its test depends only on the row and the operator, not on the side.
                for (const condition_value& column : rows.columns(kind)) {
                    EXPECT_EQ(compared(op.dispatch, column, null_lit), expected)
                        << op.name << " " << column.index();
                    EXPECT_EQ(compared(op.dispatch, null_lit, column), expected)
                        << op.name << " " << column.index();
                }
            }
        }
    }
}

// ---- A right column shorter than the left one is refused through the evaluator's check.

TEST(Comparisons, ShorterRightColumnIsRefused) {
    using testing::cbin;
    using testing::cid;
    const std::vector<double> doubles3 = {1.0, 2.0, 3.0};
    const std::vector<std::int64_t> ints2 = {1, 2}, ints4 = {1, 2, 3, 4};
    const std::vector<mvl::timespec> times3 = {{1, 0}, {2, 0}, {3, 0}}, times2 = {{1, 0}, {2, 0}};
    const std::vector<std::string> texts3 = {"a", "b", "c"}, texts2 = {"a", "b"};
    const auto blobs2 = blobs_of(texts2);
    const auto blobs3 = blobs_of(texts3);
    // The names are bound to spans, so the vectors and blobs above must outlive c; being declared
    // first, they are destroyed after it.
    testing::bound_conditions c;
    c.add("d3", std::span<const double>(doubles3));
    c.add("i2", std::span<const std::int64_t>(ints2));
    c.add("i4", std::span<const std::int64_t>(ints4));
    c.add("t3", std::span<const mvl::timespec>(times3));
    c.add("t2", std::span<const mvl::timespec>(times2));
    c.add("s3", std::span<const std::string>(texts3));
    c.add("s2", std::span<const std::string>(texts2));
    c.add("b2", std::span<const blob_element>(blobs2));
    c.add("b3", std::span<const blob_element>(blobs3));
    using condition = v0::conditional_expression;
    struct row {
        const char* what;
        condition tree;
    };
    // The left column has three rows and the right one two in each case. The cases cover mixed
    // numbers, times, texts, blobs and a text column against a blob column, so that each family of
    // element types is shown to be checked.
    const row refused[] = {
        {"numbers", cbin<less>(cid("d3"), cid("i2"))},
        {"numbers =", cbin<equal>(cid("d3"), cid("i2"))},
        {"times", cbin<greater_equal>(cid("t3"), cid("t2"))},
        {"texts", cbin<not_equal>(cid("s3"), cid("s2"))},
        {"blobs", cbin<less_equal>(cid("b3"), cid("b2"))},
        {"text against blobs", cbin<equal>(cid("s3"), cid("b2"))},
    };
    for (const row& r : refused) {
        try {
            c.evaluate(r.tree);
            // Reached only if evaluate returned normally, so a missing refusal fails the test
            // instead of passing unnoticed. An exception of another type is not caught here and
            // fails the test as well.
            ADD_FAILURE() << r.what << ": compared past the right column";
        } catch (mvl_error_t status) {
            EXPECT_EQ(status, MVL_E_INVALID_QUERY) << r.what;
        }
    }
    // A longer right column: the left count decides.
    EXPECT_EQ(testing::bits_of(c.evaluate(cbin<less>(cid("d3"), cid("i4")))), (std::vector<bool>{0, 0, 0}));
    // Two rows on the left give two bits: "a" and "b" match the first two blobs, and the third
    // blob is never compared.
    EXPECT_EQ(testing::bits_of(c.evaluate(cbin<equal>(cid("s2"), cid("b3")))), (std::vector<bool>{1, 1}));

    // The kernel refuses before its slot is filled.
    value_slot out;
    // Called directly, without the evaluator in front, so this exercises the kernel's own length
    // check. The counts 3 and 2 are passed by hand, and the check must come before the first row
    // is read because the integers end after two.
    EXPECT_THROW(kernels::compare_rows_rows<equal>(out, doubles3.data(), 3, ints2.data(), 2), mvl_error_t);
    EXPECT_FALSE(out.has_value());
}

// The named kernels are the family's members.
TEST(Comparisons, NamedDoubleKernels) {
    // Against 1.0 only 0.5 is less, giving 0001: the NaN is not less than anything. For equality
    // the second row counts through almost_equal, giving 1100, where an exact comparison would
    // give 1000.
    const std::vector<double> rows = {1.0, 1.0000000000000002, nan_value, 0.5};
    value_slot less_out, equal_out;
    kernels::less_double_col_double(less_out, rows.data(), rows.size(), 1.0);
    kernels::equal_double_col_double(equal_out, rows.data(), rows.size(), 1.0);
    EXPECT_EQ(shown(*less_out), "0001");
    EXPECT_EQ(shown(*equal_out), "1100");
}

}  // namespace
}  // namespace mvl::query::comparison_tests
