/*
 * Pins the order in which result rows come out, from single cells up to whole sorts and the keeper
 * of first rows. The sorting tests give each row a tag cell holding its place before the sort, so
 * the tags read afterwards show the key order and the order of ties at once. Small tests spell out
 * the expected tags; those over generated rows take std::stable_sort with row_before as their
 * reference. Sorting rearranges the rows it is given, so a test that sorts one input several times
 * starts each sort from a fresh copy.
 */
#include "query/shaping/row_ordering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "query/shaping/result_rows.h"
#include "query/shaping/shaping_testing.h"
#include "tests/support/allocation_counters.h"

namespace mvl::query::row_ordering_test {
namespace {

using namespace shaping_testing;

// The byte strings of the cells below live as long as the program.
const char* const kept_bytes[] = {"abc", "abcd", "abd", "\x7f", "\x80", ""};

// A pair is checked in both directions only where the table lists both, as it does for 1e300
// against -5.
TEST(RowOrdering, CompareCells) {
    struct cell_case {
        const char* name;
        result_cell a, b;
        int expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Several cases sit where a wrong reading flips the sign. Byte 0x80 is 128 unsigned and
    // follows 0x7f (127), but as a signed byte it would be -128 and come first. The count
    // 0xFFFFFFFF would be -1 as a signed 32-bit number and fall before 1. abcd precedes abd
    // because the third byte decides before length matters. Second -1 with 999,999,999 nanoseconds
    // lies before zero, so seconds have to be compared ahead of nanoseconds.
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

// The column must hold int64 cells, since the value is read without a look at the cell's type.
// at() throws for a row too short to have the column, instead of reading past its end.
std::vector<std::int64_t> tags(const std::vector<std::vector<result_cell>>& rows, std::size_t column) {
    std::vector<std::int64_t> out;
    for (const auto& row : rows) out.push_back(row.at(column).value.int64_value);
    return out;
}

TEST(RowOrdering, NullsFirstAscendingLastDescendingAndTiesKeepTheirOrder) {
    // Tags 1 and 3 are the NULLs, 2 and 5 the threes, 0 and 4 the fives. Descending is not the
    // ascending list read backwards: the three pairs change places, but inside each pair the lower
    // tag still comes first, because the sort is stable in both directions.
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
    // Descending on column 0 puts tags 1, 3 and 4 (value 2) ahead of 0 and 2 (value 1). Column 1
    // then orders the first set as 1, 8, 8, giving 4, 1, 3 with the tie in its old order, and the
    // second as 7, 9, giving 2, 0.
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
    // The sizes add up to the three keys used below. A group counts as whichever non-null cell
    // comes first in its direction, not the leftmost one: the row tagged 1 holds 5 and 1, so it
    // counts as 1 ascending and sorts before the twos, and as 5 descending and leads the list. A
    // group with nothing but NULLs counts as NULL.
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

// The three rows have two, two and one cells. Position 1 exists in the first two but not in the
// last, so a check of the first row alone would miss it. Position 2^40 would become 0, a valid
// position, if it were cut to 32 bits.
TEST(RowOrdering, AKeyOutsideTheRowIsRefusedAndNothingMoves) {
    std::vector<std::vector<result_cell>> rows = {
        {int_cell(2), int_cell(0)}, {int_cell(1), int_cell(1)}, {int_cell(0)}};
    // One key a group, so the grouped path has to refuse the same positions as the ungrouped one.
    const std::uint32_t sizes[] = {1, 1};
    for (const std::uint64_t position : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{1} << 40}) {
        const order_by_column keys[] = {{0, ast::sort_order::asc}, {position, ast::sort_order::asc}};
        EXPECT_EQ(sort_result_rows(rows, keys, {}), MVL_E_INTERNAL_LOCAL) << position;
        EXPECT_EQ(sort_result_rows(rows, keys, sizes), MVL_E_INTERNAL_LOCAL) << position;
        // Column 0 holds 2, 1, 0, so an ascending sort would have reversed the rows. The 2 still
        // in front and the one-cell row still last show that the refusal came before any move.
        EXPECT_EQ(rows[0][0].value.int64_value, 2);
        EXPECT_EQ(rows[2].size(), 1u);
    }
}

// Rows of six small columns (many ties, NULLs) and a tag of their place last.
std::vector<std::vector<result_cell>> tied_rows(std::size_t count) {
    // The fixed seed makes every call with the same count return the same rows, which lets a test
    // build its reference from a second call instead of a copy.
    std::mt19937 random(11);
    std::vector<std::vector<result_cell>> rows;
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<result_cell> row;
        for (int c = 0; c < 6; ++c) {
            // The remainder is 0 to 3: 0 becomes a NULL and the rest the integers 1 to 3, so each
            // key column has just four different values and ties are plentiful.
            const unsigned r = random() % 4;
            row.push_back(r == 0 ? null_cell() : int_cell(r));
        }
        row.push_back(int_cell(static_cast<std::int64_t>(i)));
        rows.push_back(std::move(row));
    }
    return rows;
}

// A key at a position an earlier key reads never decides, so it is left out; past the first few
// keys the sort reads the rows themselves. Either way the order is the full stable sort by every
// key as written, for the sort, its selection of the first rows and the keeper.
TEST(RowOrdering, RepeatedAndManyKeysGiveTheFullSortsOrder) {
    constexpr auto asc = ast::sort_order::asc;
    constexpr auto desc = ast::sort_order::desc;
    std::vector<order_by_column> thousand;
    // All thousand keys read column 0 in alternating directions. The first, ascending, settles
    // every pair that differs there, so the 999 after it can change nothing.
    for (int i = 0; i < 1000; ++i) thousand.push_back({0, i % 2 == 0 ? asc : desc});
    const struct {
        const char* what;
        std::vector<order_by_column> keys;
        std::vector<order_by_column> deciding;
    } cases[] = {
        {"one column a thousand times", thousand, {{0, asc}}},
        {"a repeat between others",
         {{1, desc}, {2, asc}, {1, asc}, {3, desc}},
         {{1, desc}, {2, asc}, {3, desc}}},
        {"six columns, more than are copied",
         {{5, asc}, {4, desc}, {3, asc}, {2, desc}, {1, asc}, {0, desc}},
         {{5, asc}, {4, desc}, {3, asc}, {2, desc}, {1, asc}, {0, desc}}},
        {"six columns and repeats",
         {{0, asc}, {0, desc}, {1, asc}, {2, desc}, {1, desc}, {3, asc}, {4, asc}, {5, desc}, {4, desc}},
         {{0, asc}, {1, asc}, {2, desc}, {3, asc}, {4, asc}, {5, desc}}},
    };
    const std::vector<std::vector<result_cell>> input = tied_rows(500);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(deciding_keys(c.keys), c.deciding);
        // The reference compares by the keys as written, not by deciding_keys(), so dropping a key
        // that does matter would show up as a different order.
        auto expected = input;
        std::stable_sort(expected.begin(), expected.end(),
                         [&](const auto& a, const auto& b) { return row_before(c.keys, a, b); });
        const std::vector<std::int64_t> order = tags(expected, 6);
        auto sorted = input;
        ASSERT_EQ(sort_result_rows(sorted, c.keys, {}), MVL_SUCCESS);
        EXPECT_EQ(tags(sorted, 6), order);
        // With about 125 of the 500 rows to each value of a column, small counts tend to cut
        // through a run of ties when one column decides. The first rows are then right only if the
        // earlier arrivals among equals are the ones kept.
        for (const std::uint64_t count : {1, 7, 60}) {
            auto first = input;
            ASSERT_EQ(sort_result_rows(first, c.keys, {}, count), MVL_SUCCESS);
            EXPECT_EQ(tags(first, 6),
                      std::vector(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count)));
            first_rows_keeper keeper(c.keys, {}, count);
            for (const auto& row : input) {
                // offer() may take the cells and hand back those of a pushed-out row, so it gets a
                // copy and the shared input stays whole for the next count.
                auto offered = row;
                keeper.offer(offered);
            }
            // Seven cells a row: the six key columns and the tag, which is column 6.
            EXPECT_EQ(tags(keeper.take(7).to_vectors(), 6),
                      std::vector(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count)));
        }
    }
}

