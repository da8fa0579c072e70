/*
 * Runs filter_rows_having() on a small table built afresh for each case and compares the tags of
 * the surviving rows with the expected list. One test covers conditions over full rows, the other
 * rows that hold fewer cells than the table has names. Since a tag is the row's original index,
 * one comparison checks both which rows stay and their order.
 */
#include "query/shaping/having_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/shaping/shaping_testing.h"
#include "query/tree/tree_testing.h"

namespace mvl::query::having_filter_test {
namespace {

using testing::cbin;
using testing::cid;
using testing::cint;
using testing::ctext;
using namespace shaping_testing;

using condition = v0::conditional_expression;

// Columns: a tag naming the row's place, s (a sum, NULL in one row), name (strings and a blob),
// c (a count), then a second column named s that nothing may read.
query_result sums() {
    // The last column holds 1000 in every row, so a lookup that took the second s would make s >
    // 10 keep all five rows instead of 2, 3 and 4.
    query_result r;
    r.column_names = {"tag", "s", "name", "c", "s"};
    const std::vector<result_cell> s = {int_cell(5), null_cell(), int_cell(20), int_cell(11),
                                        double_cell(10.5)};
    const char* const names[] = {"ab", "ab", "cd", "abc", "ab"};
    // Row 4 carries its name as a blob, and row 2 has the count 4294967295, which would be -1 if
    // read as a signed 32-bit number.
    for (std::size_t i = 0; i < s.size(); ++i)
        r.rows.push_back({int_cell(static_cast<std::int64_t>(i)), s[i],
                          text_cell(names[i], i == 4 ? MVL_QUERY_CELL_BLOB : MVL_QUERY_CELL_STRING),
                          count_cell(i == 2 ? 0xFFFFFFFFu : 1u), int_cell(1000)});
    return r;
}

std::vector<std::int64_t> kept_tags(const query_result& r) {
    std::vector<std::int64_t> tags;
    for (const auto& row : r.rows) tags.push_back(row[0].value.int64_value);
    return tags;
}

TEST(HavingFilter, KeepsTheRowsWhoseConditionIsTrue) {
    struct having_case {
        const char* name;
        condition having;
        std::vector<std::int64_t> kept;
    };
    // With s being 5, NULL, 20, 11 and 10.5, s > 10 leaves rows 2, 3 and 4, and adding s < 15
    // removes the 20 of row 2. Equality with a null literal acts as IS NULL and so picks row 1,
    // while the NULL in s > 10 or s <= 10 drops that row.
    const having_case cases[] = {
        {"s > 10 drops the NULL row and keeps the order", cbin<greater>(cid("s"), cint(10)), {2, 3, 4}},
        {"a column used twice",
         cbin<and_>(cbin<greater>(cid("s"), cint(10)), cbin<less>(cid("s"), cint(15))),
         {3, 4}},
        {"strings and blobs compare as strings", cbin<equal>(cid("name"), ctext("ab")), {0, 1, 4}},
        {"a count past 2^31 is positive", cbin<greater>(cid("c"), cint(4294967294)), {2}},
        {"NULL is not less either", cbin<less_equal>(cid("s"), cint(10)), {0}},
        {"an unknown name is NULL", cbin<greater>(cid("nothing"), cint(0)), {}},
        {"NULL OR true is true",
         cbin<or_>(cbin<greater>(cid("nothing"), cint(0)), cbin<equal>(cid("s"), cint(5))),
         {0}},
        {"constant true", condition(true), {0, 1, 2, 3, 4}},
        {"constant false", condition(false), {}},
        {"1 = 2 unfolded", cbin<equal>(cint(1), cint(2)), {}},
        {"1 = 1 unfolded", cbin<equal>(cint(1), cint(1)), {0, 1, 2, 3, 4}},
        {"constant NULL", condition(null_value{}), {}},
        {"IS NULL keeps the NULL row", cbin<equal>(cid("s"), condition(null_value{})), {1}},
        {"IS NOT NULL keeps the others", cbin<not_equal>(cid("s"), condition(null_value{})), {0, 2, 3, 4}},
    };
    for (const having_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The filter changes the table in place, so each case needs its own.
        query_result r = sums();
        filter_rows_having(r, c.having);
        EXPECT_EQ(kept_tags(r), c.kept);
        // Filtering removes whole rows and must leave their five cells alone.
        for (const auto& row : r.rows) EXPECT_EQ(row.size(), 5u);
    }
}

// Rows narrower than the column names: a name past the row's cells reads NULL, one inside reads
// its cell.
TEST(HavingFilter, ANamePastTheRowsCellsReadsNull) {
    const struct {
        const char* name;
        condition having;
        std::vector<std::int64_t> kept;
    } cases[] = {
        {"s lies past the cells", cbin<greater>(cid("s"), cint(10)), {}},
        {"s IS NULL holds for every row", cbin<equal>(cid("s"), condition(null_value{})), {0, 1, 2, 3, 4}},
        {"tag is still read", cbin<greater>(cid("tag"), cint(2)), {3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        query_result r = sums();
        // Dropping columns 1 to 4 leaves the tag cell, while column_names still lists five names:
        // s maps to index 1, which is not below the row width of 1.
        const std::uint32_t past_tag[] = {1, 2, 3, 4};
        r.rows.remove_columns(past_tag);
        ASSERT_EQ(r.rows.width(), 1u);
        filter_rows_having(r, c.having);
        EXPECT_EQ(kept_tags(r), c.kept);
    }
}

}  // namespace
}  // namespace mvl::query::having_filter_test
