/*
 * Checks condition evaluation from whole trees down to single dispatch cells, by tables of inputs
 * and expected answers. Trees go through evaluate_condition when no column is needed, through
 * bound_conditions when columns are, and through evaluate_condition_node when the raw value
 * matters and not just its truth. A table row carries a label that is printed when its check
 * fails, so a failing row names itself. Columns are handed over as spans, so the vectors behind
 * them are declared first and must stay alive and unmoved until the last evaluation. Where an
 * error is expected, an ADD_FAILURE after the call reports that nothing was thrown.
 */
#include "query/evaluation/condition_evaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>

#include "client/api.h"
#include "query/evaluation/binary_dispatch.h"
#include "query/evaluation/evaluation_testing.h"
#include "query/tree/constant_folding.h"
#include "query/tree/small_stack_testing.h"
#include "query/tree/tree_testing.h"
#include "query/tree/tree_walk.h"

namespace mvl::query {
namespace {

using testing::cbin;
using testing::cid;
using testing::cint;
using testing::ctext;
using testing::cun;
using condition = v0::conditional_expression;

using testing::bound_conditions;
using testing::int64_min;
// The kinds as evaluate_condition numbers them, shortened so that the expected column of a table
// stays readable.
constexpr std::int32_t T = 1, F = 2, N = 3, B = 4;

// The parameter type picks the literal's alternative. An int argument converts equally well to
// double and to bool, so the call would be ambiguous; integer literals go through cint instead.
condition lit(double d) {
    return condition(d);
}
condition lit(bool b) {
    return condition(b);
}
condition lit(mvl::timespec t) {
    return condition(t);
}
// A default-constructed condition is the NULL literal. It evaluates to false, unlike an unbound
// identifier, which gives the null truth.
condition null() {
    return condition();
}

// A cast to no unit: throws when evaluated, so it shows whether a child was evaluated.
condition throwing() {
    return cun<cast>(lit(mvl::timespec{1, 0}), cast{cast_type::none});
}

// No column is bound in this test, so cid("u") resolves to nothing and supplies the null truth
// wherever a row needs one.
TEST(EvaluateCondition, KindOfTrees) {
    struct row {
        const char* what;
        condition tree;
        std::int32_t kind;
    };
    // The rows with x pass only if the right operand is skipped, because evaluating it throws. A
    // null side leaves the answer to the other one: u AND false is false, u AND true stays null.
    // IN over two integers gives the null truth, so it behaves as u does. A negated NULL is still
    // the NULL value and therefore counts as false, not as null.
    const row rows[] = {
        {"NULL", null(), F},
        {"u", cid("u"), N},
        {"NOT NULL", cun<not_>(null()), T},
        {"NOT u", cun<not_>(cid("u")), N},
        {"0", cint(0), F},
        {"INT64_MIN", cint(int64_min), F},
        {"-0.0", lit(-0.0), F},
        {"NaN", lit(std::nan("")), F},
        {"''", ctext(""), F},
        {"-1", cint(-1), T},
        {"u AND false", cbin<and_>(cid("u"), lit(false)), F},
        {"false AND u", cbin<and_>(lit(false), cid("u")), F},
        {"u AND true", cbin<and_>(cid("u"), lit(true)), N},
        {"true AND u", cbin<and_>(lit(true), cid("u")), N},
        {"u OR true", cbin<or_>(cid("u"), lit(true)), T},
        {"u OR false", cbin<or_>(cid("u"), lit(false)), N},
        {"false OR u", cbin<or_>(lit(false), cid("u")), N},
        {"false AND x", cbin<and_>(lit(false), throwing()), F},
        {"true OR x", cbin<or_>(lit(true), throwing()), T},
        {"0 AND x", cbin<and_>(cint(0), throwing()), F},
        {"unsupported AND false", cbin<and_>(cbin<in_>(cint(1), cint(2)), lit(false)), F},
        {"unsupported AND true", cbin<and_>(cbin<in_>(cint(1), cint(2)), lit(true)), N},
        {"-(NULL)", cun<negation>(null()), F},
        {"-(-1)", cun<negation>(cint(-1)), T},
        {"-(0.0)", cun<negation>(lit(0.0)), F},
        {"CAST(ts)", cun<cast>(lit(mvl::timespec{1, 0}), cast{cast_type::epoch_s}), T},
    };
    for (const row& r : rows) EXPECT_EQ(evaluate_condition(r.tree), r.kind) << r.what;
}

// Each tree has to evaluate its throwing child: a true left does not decide an AND, a false left
// does not decide an OR, and plus and NOT skip nothing.
TEST(EvaluateCondition, AnEvaluatedThrowingChildPassesItsStatus) {
    for (const condition& tree : {cbin<and_>(lit(true), throwing()), cbin<or_>(lit(false), throwing()),
                                  cbin<plus>(throwing(), cint(1)), cun<not_>(throwing())}) {
        try {
            // The result does not matter: getting past this call already means that the status was
            // lost.
            evaluate_condition(tree);
            ADD_FAILURE() << "evaluated without the cast's status";
        } catch (mvl_error_t status) {
            EXPECT_EQ(status, MVL_E_INCOMPATIBLE_TYPE);
        }
    }
}

// Gives one byte per row. The list holds int so that callers can write plain 1 and 0, and the
// range constructor converts each to a byte.
std::vector<std::uint8_t> row_bytes(std::initializer_list<int> bits) {
    return std::vector<std::uint8_t>(bits.begin(), bits.end());
}

// Each result is read as one bit per row, so an operator that yields numbers or texts is checked
// through the truth of what it yields: non-zero and not null, or not empty.
TEST(EvaluateCondition, TextAndBitOperatorsOverBoundColumns) {
    const std::vector<std::int64_t> flags = {4, 3, int64_min}, two_rows = {1, 2}, codes = {0, 1, 2};
    const std::vector<std::string> texts = {"abc", "xabc", ""};
    const std::string k = "kz";
    // The first blob element points into this string, so the string must outlive the evaluations
    // and must not be modified. The other two elements are left at their defaults and do not match
    // 'k.*'.
    const std::vector<blob_element> blobs = {{reinterpret_cast<const std::uint8_t*>(k.data()),
                                              reinterpret_cast<const std::uint8_t*>(k.data()) + 2},
                                             {},
                                             {}};
    // The codes 0, 1, 2 of column y read as "ab", "cd", "ef" through this table, so IN compares
    // names and not codes.
    const symbol_table names = {{0, "ab"}, {1, "cd"}, {2, "ef"}};
    bound_conditions bound;
    bound.add("f", std::span<const std::int64_t>(flags));
    bound.add("short", std::span<const std::int64_t>(two_rows));
    bound.add("s", std::span<const std::string>(texts));
    bound.add("b", std::span<const blob_element>(blobs));
    bound.add("y", std::span<const std::int64_t>(codes), &names);
    find found;
    // One name comes from the decoded column y and one from the text column s, so the same set
    // selects row 1 of y and row 0 of s.
    found.entry_names = std::make_shared<std::set<std::string>>(std::set<std::string>{"cd", "abc"});
    struct row {
        const char* text;
        condition tree;
        std::vector<bool> bits;
    };
    // For f & 6 the rows give 4 & 6 = 4, 3 & 6 = 2 and a false last row, since int64_min is the
    // null marker and shares no bit with 6. The patterns must match the whole text: 'a.c' takes
    // "abc" but not "xabc". Concatenating '' leaves the text as it was, so only the empty row is
    // false.
    const row rows[] = {
        {"f & 6", cbin<bitwise_and>(cid("f"), cint(6)), {1, 1, 0}},
        {"s ~ 'a.c'", cbin<match>(cid("s"), condition(regex("a.c", true))), {1, 0, 0}},
        {"s ~* 'ABC'", cbin<insensitive_match>(cid("s"), condition(regex("ABC", false))), {1, 0, 0}},
        {"s !~ 'a.*'", cbin<no_match>(cid("s"), condition(regex("a.*", true))), {0, 1, 1}},
        {"b ~ 'k.*'", cbin<match>(cid("b"), condition(regex("k.*", true))), {1, 0, 0}},
        {"s || ''", cbin<concat>(cid("s"), ctext("")), {1, 1, 0}},
        {"y IN FIND", cbin<in_>(cid("y"), condition(found)), {0, 1, 0}},
        {"s IN FIND", cbin<in_>(cid("s"), condition(found)), {1, 0, 0}},
    };
    for (const row& r : rows) EXPECT_EQ(testing::bits_of(bound.evaluate(r.tree)), r.bits) << r.text;
    // Rows of one table pair up: a column of other rows is refused before a row is read.
    for (const condition& tree :
         {cbin<bitwise_and>(cid("f"), cid("short")), cbin<concat>(cid("s"), cid("short"))}) {
        try {
            bound.evaluate(tree);
            ADD_FAILURE() << "answered";
        } catch (mvl_error_t status) {
            EXPECT_EQ(status, MVL_E_INVALID_QUERY);
        }
    }
}

// Fixes which record comes back, not only its truth: a full bitmap and kind 1 are both true, yet
// the tests tell them apart.
TEST(EvaluateCondition, BitmapTruthsThroughAndOrNot) {
    const auto mixed = row_bytes({1, 0, 1});
    const auto all_set = row_bytes({1, 1, 1});
    const auto all_clear = row_bytes({0, 0, 0});
    const auto other = row_bytes({1, 1, 0});
    const auto longer = row_bytes({1, 0, 1, 1});
    // 65 rows need a second 64-bit word that holds a single row, which is where a flip could
    // disturb the unused bits.
    std::vector<std::uint8_t> clear65(65, 0);
    bound_conditions c;
    c.add("m", std::span<const std::uint8_t>(mixed));
    c.add("s", std::span<const std::uint8_t>(all_set));
    c.add("z", std::span<const std::uint8_t>(all_clear));
    c.add("o", std::span<const std::uint8_t>(other));
    c.add("l", std::span<const std::uint8_t>(longer));
    // A column of 0 rows has no bit set and also has every bit set, so it decides an AND as well
    // as an OR on the left.
    c.add("e", std::span<const std::uint8_t>());
    c.add("c65", std::span<const std::uint8_t>(clear65));

    struct row {
        const char* what;
        condition tree;
        std::int32_t kind;
        std::vector<bool> bits;
    };
    // Operand order shows in the kind. In true AND s the left gives way to the right, so the
    // bitmap of s comes back; in s AND true the full bitmap gives way and kind 1 comes back. When
    // the left decides, it is returned as it is, so z AND x stays a bitmap of zeros and does not
    // become kind 2. A null beside the mixed bitmap m makes the whole answer null, with no rows.
    const row rows[] = {
        {"m AND true", cbin<and_>(cid("m"), lit(true)), B, {1, 0, 1}},
        {"true AND m", cbin<and_>(lit(true), cid("m")), B, {1, 0, 1}},
        {"m OR false", cbin<or_>(cid("m"), lit(false)), B, {1, 0, 1}},
        {"m AND false", cbin<and_>(cid("m"), lit(false)), F, {}},
        {"m OR true", cbin<or_>(cid("m"), lit(true)), T, {}},
        {"true AND s", cbin<and_>(lit(true), cid("s")), B, {1, 1, 1}},
        {"s AND true", cbin<and_>(cid("s"), lit(true)), T, {}},
        {"false OR z", cbin<or_>(lit(false), cid("z")), B, {0, 0, 0}},
        {"z AND x", cbin<and_>(cid("z"), throwing()), B, {0, 0, 0}},
        {"s OR x", cbin<or_>(cid("s"), throwing()), B, {1, 1, 1}},
        {"m AND o", cbin<and_>(cid("m"), cid("o")), B, {1, 0, 0}},
        {"m OR o", cbin<or_>(cid("m"), cid("o")), B, {1, 1, 1}},
        {"u AND m", cbin<and_>(cid("u"), cid("m")), N, {}},
        {"m AND u", cbin<and_>(cid("m"), cid("u")), N, {}},
        {"m OR u", cbin<or_>(cid("m"), cid("u")), N, {}},
        {"e AND x", cbin<and_>(cid("e"), throwing()), B, {}},
        {"e OR x", cbin<or_>(cid("e"), throwing()), B, {}},
        {"m AND e", cbin<and_>(lit(true), cid("e")), B, {}},
        {"NOT m", cun<not_>(cid("m")), B, {0, 1, 0}},
        {"NOT z", cun<not_>(cid("z")), B, {1, 1, 1}},
    };
    for (const row& r : rows) {
        const condition_result got = c.evaluate(r.tree);
        EXPECT_EQ(got.kind, r.kind) << r.what;
        // Only kind 4 carries rows; the other kinds must leave the bitmap empty, so that no stale
        // rows travel with a decided or null truth.
        if (got.kind == B)
            EXPECT_EQ(testing::bits_of(got), r.bits) << r.what;
        else
            EXPECT_EQ(got.bitmap.size(), 0u) << r.what;
    }

    // 65 rows are 64 + 1, so after the flip the first word is all ones and the second holds only
    // bit 0. The 63 bits past the last row must stay clear, or a word-wise reader would see rows
    // that do not exist.
    const condition_result flipped = c.evaluate(cun<not_>(cid("c65")));
    EXPECT_EQ(flipped.bitmap.words(), (std::vector<std::uint64_t>{~std::uint64_t{0}, 1}));

    // Both operators are tried, once with the shorter bitmap on the left and once with the longer.
    // Neither m nor l decides on its own, so the row counts really meet.
    for (const condition& tree : {cbin<and_>(cid("m"), cid("l")), cbin<or_>(cid("l"), cid("m"))}) {
        try {
            c.evaluate(tree);
            ADD_FAILURE() << "bitmaps of 3 and 4 rows combined";
        } catch (mvl_error_t status) {
            EXPECT_EQ(status, MVL_E_INVALID_QUERY);
        }
    }
}

// Calls the conversion directly, without a tree, so that alternatives such as references and owned
// columns can be built by hand.
TEST(TruthOfValue, ScalarsAndColumns) {
    const std::string empty, a = "a";
    const regex no_pattern, pattern("a+", true);
    // Three states of a find: sets that were never allocated, sets that exist but are empty, and a
    // set with one value. Only the last one is true, and the first must not be dereferenced.
    find no_sets, empty_sets, with_values;
    empty_sets.entry_names = std::make_shared<std::set<std::string>>();
    empty_sets.values = std::make_shared<std::set<std::int64_t>>();
    with_values.values = std::make_shared<std::set<std::int64_t>>(std::set<std::int64_t>{4});
    struct row {
        const char* what;
        condition_value value;
        std::int32_t kind;
    };
    // Null markers are false next to ordinary values that look similar: int64_min is false but -1
    // is true, and NaN is false but infinity is true. For time points {int64_min, 0} is true, so
    // the seconds alone do not make a null. A text of one blank is not empty and is true. A value
    // that already is a truth keeps its kind.
    const row rows[] = {
        {"null", make_value<value_index::null>(), F},
        {"bool 1", make_value<value_index::boolean>(true), T},
        {"bool 0", make_value<value_index::boolean>(false), F},
        {"int64 0", make_value<value_index::int64>(0), F},
        {"int64 7", make_value<value_index::int64>(7), T},
        {"int64 min", make_value<value_index::int64>(int64_min), F},
        {"int64 -1", make_value<value_index::int64>(-1), T},
        {"0.0", make_value<value_index::double_>(0.0), F},
        {"-0.0", make_value<value_index::double_>(-0.0), F},
        {"NaN", make_value<value_index::double_>(std::nan("")), F},
        {"0.5", make_value<value_index::double_>(0.5), T},
        {"inf", make_value<value_index::double_>(std::numeric_limits<double>::infinity()), T},
        {"{0,0}", make_value<value_index::timespec>(mvl::timespec{0, 0}), F},
        {"{0,1}", make_value<value_index::timespec>(mvl::timespec{0, 1}), T},
        {"null time", make_value<value_index::timespec>(mvl::timespec::null()), F},
        {"{min,0}", make_value<value_index::timespec>(mvl::timespec{int64_min, 0}), T},
        {"''", make_value<value_index::string>(""), F},
        {"'a'", make_value<value_index::string>("a"), T},
        {"' '", make_value<value_index::string>(" "), T},
        {"ref ''", make_value<value_index::string_ref>(&empty), F},
        {"ref 'a'", make_value<value_index::string_ref>(&a), T},
        {"regex ''", make_value<value_index::regex_ref>(&no_pattern), F},
        {"regex 'a+'", make_value<value_index::regex_ref>(&pattern), T},
        {"find absent", make_value<value_index::find_ref>(&no_sets), F},
        {"find empty", make_value<value_index::find_ref>(&empty_sets), F},
        {"find values", make_value<value_index::find_ref>(&with_values), T},
        {"truth", make_value<value_index::truth>(condition_result(N)), N},
    };
    for (const row& r : rows) {
        const condition_result got = truth_of_value(r.value);
        EXPECT_EQ(got.kind, r.kind) << r.what;
        EXPECT_EQ(got.bitmap.size(), 0u) << r.what;
    }

    const std::uint8_t x = 0;
    // The byte behind the blobs is 0, yet rows 0 and 2 are true: the length of a blob counts and
    // not its content. The middle element begins and ends at the same place, so it is empty and
    // false.
    const blob_element blobs[] = {{&x, &x + 1}, {&x, &x}, {&x, &x + 1}};
    EXPECT_EQ(testing::bits_of(truth_of_value(make_value<value_index::blob_view>(std::span(blobs)))),
              (std::vector<bool>{1, 0, 1}));
    // A byte of 2 counts as true, so the test is for non-zero and not for the value 1.
    const std::uint8_t bytes[] = {1, 0, 2};
    EXPECT_EQ(testing::bits_of(truth_of_value(make_value<value_index::bool_bytes>(std::span(bytes)))),
              (std::vector<bool>{1, 0, 1}));
    // An owned column and a view of the same rows must give the same bits, with the int64_min row
    // false in both.
    const std::vector<std::int64_t> ints = {0, 7, int64_min, -1};
    EXPECT_EQ(testing::bits_of(truth_of_value(make_value<value_index::int64_col>(ints))),
              testing::bits_of(truth_of_value(make_value<value_index::int64_span>(std::span(ints)))));
    EXPECT_EQ(testing::bits_of(truth_of_value(make_value<value_index::int64_col>(ints))),
              (std::vector<bool>{0, 1, 0, 1}));
    const std::vector<std::string> texts = {"", "a", " "};
    EXPECT_EQ(testing::bits_of(truth_of_value(make_value<value_index::str_span>(std::span(texts)))),
              (std::vector<bool>{0, 1, 1}));
}

TEST(BoundColumns, ViewsWhereTheColumnLies) {
    const std::vector<double> doubles = {1.5, 0.0};
    const condition_value v = value_of_bound_column(std::span<const double>(doubles), nullptr);
    ASSERT_EQ(v.index(), value_index::double_span);
    // Equal data pointers show that the value is a view of the caller's rows and not a copy, so
    // those rows must outlive it.
    EXPECT_EQ(std::get<value_index::double_span>(v).data(), doubles.data());
    EXPECT_EQ(std::get<value_index::double_span>(v).size(), 2u);

    // A symbol table applies to int64 codes only. With one attached, the double column and the
    // text column both give the null truth, not their plain view.
    const symbol_table symbols = {{3, "x"}, {7, "y"}};
    EXPECT_TRUE(testing::is_null_truth(value_of_bound_column(std::span<const double>(doubles), &symbols)));
    const std::string text[] = {"t"};
    EXPECT_TRUE(testing::is_null_truth(value_of_bound_column(std::span<const std::string>(text), &symbols)));
    const std::uint8_t byte[] = {1};
    EXPECT_EQ(value_of_bound_column(std::span<const std::uint8_t>(byte), nullptr).index(),
              value_index::bool_bytes);

    // Decoding goes row by row, so the repeated code 7 gives "y" twice and the row order is kept.
    const std::vector<std::int64_t> codes = {7, 7, 3};
    const condition_value names = value_of_bound_column(std::span<const std::int64_t>(codes), &symbols);
    EXPECT_EQ(std::get<value_index::str_col>(names), (std::vector<std::string>{"y", "y", "x"}));
    // The pointer is valid but the length is 0: the answer is an empty text column, not the null
    // truth.
    EXPECT_TRUE(std::get<value_index::str_col>(
                    value_of_bound_column(std::span<const std::int64_t>(codes.data(), 0), &symbols))
                    .empty());

    // Code 3 has a name and code 9 has none. One missing code fails the whole column, even after a
    // row that decodes.
    const std::vector<std::int64_t> missing = {3, 9};
    try {
        value_of_bound_column(std::span<const std::int64_t>(missing), &symbols);
        ADD_FAILURE() << "a missing code was decoded";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "key not found");
    }
}

// The truth is taken from the decoded name: code 3 is non-zero, but its name is empty, so row 1 is
// false.
TEST(BoundColumns, SymbolColumnsDecodeInsideAnEvaluation) {
    const std::vector<std::int64_t> codes = {7, 3};
    const symbol_table symbols = {{3, ""}, {7, "y"}};
    bound_conditions c;
    c.add("sym", std::span<const std::int64_t>(codes), &symbols);
    EXPECT_EQ(testing::bits_of(c.evaluate(cid("sym"))), (std::vector<bool>{1, 0}));
}

// Evaluates with no bindings and an empty column map, and returns the value before it is turned
// into a truth, so that tests can look at its alternative and its payload.
condition_value unary(const condition& tree) {
    const bound_column_map none;
    return evaluate_condition_node({{}, {}, &none}, tree);
}

TEST(UnaryOperators, CastOfTimePoints) {
    // Coarser units drop the remainder: 123456789 ns within the second become 123456 us, 123 ms
    // and 0 s.
    const mvl::timespec t{1609459200, 123456789};
    const std::pair<cast_type, std::int64_t> rows[] = {{cast_type::epoch_ns, 1609459200123456789},
                                                       {cast_type::epoch_us, 1609459200123456},
                                                       {cast_type::epoch_ms, 1609459200123},
                                                       {cast_type::epoch_s, 1609459200}};
    // The null time point casts to int64_min nanoseconds, and the coarser units divide that
    // number, truncating toward zero: int64_min / 1000 is -9223372036854775, and so on down to
    // -9223372036 seconds.
    const std::pair<cast_type, std::int64_t> null_rows[] = {{cast_type::epoch_ns, int64_min},
                                                            {cast_type::epoch_us, -9223372036854775},
                                                            {cast_type::epoch_ms, -9223372036854},
                                                            {cast_type::epoch_s, -9223372036}};
    for (const auto& [type, expected] : rows)
        EXPECT_EQ(std::get<value_index::int64>(unary(cun<cast>(lit(t), cast{type}))), expected);
    for (const auto& [type, expected] : null_rows)
        EXPECT_EQ(std::get<value_index::int64>(unary(cun<cast>(lit(mvl::timespec::null()), cast{type}))),
                  expected);
    // The seconds are negative and the nanoseconds positive: -1 s + 500000000 ns is -500000000 ns,
    // which is -500 ms.
    EXPECT_EQ(std::get<value_index::int64>(
                  unary(cun<cast>(lit(mvl::timespec{-1, 500'000'000}), cast{cast_type::epoch_ms}))),
              -500);
    // A unit that is valid does not help when the operand is no time point: integer, NULL, double
    // and text all give the null truth, and nothing is thrown.
    for (const condition& operand : {cint(5), null(), lit(1.5), ctext("t")})
        EXPECT_TRUE(testing::is_null_truth(unary(cun<cast>(operand, cast{cast_type::epoch_s}))));
    // The aggregation node gives the null truth whichever of these operands it has, the time point
    // included.
    for (const condition& operand : {cint(5), null(), lit(mvl::timespec{1, 0})})
        EXPECT_TRUE(testing::is_null_truth(unary(cun<aggregation_op>(operand))));
}

// Reads the negated value itself, because several results, such as -0.0 and the int64 null marker,
// would look the same as a truth.
TEST(UnaryOperators, Negation) {
    EXPECT_EQ(unary(cun<negation>(null())).index(), value_index::null);
    // int64_min is the null marker and has no positive counterpart in 64 bits, so it must come
    // back unchanged and not be negated, which would overflow.
    EXPECT_EQ(std::get<value_index::int64>(unary(cun<negation>(cint(int64_min)))), int64_min);
    EXPECT_EQ(std::get<value_index::int64>(unary(cun<negation>(cint(5)))), -5);
    const double negative_zero = std::get<value_index::double_>(unary(cun<negation>(lit(0.0))));
    // -0.0 compares equal to 0.0, so the sign bit has to be checked as well.
    EXPECT_TRUE(negative_zero == 0.0 && std::signbit(negative_zero));
    EXPECT_EQ(std::get<value_index::boolean>(unary(cun<negation>(lit(false)))), true);
    // Negating a time point flips the seconds and drops the nanoseconds, so {-5, 300} gives {5,
    // 0}. A positive time point would fall below zero and is clamped to {0, 0}, as the next check
    // shows with {7, 0}.
    EXPECT_EQ(std::get<value_index::timespec>(unary(cun<negation>(lit(mvl::timespec{-5, 300})))),
              (mvl::timespec{5, 0}));
    EXPECT_EQ(std::get<value_index::timespec>(unary(cun<negation>(lit(mvl::timespec{7, 0})))),
              (mvl::timespec{0, 0}));
    EXPECT_TRUE(std::get<value_index::timespec>(unary(cun<negation>(lit(mvl::timespec::null())))).is_null());
    // Text, a regex and a truth have no negation. The last operand is built with NOT so that its
    // value is already a truth record when the negation sees it.
    for (const condition& operand : {ctext("t"), condition(regex("a", true)), cun<not_>(cint(1))})
        EXPECT_TRUE(testing::is_null_truth(unary(cun<negation>(operand))));

    const std::vector<mvl::timespec> times = {{5, 0}, {-3, 0}, {-3, 500'000'000}};
    bound_conditions c;
    c.add("t", std::span<const mvl::timespec>(times));
    // -t is ({0,0}, {3,0}, {3,0}): false, true, true.
    EXPECT_EQ(testing::bits_of(c.evaluate(cun<negation>(cid("t")))), (std::vector<bool>{0, 1, 1}));
    // A column of bytes is not negated row by row: the answer is the null truth with no bitmap.
    const std::uint8_t bytes[] = {1};
    c.add("b", std::span<const std::uint8_t>(bytes));
    EXPECT_EQ(c.evaluate(cun<negation>(cid("b"))).kind, N);
}

TEST(EvaluateCondition, ArithmeticOverBoundColumns) {
    // Row 3 holds the null marker of its type in q, p and m, so one bit position shows how each
    // operator treats null.
    const std::vector<std::int64_t> q = {7, 8, -3, int64_min, 1};
    const std::vector<double> p = {5.25, 6.0, -1.0, std::nan(""), 0.0};
    const mvl::timespec june{1'622'505'600, 0};  // 2021-06-01
    // Around the start of the day: one day later, one second earlier, exactly equal, null, and one
    // nanosecond later. Only the first and the last leave a difference above zero.
    const std::vector<mvl::timespec> m = {
        {june.seconds + 86'400, 0}, {june.seconds - 1, 0}, june, mvl::timespec::null(), {june.seconds, 1}};
    const std::vector<std::int64_t> shorter = {1, 2};
    bound_conditions c;
    c.add("q", std::span<const std::int64_t>(q));
    c.add("p", std::span<const double>(p));
    c.add("m", std::span<const mvl::timespec>(m));
    c.add("s", std::span<const std::int64_t>(shorter));
    struct row {
        const char* what;
        condition tree;
        std::vector<bool> bits;
    };
    // Division by zero must make each row false. An IEEE quotient such as 5.25 / 0.0 would be
    // infinity, which counts as true, so p / 0.0 would show it. NULL + q keeps the truth of q, so
    // NULL adds nothing and the null row stays false.
    const row rows[] = {
        // 1, 0, -1, 0 (MIN % 2), 1
        {"q % 2", cbin<modulus>(cid("q"), cint(2)), {1, 0, 1, 0, 1}},
        // 10.5 - 10.5, 12 - 10.5, ...: only the first row is zero
        {"p * 2 - 10.5", cbin<minus>(cbin<times>(cid("p"), cint(2)), lit(10.5)), {0, 1, 1, 0, 1}},
        // The time after the day begins, clamped at zero before it; the null time point too.
        {"m - 2021-06-01", cbin<minus>(cid("m"), lit(june)), {1, 0, 0, 0, 1}},
        {"q / 0", cbin<divide>(cid("q"), cint(0)), {0, 0, 0, 0, 0}},
        {"p / 0.0", cbin<divide>(cid("p"), lit(0.0)), {0, 0, 0, 0, 0}},
        {"q - q", cbin<minus>(cid("q"), cid("q")), {0, 0, 0, 0, 0}},
        {"NULL + q", cbin<plus>(null(), cid("q")), {1, 1, 1, 0, 1}},
    };
    for (const row& r : rows) EXPECT_EQ(testing::bits_of(c.evaluate(r.tree)), r.bits) << r.what;
    EXPECT_EQ(c.evaluate(cbin<times>(cid("q"), null())).kind, F);  // the NULL value is false
    try {
        c.evaluate(cbin<plus>(cid("q"), cid("s")));
        ADD_FAILURE() << "a right column of 2 rows read for 5";
    } catch (mvl_error_t status) {
        EXPECT_EQ(status, MVL_E_INVALID_QUERY);
    }
}

// Runs each dispatcher over all pairs of alternatives, so that a cell left without an answer shows
// up as an empty slot.
TEST(BinaryDispatch, EveryCellAnswersOrGivesTheNullTruth) {
    namespace vi = value_index;
    struct row {
        const char* name;
        condition_dispatcher dispatcher;
        // For these operators the right alternative alone decides whether a cell is null, so a
        // listed entry covers the whole row of left alternatives.
        std::set<std::size_t> null_cells;  // by right alternative
    };
    // The comparison, bitwise and text operators are checked cell by cell in their own tests.
    const row rows[] = {
        {"plus", dispatch_plus, {vi::blob_view}},
        {"minus", dispatch_minus, {vi::regex_ref, vi::find_ref, vi::blob_view}},
        {"times", dispatch_times, {}},
        {"divide", dispatch_divide, {}},
        {"modulus", dispatch_modulus, {}},
    };
    // Owns what the values refer to, so it must live as long as they are used.
    const testing::every_alternative storage;
    const auto values = storage.values();
    std::size_t null_cells = 0;
    for (const row& r : rows) {
        null_cells += r.null_cells.size();
        for (std::size_t right = 0; right < vi::count; ++right) {
            for (std::size_t left = 0; left < vi::count; ++left) {
                // A new slot for each cell: one that was reused could still hold the previous
                // answer and hide a cell that writes nothing.
                value_slot out;
                const node_binding node{values[left]};
                r.dispatcher(out, node, values[right]);
                if (r.null_cells.count(right) != 0)
                    EXPECT_TRUE(out && testing::is_null_truth(*out)) << r.name << " " << left << "/" << right;
                else
                    EXPECT_TRUE(out.has_value()) << r.name << " " << left << "/" << right;
            }
        }
    }
    // plus lists one right alternative, minus three and the others none, which makes 4. The sum
    // catches an edit of the table that changes how many alternatives are expected to be null.
    EXPECT_EQ(null_cells, 4u);
    // The case-insensitive operators share the dispatchers of the sensitive ones; in the tests
    // above the case rule is given to the regex itself.
    EXPECT_EQ(dispatcher_for<insensitive_match>(), dispatch_match);
    EXPECT_EQ(dispatcher_for<no_insensitive_match>(), dispatch_no_match);
}

// Constant folding and evaluation decide truth in separate code. Were they to differ on a literal,
// a condition would change its answer depending on whether it was folded first.
TEST(EvaluateCondition, WhereTheFoldDecidesTheEvaluatorAgrees) {
    const condition literals[] = {cint(0),
                                  cint(7),
                                  cint(int64_min),
                                  cint(-1),
                                  lit(0.0),
                                  lit(-0.0),
                                  lit(std::nan("")),
                                  lit(0.5),
                                  lit(true),
                                  lit(false),
                                  ctext(""),
                                  ctext("a"),
                                  lit(mvl::timespec{0, 0}),
                                  lit(mvl::timespec{0, 1}),
                                  lit(mvl::timespec::null()),
                                  null(),
                                  condition(regex("", true)),
                                  condition(regex("a", true))};
    for (const condition& l : literals) {
        for (const condition& tree : {l, cun<not_>(l)}) {
            const condition folded = rewrite_expression(tree);
            const int fold = truth_value(folded);
            // Where folding leaves the truth open there is nothing to compare.
            if (fold == truth_unknown) continue;
            // The unfolded tree is evaluated, and its kind is compared directly with the fold's
            // number, so both sides must use 1 for true and 2 for false.
            EXPECT_EQ(evaluate_condition(tree), fold) << tree.index() << " " << folded.index();
        }
    }
}

TEST(EvaluateCondition, LongChainsOnAWorkerStack) {
    std::vector<condition> terms;
    // Integer zeros alternate with -0.0, all false, so no term of the OR chain decides it and the
    // evaluator has to visit all 200000.
    for (int i = 0; i < 200'000; ++i) terms.push_back(i % 2 == 0 ? cint(0) : lit(-0.0));
    const condition ors =
        testing::left_deep(terms, [](condition a, const condition& b) { return cbin<or_>(std::move(a), b); });
    terms.back() = lit(true);
    // The operands are swapped, so this chain nests on the right, with the last term at the root.
    // That term is true, so the evaluator goes on to its right operand, where the integer 0
    // decides: the AND is false and its NOT is true.
    const condition ands = testing::left_deep(
        terms, [](condition a, const condition& b) { return cbin<and_>(b, std::move(a)); });
    // Here the negations sit on the right of a chain that is deep on the left. The last term is
    // true, and negating it gives false, which adds zero.
    const condition sums = testing::left_deep(
        terms, [](condition a, const condition& b) { return cbin<plus>(std::move(a), cun<negation>(b)); });
    std::int32_t or_kind = 0, and_kind = 0, sum_kind = 0;
    // 256 KiB would not hold 200000 nested calls, so a recursive evaluation would overflow here.
    // The NOT over the AND chain is also created and destroyed on this stack. Results leave
    // through the captured variables and are checked outside.
    testing::run_on_stack(256 * 1024, [&] {
        or_kind = evaluate_condition(ors);
        and_kind = evaluate_condition(cun<not_>(ands));
        sum_kind = evaluate_condition(sums);
    });
    EXPECT_EQ(or_kind, F);
    EXPECT_EQ(and_kind, T);
    EXPECT_EQ(sum_kind, F);  // zeros and false: the sum is 0.0
}

// With many bindings the first binding of each leaf still answers, by identity: a leaf bound twice
// reads its first column, a leaf bound to a column the map lacks and a leaf not bound at all give
// the null truth, and two leaves of one name read their own bindings.
TEST(EvaluateCondition, ManyBindingsResolveByLeafIdentity) {
    constexpr std::size_t leaves = 40;
    // All leaves carry the name "c", so a lookup by name could not tell them apart.
    std::vector<condition> terms;
    for (std::size_t i = 0; i < leaves; ++i)
        terms.push_back(cbin<equal>(cid("c"), cint(static_cast<int>(i))));
    const condition tree =
        testing::left_deep(terms, [](condition a, const condition& b) { return cbin<or_>(std::move(a), b); });
    // The identifier leaves in the order the evaluator reaches them, left to right.
    std::vector<const identifier*> ids;
    tree_walk::walk_stack<const condition*> pending;
    pending.push(&tree);
    while (!pending.empty()) {
        const condition* c = pending.pop();
        if (const auto* id = std::get_if<identifier>(c)) ids.push_back(id);
        const auto operands = tree_walk::operands_of(*c);
        // Operands are pushed last to first, so the left one is popped first and the leaves are
        // collected from left to right.
        for (std::size_t i = operands.count; i-- > 0;) pending.push(operands.at[i]);
    }
    // The bindings below index ids by term number, so a wrong count must stop the test here.
    ASSERT_EQ(ids.size(), leaves);
    // Column k holds the value k in row 0 and -1 in row 1.
    std::vector<std::vector<std::int64_t>> columns;
    for (std::size_t k = 0; k < leaves; ++k) columns.push_back({static_cast<std::int64_t>(k), -1});
    bound_column_map map;
    // The map holds spans into the inner vectors, so columns must not change from here on.
    for (std::size_t k = 0; k < leaves; ++k) map.emplace(k, std::span<const std::int64_t>(columns[k]));
    // Term i compares leaf i with i; its binding decides whether row 0 matches.
    const auto matched = [&](const std::vector<identifier_binding>& bindings) {
        const evaluation_context context{bindings, {}, &map};
        return testing::bits_of(to_truth(evaluate_condition_node(context, tree)));
    };
    std::vector<identifier_binding> own;
    // Leaf i reads column i, whose row 0 equals the literal i. Row 1 holds -1, which none of the
    // literals 0 to 39 equals.
    for (std::size_t i = 0; i < leaves; ++i) own.push_back({i, ids[i]});
    EXPECT_EQ(matched(own), (std::vector<bool>{1, 0}));
    // Every leaf bound to a column of another value: nothing matches.
    std::vector<identifier_binding> shifted;
    // Leaf 0 reads column 1, and so on; the modulus sends leaf 39 back to column 0.
    for (std::size_t i = 0; i < leaves; ++i) shifted.push_back({(i + 1) % leaves, ids[i]});
    EXPECT_EQ(matched(shifted), (std::vector<bool>{0, 0}));
    // The first binding of a leaf wins over a later one of the right column.
    std::vector<identifier_binding> twice = shifted;
    for (std::size_t i = 0; i < leaves; ++i) twice.push_back({i, ids[i]});
    EXPECT_EQ(matched(twice), (std::vector<bool>{0, 0}));
    std::vector<identifier_binding> right_first = own;
    right_first.insert(right_first.end(), shifted.begin(), shifted.end());
    EXPECT_EQ(matched(right_first), (std::vector<bool>{1, 0}));
    // Only leaf 7 bound to its own column.
    std::vector<identifier_binding> one = shifted;
    // Term 7 now compares 7 with 7, and since the terms are joined by OR, this one match sets row
    // 0.
    one[7].key = 7;
    EXPECT_EQ(matched(one), (std::vector<bool>{1, 0}));
    // A leaf among many bindings that are not its own, or bound to a key the map lacks, is null.
    const condition lone = cid("c");
    const auto& lone_leaf = std::get<identifier>(lone);
    const evaluation_context others{own, {}, &map};
    EXPECT_TRUE(testing::is_null_truth(evaluate_condition_node(others, lone)));
    std::vector<identifier_binding> lacking = own;
    // The leaf is bound, but the map has only the keys 0 to 39, so the lookup of the column fails,
    // not that of the leaf.
    lacking.push_back({1000, &lone_leaf});
    const evaluation_context missing{lacking, {}, &map};
    EXPECT_TRUE(testing::is_null_truth(evaluate_condition_node(missing, lone)));
    lacking.back().key = 0;  // column 0 holds 0 (false) and -1 (true)
    const evaluation_context found{lacking, {}, &map};
    EXPECT_EQ(testing::bits_of(to_truth(evaluate_condition_node(found, lone))), (std::vector<bool>{0, 1}));
}

}  // namespace
}  // namespace mvl::query
