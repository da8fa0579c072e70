// The operator dispatch: both type rules and negation as whole matrices, the kernel table as the
// second gate, the result's kind word by shape, and null operands.
#include "query/evaluation/operator_dispatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "query/evaluation/column_arithmetic_testing.h"

namespace mvl::query {
namespace {

// Lies outside the codes -1 to 5, so a refusal in a matrix cannot be mistaken for a result type.
constexpr std::int32_t R = 99;  // rejected with 0xB1000022
// Index i holds code i - 1, and the expected matrices below use the same order for rows and
// columns.
constexpr std::int32_t codes[7] = {-1, 0, 1, 2, 3, 4, 5};

// Turns a refusal into a value that can be compared. The rule comes as a callable so that it runs
// inside the try, and a wrong status is reported without ending the matrix.
std::int32_t outcome_of(const std::function<std::int32_t()>& rule) {
    try {
        return rule();
    } catch (mvl_error_t status) {
        EXPECT_EQ(status, MVL_E_INCOMPATIBLE_TYPE);
        return R;
    }
}

// Rows: left none, double, blob, int64, timestamp, count, string; columns: the right, same order.
TEST(OperatorDispatch, ArithmeticTypeRuleMatrix) {
    // The matrix is symmetric. In the int64 row, double gives 0 and count gives 2; the timestamp
    // row accepts only none and timestamp itself.
    const std::int32_t expected[7][7] = {
        {-1, -1, -1, -1, -1, -1, -1}, {-1, 0, R, 0, R, 0, R}, {-1, R, 1, R, R, R, R}, {-1, 0, R, 2, R, 2, R},
        {-1, R, R, R, 3, R, R},       {-1, 0, R, 2, R, 4, R}, {-1, R, R, R, R, R, 5},
    };
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 7; ++j)
            EXPECT_EQ(outcome_of([&] { return arithmetic_result_type(codes[i], codes[j]); }), expected[i][j])
                << codes[i] << " with " << codes[j];
}

// int64 with int64 joins decimal texts into a string.
TEST(OperatorDispatch, ConcatTypeRuleMatrix) {
    // Unlike arithmetic, the diagonal is not the code itself: double, timestamp and count refuse
    // their own kind, and int64 with int64 gives 5.
    const std::int32_t expected[7][7] = {
        {-1, -1, -1, -1, -1, -1, -1}, {-1, R, R, R, R, R, R}, {-1, R, 1, 5, R, R, 5}, {-1, R, 5, 5, R, R, 5},
        {-1, R, R, R, R, R, R},       {-1, R, R, R, R, R, R}, {-1, R, 5, 5, R, R, 5},
    };
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 7; ++j)
            EXPECT_EQ(outcome_of([&] { return concat_result_type(codes[i], codes[j]); }), expected[i][j])
                << codes[i] << " || " << codes[j];
}

TEST(OperatorDispatch, NegationTypeRule) {
    // Only count changes its code, from 4 to 2; blob, timestamp and string are refused.
    const std::int32_t expected[7] = {-1, 0, R, 2, R, 2, R};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(outcome_of([&] { return negation_result_type(codes[i]); }), expected[i]) << codes[i];
}

// One row at at(1) for each code, so that a failure in the tests comes from type or storage and
// not from missing rows. Code -1 gives a column without rows.
std::shared_ptr<timestamped_column> one_of_type(std::int32_t type) {
    using namespace testing;
    switch (type) {
        case 0:
            return reals({{at(1), 1.0}});
        case 1:
            return texts({{at(1), "b"}}, 1);
        case 2:
            return ints({{at(1), 1}});
        case 3:
            return points({{at(1), at(1)}});
        case 4:
            return column_of<std::int64_t>(4, {{at(1), 1}});
        case 5:
            return texts({{at(1), "s"}});
        default:
            return std::make_shared<timestamped_column>(2);
    }
}

