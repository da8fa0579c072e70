#include "query/shaping/row_ordering.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "query/shaping/shaping_testing.h"

namespace mvl::query::row_ordering_test {
namespace {

using namespace shaping_testing;

// The byte strings of the cells below live as long as the program.
const char* const kept_bytes[] = {"abc", "abcd", "abd", "\x7f", "\x80", ""};

TEST(RowOrdering, CompareCells) {
    struct cell_case {
        const char* name;
        result_cell a, b;
        int expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const cell_case cases[] = {
        {"NULL before a value", null_cell(), int_cell(std::numeric_limits<std::int64_t>::min()), -1},
        {"NULL equals NULL", null_cell(), null_cell(), 0},
        {"a double before an int64 whatever the values", double_cell(1e300), int_cell(-5), -1},
        {"an int64 after a double", int_cell(-5), double_cell(1e300), 1},
        {"a blob before a string", text_cell(kept_bytes[2], MVL_QUERY_CELL_BLOB), text_cell(kept_bytes[0]),
         -1},
        {"abc before abcd", text_cell(kept_bytes[0]), text_cell(kept_bytes[1]), -1},
        {"abcd before abd", text_cell(kept_bytes[1]), text_cell(kept_bytes[2]), -1},
        {"abd after abc", text_cell(kept_bytes[2]), text_cell(kept_bytes[0]), 1},
        {"equal strings", text_cell(kept_bytes[1]), text_cell(kept_bytes[1]), 0},
        {"bytes are unsigned", text_cell(kept_bytes[4]), text_cell(kept_bytes[3]), 1},
        {"the empty string first", text_cell(kept_bytes[5]), text_cell(kept_bytes[3]), -1},
        {"signed int64", int_cell(-1), int_cell(1), -1},
        {"doubles by value", double_cell(2.5), double_cell(-2.5), 1},
        {"NaN equals any double", double_cell(nan), double_cell(1.0), 0},
        {"any double equals NaN", double_cell(-1.0), double_cell(nan), 0},
        {"time points by nanoseconds on equal seconds", time_cell(5, 2), time_cell(5, 1), 1},
        {"negative seconds before zero", time_cell(-1, 999'999'999), time_cell(0, 0), -1},
        {"counts unsigned", count_cell(0xFFFFFFFFu), count_cell(1), 1},
    };
    for (const cell_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compare_cells(c.a, c.b), c.expected);
    }
}

// Rows of a key column and a tag column that names each row's place before the sort.
std::vector<std::vector<result_cell>> tagged(const std::vector<result_cell>& keys) {
    std::vector<std::vector<result_cell>> rows;
    for (std::size_t i = 0; i < keys.size(); ++i)
        rows.push_back({keys[i], int_cell(static_cast<std::int64_t>(i))});
    return rows;
}

std::vector<std::int64_t> tags(const std::vector<std::vector<result_cell>>& rows, std::size_t column) {
    std::vector<std::int64_t> out;
    for (const auto& row : rows) out.push_back(row.at(column).value.int64_value);
    return out;
}

TEST(RowOrdering, NullsFirstAscendingLastDescendingAndTiesKeepTheirOrder) {
    const std::vector<result_cell> keys = {int_cell(5), null_cell(), int_cell(3),
                                           null_cell(), int_cell(5), int_cell(3)};
    struct sort_case {
        ast::sort_order order;
        std::vector<std::int64_t> expected;
    };
    const sort_case cases[] = {
        {ast::sort_order::asc, {1, 3, 2, 5, 0, 4}},
        {ast::sort_order::desc, {0, 4, 2, 5, 1, 3}},
    };
    for (const sort_case& c : cases) {
        auto rows = tagged(keys);
        const order_by_column key[] = {{0, c.order}};
        ASSERT_EQ(sort_result_rows(rows, key, {}), MVL_SUCCESS);
        EXPECT_EQ(tags(rows, 1), c.expected) << "descending " << (c.order == ast::sort_order::desc);
    }
}

TEST(RowOrdering, LaterKeysDecideTiesOfEarlierOnes) {
    // (a desc, b asc), tag last.
    std::vector<std::vector<result_cell>> rows = {
        {int_cell(1), int_cell(9), int_cell(0)}, {int_cell(2), int_cell(8), int_cell(1)},
        {int_cell(1), int_cell(7), int_cell(2)}, {int_cell(2), int_cell(8), int_cell(3)},
        {int_cell(2), int_cell(1), int_cell(4)},
    };
    const order_by_column keys[] = {{0, ast::sort_order::desc}, {1, ast::sort_order::asc}};
    ASSERT_EQ(sort_result_rows(rows, keys, {}), MVL_SUCCESS);
    EXPECT_EQ(tags(rows, 2), (std::vector<std::int64_t>{4, 1, 3, 2, 0}));
}

TEST(RowOrdering, GroupedKeysCompareTheFirstNonNullCellOfTheirGroup) {
    // Columns 0 and 1 form one group, column 2 a group of one, column 3 the tag.
    const std::vector<std::vector<result_cell>> input = {
        {null_cell(), null_cell(), int_cell(0), int_cell(0)},
        {int_cell(5), int_cell(1), int_cell(0), int_cell(1)},
        {null_cell(), int_cell(3), int_cell(0), int_cell(2)},
        {int_cell(2), null_cell(), int_cell(1), int_cell(3)},
        {int_cell(2), null_cell(), int_cell(0), int_cell(4)},
    };
    const std::uint32_t sizes[] = {2, 1};
    struct group_case {
        ast::sort_order order;
        std::vector<std::int64_t> expected;
    };
    // Ascending folds: NULL, 1, 3, 2, 2 (then column 2 ascending); descending: NULL, 5, 3, 2, 2.
    const group_case cases[] = {
        {ast::sort_order::asc, {0, 1, 4, 3, 2}},
        {ast::sort_order::desc, {1, 2, 3, 4, 0}},
    };
    for (const group_case& c : cases) {
        auto rows = input;
        // Only the first key's direction counts for the group; column 2 sorts ascending throughout
        // for ascending groups and descending for descending ones.
        const order_by_column keys[] = {{0, c.order}, {1, ast::sort_order::asc}, {2, c.order}};
        ASSERT_EQ(sort_result_rows(rows, keys, sizes), MVL_SUCCESS);
        EXPECT_EQ(tags(rows, 3), c.expected) << "descending " << (c.order == ast::sort_order::desc);
    }
}

TEST(RowOrdering, AKeyOutsideTheRowIsRefusedAndNothingMoves) {
    std::vector<std::vector<result_cell>> rows = {
        {int_cell(2), int_cell(0)}, {int_cell(1), int_cell(1)}, {int_cell(0)}};
    const std::uint32_t sizes[] = {1, 1};
    for (const std::uint64_t position : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{1} << 40}) {
        const order_by_column keys[] = {{0, ast::sort_order::asc}, {position, ast::sort_order::asc}};
        EXPECT_EQ(sort_result_rows(rows, keys, {}), MVL_E_INTERNAL_LOCAL) << position;
        EXPECT_EQ(sort_result_rows(rows, keys, sizes), MVL_E_INTERNAL_LOCAL) << position;
        EXPECT_EQ(rows[0][0].value.int64_value, 2);
        EXPECT_EQ(rows[2].size(), 1u);
    }
}

}  // namespace
}  // namespace mvl::query::row_ordering_test
