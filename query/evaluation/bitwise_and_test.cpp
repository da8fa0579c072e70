// Bitwise AND over every operand pair: the 64-bit AND of integers, zeros for everything else, the
// row count of the column side, and the kernels against a per-row reference.
#include "query/evaluation/bitwise_and.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "client/api.h"
#include "query/evaluation/binary_dispatch.h"
#include "query/evaluation/evaluation_testing.h"

namespace mvl::query {
namespace {

namespace vi = value_index;
using testing::int64_min;

// Goes through the public dispatcher, so the choice by the right operand is tested along with the
// switch by the left. An empty slot is recorded as a failure and replaced by the null truth, so
// that the loops over the tables can go on to their next row.
condition_value and_of(const condition_value& left, const condition_value& right) {
    value_slot out;
    // The binding holds a reference to `left` and lasts until the end of this statement, which is
    // long enough because the result does not refer to it.
    dispatch_bitwise_and(out, node_binding{left}, right);
    EXPECT_TRUE(out.has_value());
    return out ? std::move(*out) : null_truth();
}

// The index check does not stop the test, so a wrong alternative still needs a value to return. No
// expected single result in these tests is 12345, so the caller's comparison fails as well.
std::int64_t single_of(const condition_value& v) {
    EXPECT_EQ(v.index(), vi::int64);
    const auto* x = std::get_if<vi::int64>(&v);
    return x != nullptr ? *x : 12345;
}

// Returns a copy of the column, so it may be called on a temporary result. As above, a wrong
// alternative gives a value that the tables do not expect.
std::vector<std::int64_t> column_of(const condition_value& v) {
    EXPECT_EQ(v.index(), vi::int64_col);
    const auto* x = std::get_if<vi::int64_col>(&v);
    return x != nullptr ? *x : std::vector<std::int64_t>{12345};
}

TEST(BitwiseAnd, SingleValuesGiveTheirAndOrZero) {
    // The text and the bytes are declared before the table because its operands point at them and
    // do not own them.
    const std::string text = "7";
    const std::vector<std::uint8_t> bytes = {1, 0, 1};
    struct row {
        condition_value left, right;
        std::int64_t result;
    };
    // In bits, 6 & 3 is 110 & 011 = 010, which is 2. -1 has all 64 bits set and gives back the
    // other operand, and int64_min has the sign bit alone, so it survives only where the other
    // side is negative. The remaining rows pair an integer with something that is not one, on
    // either side, and expect a single 0.
    const row rows[] = {
        {make_value<vi::int64>(6), make_value<vi::int64>(3), 2},
        {make_value<vi::int64>(-1), make_value<vi::int64>(5), 5},
        {make_value<vi::int64>(int64_min), make_value<vi::int64>(-1), int64_min},
        {make_value<vi::int64>(int64_min), make_value<vi::int64>(int64_min), int64_min},
        {make_value<vi::int64>(5), make_value<vi::double_>(4.0), 0},
        {make_value<vi::int64>(5), make_value<vi::boolean>(true), 0},
        {make_value<vi::null>(), make_value<vi::int64>(7), 0},
        {make_value<vi::int64>(7), make_value<vi::null>(), 0},
        {make_value<vi::int64>(7), make_value<vi::string_ref>(&text), 0},
        {make_value<vi::int64>(7), make_value<vi::truth>(condition_result(condition_result::true_kind)), 0},
        {make_value<vi::bool_bytes>(std::span(bytes)), make_value<vi::int64>(1), 0},
        {make_value<vi::int64>(1), make_value<vi::bool_bytes>(std::span(bytes)), 0},
    };
    for (const row& r : rows)
        EXPECT_EQ(single_of(and_of(r.left, r.right)), r.result) << r.left.index() << " & " << r.right.index();
}

TEST(BitwiseAnd, RowsGiveAColumnOfTheColumnSidesCount) {
    // The vectors outlive the table, whose span operands view them. Their lengths differ on
    // purpose of the checks: where two columns of unlike length meet, a count taken from the wrong
    // side shows in the length of the result.
    const std::vector<std::int64_t> ints = {12, -1, int64_min}, fives = {5, 6}, threes = {3, 3};
    const std::vector<double> doubles = {1.0, 3.0};
    const std::vector<std::string> texts = {"a", "b", "c"};
    const std::vector<mvl::timespec> times(4, mvl::timespec{1, 0});
    const std::vector<blob_element> blobs(2);
    // Five bytes meet two blobs below and the result has two rows, which shows that the bytes do
    // not count as a row operand.
    const std::vector<std::uint8_t> bytes = {1, 1, 1, 1, 1};
    row_bitmap five_rows(5);
    struct row {
        const char* name;
        condition_value left, right;
        std::vector<std::int64_t> result;
    };
    // The first two rows use 12 & 10 = 8 (1100 & 1010 = 1000), -1 & 10 = 10 and int64_min & 10 =
    // 0. The last row has no rows on the left and three on the right: it gives an empty column and
    // no error, since only two int64 sides must agree in length.
    const row rows[] = {
        {"int64_col & 10", make_value<vi::int64_col>(ints), make_value<vi::int64>(10), {8, 10, 0}},
        {"10 & int64_span",
         make_value<vi::int64>(10),
         make_value<vi::int64_span>(std::span(ints)),
         {8, 10, 0}},
        {"int64_col & int64_span",
         make_value<vi::int64_col>(fives),
         make_value<vi::int64_span>(std::span(threes)),
         {1, 2}},
        {"double_col & 1", make_value<vi::double_col>(doubles), make_value<vi::int64>(1), {0, 0}},
        {"7 & str_col", make_value<vi::int64>(7), make_value<vi::str_col>(texts), {0, 0, 0}},
        {"1 & ts_col", make_value<vi::int64>(1), make_value<vi::ts_col>(times), {0, 0, 0, 0}},
        {"NULL & int64_col", make_value<vi::null>(), make_value<vi::int64_col>(fives), {0, 0}},
        {"ts_span & true",
         make_value<vi::ts_span>(std::span(times)),
         make_value<vi::boolean>(true),
         {0, 0, 0, 0}},
        {"bitmap & int64_col",
         make_value<vi::truth>(condition_result(condition_result::bitmap_kind, five_rows)),
         make_value<vi::int64_col>(fives),
         {0, 0}},
        {"bool bytes & blob_view",
         make_value<vi::bool_bytes>(std::span(bytes)),
         make_value<vi::blob_view>(std::span(blobs)),
         {0, 0}},
        {"blob_view & str_col (left count)",
         make_value<vi::blob_view>(std::span(blobs)),
         make_value<vi::str_col>(texts),
         {0, 0}},
        {"int64_col & double_col (left count)",
         make_value<vi::int64_col>(ints),
         make_value<vi::double_span>(std::span(doubles)),
         {0, 0, 0}},
        {"0 rows & 1", make_value<vi::int64_col>(), make_value<vi::int64>(1), {}},
        {"0 rows & str_col", make_value<vi::str_span>(), make_value<vi::str_col>(texts), {}},
    };
    for (const row& r : rows) EXPECT_EQ(column_of(and_of(r.left, r.right)), r.result) << r.name;
}

TEST(BitwiseAnd, KernelsMatchAReferenceAtEveryRowCount) {
    // The seed is fixed, so each run draws the same numbers and a failure can be repeated.
    std::mt19937_64 rng(111);
    for (const std::size_t n : testing::edge_row_counts) {
        const auto a = testing::random_int64s(n, rng), b = testing::random_int64s(n, rng);
        const std::int64_t k = static_cast<std::int64_t>(rng());
        std::vector<std::int64_t> both(n), with_k(n);
        for (std::size_t i = 0; i < n; ++i) {
            // The reference takes the AND on unsigned values and casts back. In two's complement
            // this keeps every bit, so it must equal the signed AND of the kernels.
            both[i] = static_cast<std::int64_t>(static_cast<std::uint64_t>(a[i]) &
                                                static_cast<std::uint64_t>(b[i]));
            with_k[i] =
                static_cast<std::int64_t>(static_cast<std::uint64_t>(a[i]) & static_cast<std::uint64_t>(k));
        }
        // The same numbers come once as an owning column and once as a view, so both ways of
        // holding int64 rows are tested on the left, and again on the right inside the loop.
        for (const condition_value& left :
             {make_value<vi::int64_col>(a), make_value<vi::int64_span>(std::span(a))}) {
            EXPECT_EQ(column_of(and_of(left, make_value<vi::int64_col>(b))), both) << n;
            EXPECT_EQ(column_of(and_of(left, make_value<vi::int64_span>(std::span(b)))), both) << n;
            EXPECT_EQ(column_of(and_of(left, make_value<vi::int64>(k))), with_k) << n;
            // Swapping the sides reaches the kernel with the single value on the left. AND is
            // commutative, so the same reference serves both orders.
            EXPECT_EQ(column_of(and_of(make_value<vi::int64>(k), left)), with_k) << n;
            // A double makes the result all zeros but keeps the n rows, and for n = 0 the answer
            // is an empty column.
            EXPECT_EQ(column_of(and_of(left, make_value<vi::double_>(1.0))), std::vector<std::int64_t>(n, 0))
                << n;
        }
    }
}

// Three left rows meet two right rows, so pairing them would read a third right element that does
// not exist. Both the owning and the viewed right side must be refused.
TEST(BitwiseAnd, AShorterRightColumnIsRefusedUnread) {
    const std::vector<std::int64_t> three = {1, 2, 3}, two = {1, 2};
    for (const condition_value& right :
         {make_value<vi::int64_col>(two), make_value<vi::int64_span>(std::span(two))}) {
        value_slot out;
        const condition_value left = make_value<vi::int64_span>(std::span(three));
        // A catch by value matches the type without integer conversions, so the thrown constant
        // must itself be an mvl_error_t. An exception of another type leaves the test and fails
        // it.
        try {
            dispatch_bitwise_and(out, node_binding{left}, right);
            ADD_FAILURE() << "answered";
        } catch (mvl_error_t status) {
            EXPECT_EQ(status, MVL_E_INVALID_QUERY);
        }
        // The refusal must come before anything is constructed in the slot, so the caller never
        // sees a partial column.
        EXPECT_FALSE(out.has_value());
    }
}

TEST(BitwiseAnd, EveryCellGivesANumberOfTheRightShape) {
    // Held in a named object for the whole test, as the values may refer to what it stores.
    const testing::every_alternative storage;
    const auto values = storage.values();
    // The alternatives that count as row operands, the same nine that and_rows_of names. A truth
    // and the boolean bytes are absent, so a pair made of those must give a single number. An
    // alternative that becomes a row operand has to be added in both places.
    const std::set<std::size_t> rows = {vi::int64_col, vi::double_col,  vi::ts_col,
                                        vi::str_col,   vi::double_span, vi::int64_span,
                                        vi::ts_span,   vi::blob_view,   vi::str_span};
    for (std::size_t right = 0; right < vi::count; ++right) {
        for (std::size_t left = 0; left < vi::count; ++left) {
            // Nothing here catches, so a cell that throws ends the test at that pair.
            const condition_value result = and_of(values[left], values[right]);
            const std::string where = std::to_string(left) + " & " + std::to_string(right);
            const bool integers = (left == vi::int64 || left == vi::int64_col || left == vi::int64_span) &&
                                  (right == vi::int64 || right == vi::int64_col || right == vi::int64_span);
            // Every one-row operand holds 1 (the blob is empty): integers AND to 1, others to 0.
            const std::int64_t expected = integers ? 1 : 0;
            // One row operand on either side is enough for a column. The braces make a vector of
            // one element with the value `expected`; parentheses would take it as a count.
            if (rows.count(left) || rows.count(right))
                EXPECT_EQ(column_of(result), std::vector<std::int64_t>{expected}) << where;
            else
                EXPECT_EQ(single_of(result), expected) << where;
        }
    }
}

}  // namespace
}  // namespace mvl::query