// Pairs that pass the type rule and find no kernel, and pairs the rule refuses, both fail with
// 0xB1000022 and leave the operands as they were.
TEST(OperatorDispatch, KernelTableIsTheSecondGate) {
    // The operator instantiations share one signature, so a std::function lets a single table hold
    // them all.
    struct row {
        const char* what;
        std::function<std::shared_ptr<timestamped_column>(std::shared_ptr<timestamped_column>,
                                                          std::shared_ptr<timestamped_column>)>
            apply;
        std::int32_t left, right;
    };
    // The entries marked (rule) fail on the codes. The others pass first: double & double gives
    // code 0, count & double also 0, and none + string gives none, yet no kernel takes their
    // storages.
    const row rows[] = {
        {"string + string", apply_binary_operator<plus>, 5, 5},
        {"blob - blob", apply_binary_operator<minus>, 1, 1},
        {"timestamp * timestamp", apply_binary_operator<times>, 3, 3},
        {"timestamp / timestamp", apply_binary_operator<divide>, 3, 3},
        {"count & double", apply_binary_operator<bitwise_and>, 4, 0},
        {"double & double", apply_binary_operator<bitwise_and>, 0, 0},
        {"timestamp + int64 (rule)", apply_binary_operator<plus>, 3, 2},
        {"double || string (rule)", apply_binary_operator<concat>, 0, 5},
        {"count || string (rule)", apply_binary_operator<concat>, 4, 5},
        {"none || timestamp (no kernel)", apply_binary_operator<concat>, -1, 3},
        {"none + string (no kernel)", apply_binary_operator<plus>, -1, 5},
    };
    for (const row& r : rows) {
        // The test keeps its own reference to both operands during the call, so the left one does
        // not count as owned and can be inspected afterwards.
        const auto l = one_of_type(r.left);
        const auto rt = one_of_type(r.right);
        const std::size_t left_rows = l->size();
        const std::size_t right_rows = rt->size();
        // Starts as success so that a call that throws nothing fails the expectation below.
        mvl_error_t status = MVL_SUCCESS;
        try {
            r.apply(l, rt);
        } catch (mvl_error_t s) {
            status = s;
        }
        EXPECT_EQ(status, MVL_E_INCOMPATIBLE_TYPE) << r.what;
        EXPECT_EQ(l->size(), left_rows) << r.what;
        EXPECT_EQ(rt->size(), right_rows) << r.what;
    }
    // The three codes that negation refuses. Each operand is a temporary, as nothing is checked on
    // it afterwards.
    for (const std::int32_t type : {1, 3, 5}) {
        mvl_error_t status = MVL_SUCCESS;
        try {
            apply_unary_operator(one_of_type(type));
        } catch (mvl_error_t s) {
            status = s;
        }
        EXPECT_EQ(status, MVL_E_INCOMPATIBLE_TYPE) << type;
    }
}

// Two literals: kind 1; a literal with a one-row aggregate: 3; with a one-row computed column
// (a series): 2; negation keeps its operand's kind word.
TEST(OperatorDispatch, ResultKindFollowsTheShapes) {
    using namespace testing;
    // The arguments are type and value, with kind word 1 unless a third argument says otherwise,
    // as for the aggregate on the next line.
    const auto literal = single_of<std::int64_t>(2, 2);
    const auto one_row_aggregate = single_of<std::int64_t>(2, 3, 3);
    // Has one row, like the aggregate above, but kind word 2, so only the kind word makes it a
    // series.
    const auto one_row_series = column_of<std::int64_t>(2, {{at(1), 3}}, 2);
    // The opposite case: the kind word of an aggregate, but two rows, so it too counts as a
    // series.
    const auto two_row_aggregate = column_of<std::int64_t>(2, {{at(1), 3}, {at(2), 4}}, 3);
    struct row {
        const char* what;
        std::shared_ptr<timestamped_column> left, right;
        std::int32_t kind;
        std::vector<std::int64_t> values;
    };
    // The literal 2 applies to each row of the other side: 2 * 3 = 6, and for the two-row
    // aggregate 6 and 8. The aggregate appears on both sides to show that order does not change
    // the kind.
    const row rows[] = {
        {"two literals", literal, single_of<std::int64_t>(2, 3), 1, {6}},
        {"literal with a one-row aggregate", literal, one_row_aggregate, 3, {6}},
        {"one-row aggregate with a literal", one_row_aggregate, literal, 3, {6}},
        {"literal with a one-row series", literal, one_row_series, 2, {6}},
        {"literal with a two-row aggregate", literal, two_row_aggregate, 2, {6, 8}},
    };
    for (const row& r : rows) {
        const auto out = apply_binary_operator<times>(r.left, r.right);
        EXPECT_EQ(out->kind_word(), r.kind) << r.what;
        EXPECT_EQ(out->type(), 2) << r.what;
        EXPECT_EQ(out->rows<int64_rows>().values, r.values) << r.what;
    }
    // Asks the predicate directly about the operands used above, so a wrong kind can be traced to
    // the shape or to the rule for the result.
    EXPECT_TRUE(is_single_value(*one_row_aggregate));
    EXPECT_FALSE(is_single_value(*one_row_series));
    EXPECT_FALSE(is_single_value(*two_row_aggregate));
    EXPECT_FALSE(is_single_value(timestamped_column(1)));  // a literal column without its row
    EXPECT_EQ(apply_unary_operator(one_row_aggregate)->kind_word(), 3);
    // count negates to int64.
    const auto negated = apply_unary_operator(column_of<std::int64_t>(4, {{at(1), 7}}, 0));
    // The type changes from 4 to 2 while kind word 0 is carried over, and 7 becomes -7.
    EXPECT_EQ(negated->type(), 2);
    EXPECT_EQ(negated->kind_word(), 0);
    EXPECT_EQ(negated->rows<int64_rows>().values, std::vector<std::int64_t>{-7});
}