// ORDER BY one column written a thousand times over 2,000 rows holds a few cells a row beside the
// rows, not a thousand (48 MB).
TEST(RowOrdering, RepeatedKeysTakeNoCellsOfTheirOwn) {
    std::vector<order_by_column> keys;
    for (int i = 0; i < 1000; ++i) keys.push_back({static_cast<std::uint64_t>(i % 2), ast::sort_order::asc});
    result_rows rows(tied_rows(2'000));
    using mvl::test_support::held_bytes;
    using mvl::test_support::peak_bytes;
    // The rows are already built here, and the peak is set back to the present level, so the
    // growth measured covers the sort alone. The reference rows are built only after the growth is
    // read.
    const long long start = held_bytes;
    peak_bytes = held_bytes;
    ASSERT_EQ(sort_result_rows(rows, keys, {}), MVL_SUCCESS);
    // At the 24 bytes a cell that 48 MB for 2,000 x 1,000 cells implies, 2,000 x 8 cells are
    // 384,000 bytes, well below the limit of 1,048,576.
    const long long growth = peak_bytes - start;
    // The row order, the sort's entries and the rows moved once: about 2,000 x 8 cells.
    EXPECT_LT(growth, 1LL << 20) << growth << " bytes";
    std::vector<std::vector<result_cell>> expected = tied_rows(2'000);
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const auto& a, const auto& b) { return row_before(keys, a, b); });
    EXPECT_EQ(tags(rows.to_vectors(), 6), tags(expected, 6));
}

}  // namespace
}  // namespace mvl::query::row_ordering_test
