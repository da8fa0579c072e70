/*
 * Checks the binding from single cells up to whole conditions. Cells are converted directly first;
 * then conditions are bound to small hand-made rows and the result is compared by structure, and
 * in places folded to its truth, so that a wrong lookup and a wrong literal both show. Further
 * cases look at what the rebuild must leave alone, namely the input and the leaves that are not
 * references, and at a very long chain on a limited stack.
 */
#include "query/shaping/row_conditions.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "query/shaping/shaping_testing.h"
#include "query/tree/constant_folding.h"
#include "query/tree/small_stack_testing.h"
#include "query/tree/tree_substitution.h"
#include "query/tree/tree_testing.h"

namespace mvl::query::row_conditions_test {
namespace {

using testing::cbin;
using testing::cid;
using testing::cint;
using testing::ctext;
using namespace shaping_testing;

column_request_key plain_key(std::string table, std::string column) {
    column_request_key key;
    key.column = table_column_id{{}, std::move(table), std::move(column)};
    return key;
}

// NaN compares unequal even to itself, so `==` on doubles could not find it; the bits are
// compared, which also rejects a NaN with another payload or sign.
bool is_null_literal(const v0::conditional_expression& c) {
    const auto* d = std::get_if<double>(&c);
    return d != nullptr && std::bit_cast<std::uint64_t>(*d) == 0x7FF8000000000000u;
}

TEST(RowConditions, CellLiterals) {
    static const char with_nul[] = {'a', '\0', 'b'};
    const v0::conditional_expression nul_text(std::string(with_nul, sizeof with_nul));
    struct literal_case {
        const char* name;
        result_cell cell;
        v0::conditional_expression expected;
    };
    // The count 0xFFFFFFFF is the telling case: widened as a signed 32-bit value it would give -1
    // instead of 4294967295.
    const literal_case cases[] = {
        {"int64", int_cell(5), cint(5)},
        {"double", double_cell(2.5), v0::conditional_expression(2.5)},
        {"string with NUL bytes", bytes_cell(with_nul, sizeof with_nul, MVL_QUERY_CELL_STRING), nul_text},
        {"blob as a string", bytes_cell(with_nul, sizeof with_nul, MVL_QUERY_CELL_BLOB), nul_text},
        {"empty string", bytes_cell(nullptr, 0, MVL_QUERY_CELL_STRING), ctext("")},
        {"count widened without sign", count_cell(0xFFFFFFFFu), cint(4294967295)},
        {"time point", time_cell(7, 9), v0::conditional_expression(mvl::timespec{7, 9})},
    };
    for (const literal_case& c : cases) {
        SCOPED_TRACE(c.name);
        const v0::conditional_expression got = cell_to_condition_literal(c.cell);
        EXPECT_EQ(got.index(), c.expected.index());
        EXPECT_TRUE(structurally_equal(got, c.expected));
    }
    // None of these types has a literal of its own. The cell still holds the int64 1, so the check
    // also shows that the payload is ignored.
    for (const std::int32_t type : {-1, 6, 1000}) {
        result_cell cell = int_cell(1);
        cell.type = type;
        EXPECT_TRUE(is_null_literal(cell_to_condition_literal(cell))) << type;
    }
}

TEST(RowConditions, ReferencesBindToTheRowsCells) {
    const row_values row = {{plain_key("", "x"), int_cell(5)},
                            {plain_key("t", "y"), count_cell(0xFFFFFFFFu)}};
    // x > 3 on x = 5 binds to 5 > 3, true once folded.
    const auto bound = bind_row_condition(cbin<greater>(cid("x"), cint(3)), row);
    EXPECT_TRUE(structurally_equal(bound, cbin<greater>(cint(5), cint(3))));
    EXPECT_EQ(truth_value(rewrite_expression(bound)), truth_true);

    // A qualified reference meets its table's column only.
    EXPECT_TRUE(structurally_equal(bind_row_condition(cid("t", "y"), row), cint(4294967295)));
    // The row does hold a y, but under table t; the bare name carries an empty table, and the
    // lookup does not search other tables for it.
    EXPECT_TRUE(is_null_literal(bind_row_condition(cid("y"), row)));

    // A column the row lacks binds to NaN, the null: the comparison is never true.
    const auto absent = bind_row_condition(cbin<greater>(cid("z"), cint(3)), row);
    const auto* node = std::get_if<binary_condition_node<greater>>(&absent);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(is_null_literal((*node)->left));
    // Anything but true passes, so the test does not fix whether a null comparison folds to false
    // or to a state of its own.
    EXPECT_NE(truth_value(rewrite_expression(absent)), truth_true);
}

TEST(RowConditions, LeavesAreCopiedAndNodesRebuilt) {
    const row_values row = {{plain_key("", "s"), bytes_cell("abc", 3, MVL_QUERY_CELL_STRING)}};
    const v0::conditional_expression pattern(regex("^a.c$", true));
    const auto matched = cbin<match>(cid("s"), pattern);
    const auto bound = bind_row_condition(matched, row);
    const auto* node = std::get_if<binary_condition_node<match>>(&bound);
    ASSERT_NE(node, nullptr);
    const auto* kept = std::get_if<regex>(&(*node)->right);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->pattern, "^a.c$");
    // The copied leaf must still be able to match, not just carry its pattern text.
    EXPECT_TRUE(boost::regex_match(std::string("abc"), kept->compiled));
    // A new node: the input still holds its reference.
    EXPECT_NE(&**node, &*std::get<binary_condition_node<match>>(matched));
    EXPECT_TRUE(std::holds_alternative<identifier>(std::get<binary_condition_node<match>>(matched)->left));

    // With no reference in it, the condition must come back equal in structure, though its
    // operator nodes are rebuilt.
    const auto constant = cbin<and_>(cbin<equal>(ctext("a"), ctext("a")),
                                     testing::cun<not_>(v0::conditional_expression(false)));
    EXPECT_TRUE(structurally_equal(bind_row_condition(constant, row), constant));
}

// 200,000 terms bound and folded on a worker's stack: neither walk may recurse per node.
TEST(RowConditions, LongConditionsOnAWorkerStack) {
    std::vector<v0::conditional_expression> terms;
    // The bounds cycle through 0 to 6: x = 10 exceeds them all, so the chain is true, while x = 3
    // fails the fourth term, 3 > 3, so it is false.
    for (std::int64_t i = 0; i < 200'000; ++i) terms.push_back(cbin<greater>(cid("x"), cint(i % 7)));
    const auto chain =
        testing::left_deep(terms, [](v0::conditional_expression a, const v0::conditional_expression& b) {
            return cbin<and_>(std::move(a), b);
        });
    for (const auto& [x, expected] :
         {std::pair{std::int64_t{10}, truth_true}, std::pair{std::int64_t{3}, truth_false}}) {
        const row_values row = {{plain_key("", "x"), int_cell(x)}};
        int truth = 0;
        testing::run_on_stack(testing::worker_stack_sizes[1], [&] {
            truth = truth_value(rewrite_expression(bind_row_condition(chain, row)));
        });
        EXPECT_EQ(truth, expected) << x;
    }
}

}  // namespace
}  // namespace mvl::query::row_conditions_test