// Result types through whole operations: mixed pairs, count, texts.
TEST(OperatorDispatch, ResultTypesAndStorages) {
    using namespace testing;
    // The two int64-stored columns share the time at(1), so their rows meet; the double is a
    // literal and needs no matching time.
    const auto i = ints({{at(1), 4}});
    const auto d = single_of<double>(0, 0.5);
    const auto c = column_of<std::int64_t>(4, {{at(1), 3}});
    // Type and storage are checked apart because they are decided apart: the code by the type
    // rule, the storage by the kernel.
    EXPECT_EQ(apply_binary_operator<plus>(i, d)->type(), 0);
    EXPECT_EQ(apply_binary_operator<plus>(i, d)->kind(), storage_kind::real);
    EXPECT_EQ(apply_binary_operator<plus>(c, i)->type(), 2);
    EXPECT_EQ(apply_binary_operator<times>(c, d)->type(), 0);
    // 3 & 4 is 011 & 100, which is 0. The zero is an ordinary value and keeps its row.
    EXPECT_EQ(apply_binary_operator<bitwise_and>(c, i)->rows<int64_rows>().values,
              std::vector<std::int64_t>{0});
    // Two blobs stay blob; one string among the texts, or an int64 beside a text, makes the result
    // a string.
    EXPECT_EQ(apply_binary_operator<concat>(texts({{at(1), "a"}}, 1), texts({{at(1), "b"}}, 1))->type(), 1);
    EXPECT_EQ(apply_binary_operator<concat>(texts({{at(1), "a"}}, 1), texts({{at(1), "b"}}))->type(), 5);
    EXPECT_EQ(apply_binary_operator<concat>(texts({{at(1), "a"}}), i)->type(), 5);
}

// A missing operand computes as an empty series of type none (int64 storage, kind word 0).
TEST(OperatorDispatch, NullOperandsComputeAsEmptyColumns) {
    using namespace testing;
    // The middle row holds the int64 null, so it is expected to vanish from the sum while 5 and -2
    // pass unchanged.
    const auto right = ints({{at(1), 5}, {at(2), imin}, {at(3), -2}});
    const auto plus_out = apply_binary_operator<plus>(nullptr, right);
    EXPECT_EQ(plus_out->type(), -1);
    EXPECT_EQ(plus_out->kind_word(), 2);
    EXPECT_EQ((rows_of<std::int64_t>(*plus_out)),
              (std::vector<std::pair<mvl::timespec, std::int64_t>>{{at(1), 5}, {at(3), -2}}));
    // Both operands are replaced separately; none with none passes the rule, and the int64 kernel
    // then has no rows to work on.
    const auto both = apply_binary_operator<plus>(nullptr, nullptr);
    EXPECT_EQ(both->type(), -1);
    EXPECT_EQ(both->size(), 0u);
    EXPECT_EQ(both->kind_word(), 2);
    // Two missing texts join to nothing; a missing left adds no text before a string.
    EXPECT_EQ(apply_binary_operator<concat>(nullptr, nullptr)->size(), 0u);
    // The left side has int64 storage here, so this goes through the int64 with text kernel
    // although the type is none.
    EXPECT_EQ(text_rows_of(*apply_binary_operator<concat>(nullptr, texts({{at(1), "z"}}))),
              (std::vector<std::pair<mvl::timespec, std::string>>{{at(1), "z"}}));
    const auto negated = apply_unary_operator(nullptr);
    EXPECT_EQ(negated->type(), -1);
    // Negation keeps the kind word, so the 0 of the substituted column shows through, where the
    // binary operators above give 2.
    EXPECT_EQ(negated->kind_word(), 0);
    EXPECT_EQ(negated->size(), 0u);
}

// $timestamp of any storage: one row per row, the row's time as its value, the kind word kept.
TEST(OperatorDispatch, TimestampsAsValues) {
    using namespace testing;
    // Holds a null value and a null time on purpose: neither may cost a row, in contrast to
    // negation, which drops null values.
    const auto source = column_of<double>(0, {{at(1), dnan}, {at(2), 7.0}, {mvl::timespec::null(), 1.0}}, 3);
    const auto out = apply_timestamps_as_values(*source);
    EXPECT_EQ(out->type(), 3);
    // The same number as the type above with another meaning: this 3 is the aggregate kind word
    // taken from the source, kept although there are three rows.
    EXPECT_EQ(out->kind_word(), 3);
    EXPECT_EQ((rows_of<mvl::timespec>(*out)),
              (std::vector<std::pair<mvl::timespec, mvl::timespec>>{
                  {at(1), at(1)}, {at(2), at(2)}, {mvl::timespec::null(), mvl::timespec::null()}}));
    // Text storage gives timestamps as well, since the values of the operand play no part.
    EXPECT_EQ(apply_timestamps_as_values(*texts({{at(4), "x"}}))->rows<timestamp_rows>().values,
              std::vector<mvl::timespec>{at(4)});
}

}  // namespace
}  // namespace mvl::query
