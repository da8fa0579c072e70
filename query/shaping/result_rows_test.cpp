// The result's rows held in one block of cells: its edits against rows held one by one, and what a
// caller of the C view sees of a SELECT's result: one pointer per row into that block, row after
// row, the cells of the rows the test wrote (texts owned by the result once the statement's
// columns are gone), for orderings, offsets, limits, merged rows and hidden columns, no rows at
// all, and a million rows built without one allocation per row.
#include "query/shaping/result_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/api/api_exception.h"
#include "query/execution/select_statement_testing.h"
#include "query/shaping/query_result.h"
#include "query/shaping/result_builder.h"
#include "query/shaping/result_rows_testing.h"
#include "query/shaping/shaping_testing.h"
#include "query/tree/tree_testing.h"
#include "tests/support/allocation_counters.h"

namespace mvl::query::result_rows_test {
namespace {

using result_rows_testing::cell_text;
using result_rows_testing::row_texts;
using select_statement_testing::select_statement;
using shaping_testing::int_cell;
using shaping_testing::null_cell;
using shaping_testing::text_cell;
using testing::eid;
using held_rows = std::vector<std::vector<result_cell>>;

constexpr auto asc = ast::sort_order::asc;
constexpr auto desc = ast::sort_order::desc;

// Cell (r, c) holds r * 10 + c, except that column 1 is null in rows 0, 3, 6 and so on: row 1
// reads 10, 11, 12, 13 and row 0 reads 0, null, 2, 3.
held_rows numbered_rows(std::size_t count, std::size_t width) {
    held_rows rows;
    for (std::size_t r = 0; r < count; ++r) {
        std::vector<result_cell> row;
        for (std::size_t c = 0; c < width; ++c)
            row.push_back(c == 1 && r % 3 == 0 ? null_cell()
                                               : int_cell(static_cast<std::int64_t>(r * 10 + c)));
        rows.push_back(row);
    }
    return rows;
}

// Each edit applied to the table and, as the test spells it out, to the same rows held apart.
TEST(ResultRows, EditsAgreeWithRowsHeldApart) {
    struct edit {
        const char* what;
        void (*table)(result_rows&);
        void (*held)(held_rows&);
    };
    // The numbers in the edits rely on the 5 rows of 4 columns that the loop below starts from:
    // index 4 is the last row, column 3 the last column, and a resize to 7 adds two rows.
    const edit edits[] = {
        {"drop the first two", [](result_rows& t) { t.erase_front(2); },
         [](held_rows& h) { h.erase(h.begin(), h.begin() + std::min<std::ptrdiff_t>(2, std::ssize(h))); }},
        {"drop more than there are", [](result_rows& t) { t.erase_front(99); },
         [](held_rows& h) { h.clear(); }},
        {"keep the last, the first, the third",
         [](result_rows& t) {
             const std::size_t order[] = {4, 0, 2};
             t.keep_rows(order);
         },
         [](held_rows& h) {
             h = {h[4], h[0], h[2]};
         }},
        {"remove columns 0 and 2",
         [](result_rows& t) {
             const std::uint32_t gone[] = {0, 2};
             t.remove_columns(gone);
         },
         [](held_rows& h) {
             for (auto& row : h) {
                 // Column 2 goes before column 0, since erasing the front cell first would shift
                 // it to index 1.
                 row.erase(row.begin() + 2);
                 row.erase(row.begin());
             }
         }},
        {"remove the last column",
         [](result_rows& t) {
             const std::uint32_t gone[] = {3};
             t.remove_columns(gone);
         },
         [](held_rows& h) {
             for (auto& row : h) row.pop_back();
         }},
        {"cut to three", [](result_rows& t) { t.resize(3); }, [](held_rows& h) { h.resize(3); }},
        {"grow by two null rows", [](result_rows& t) { t.resize(7); },
         [](held_rows& h) { h.resize(7, std::vector<result_cell>(4, null_cell())); }},
        {"drop the last", [](result_rows& t) { t.pop_back(); }, [](held_rows& h) { h.pop_back(); }},
        {"append a null row", [](result_rows& t) { t.append_row(); },
         [](held_rows& h) { h.emplace_back(4, null_cell()); }},
    };
    for (const edit& e : edits) {
        SCOPED_TRACE(e.what);
        // Both sides start afresh for each edit, so no edit sees what an earlier one left.
        held_rows held = numbered_rows(5, 4);
        result_rows table = held;
        e.table(table);
        e.held(held);
        EXPECT_EQ(row_texts(table), row_texts(held));
        ASSERT_EQ(table.to_vectors().size(), held.size());
        // Row after row in one block.
        for (std::size_t r = 0; r < table.size(); ++r)
            EXPECT_EQ(table[r].data(), table.data() + r * table.width()) << "row " << r;
    }
}

// The first push fixes the width at 2, after which a shorter row, a longer row and a width change
// must all throw. The text comparison then shows that the refused rows left no cells behind.
TEST(ResultRows, ARowOfAnotherWidthIsRefusedAndChangesNothing) {
    result_rows table;
    table.push_back({int_cell(1), int_cell(2)});
    EXPECT_THROW(table.push_back({int_cell(3)}), api_exception);
    EXPECT_THROW(table.push_back({int_cell(3), int_cell(4), int_cell(5)}), api_exception);
    EXPECT_THROW(table.set_width(3), api_exception);
    EXPECT_EQ(row_texts(table), (std::vector<std::string>{"i:1 i:2"}));
    const held_rows uneven{{int_cell(1), int_cell(2)}, {int_cell(3)}};
    EXPECT_THROW(result_rows{uneven}, api_exception);
}

// The test's own rows: at second i, v = (i * 37) mod 11 (NULL every seventh) and s a word (NULL
// every fifth), with "$timestamp" selected first.
struct written_row {
    std::int64_t second;
    std::optional<std::int64_t> v;
    std::optional<std::string> s;
};

const char* const words[] = {"kiwi", "plum", "a word long enough to live on the heap"};

// Worked values: second 1 has no s, second 2 has v = 74 mod 11 = 8, second 3 has no v, and second
// 4 has v = 148 mod 11 = 5 with s = plum.
std::vector<written_row> written_rows(std::size_t count) {
    std::vector<written_row> rows;
    for (std::size_t i = 0; i < count; ++i) {
        const auto second = static_cast<std::int64_t>(i);
        rows.push_back({second, i % 7 == 3 ? std::nullopt : std::optional(second * 37 % 11),
                        i % 5 == 1 ? std::nullopt : std::optional<std::string>(words[i % 3])});
    }
    return rows;
}

// Must spell a row exactly as view_texts does, cell texts parted by one space, because the two are
// compared as strings. Second 4 ends in "i:5 s:plum".
std::string text_of(const written_row& r, bool with_s) {
    std::string text = cell_text(shaping_testing::time_cell(r.second, 0));
    text += ' ';
    text += r.v ? cell_text(int_cell(*r.v)) : "null";
    if (with_s) {
        text += ' ';
        text += r.s ? "s:" + *r.s : "null";
    }
    return text;
}

// An optional value before another ascending: NULL first.
template <class T>
int compare_written(const std::optional<T>& a, const std::optional<T>& b) {
    if (a.has_value() != b.has_value()) return a.has_value() ? 1 : -1;
    // Two NULLs count as equal, so the next sort key decides, or the stable order when there is
    // none.
    if (!a) return 0;
    return *a < *b ? -1 : (*b < *a ? 1 : 0);
}

// The output positions 0, 1 and 2 given here are the numbers the sort keys of the cases refer to.
std::unique_ptr<select_statement> written_statement(const std::vector<written_row>& rows, bool hide_s) {
    auto s = std::make_unique<select_statement>(std::vector<std::string>{"t"});
    s->select("$timestamp", eid("$timestamp"), 0);
    s->select("v", eid("v"), 1);
    s->select("s", eid("s"), 2, hide_s);
    s->ready();
    std::vector<std::pair<std::int64_t, std::int64_t>> v;
    std::vector<std::pair<std::int64_t, std::string>> texts;
    for (const written_row& r : rows) {
        // A missing v goes in as the smallest int64 and a missing s as an empty text, and the
        // expected rows show both as null. Real values cannot collide with them: v stays within 0
        // to 10 and the words are not empty.
        v.emplace_back(r.second, r.v.value_or(std::numeric_limits<std::int64_t>::min()));
        texts.emplace_back(r.second, r.s.value_or(std::string()));
    }
    s->add("t", "v", result_rows_testing::ints(v));
    s->add("t", "s", result_rows_testing::texts(texts));
    return s;
}

// The view's rows as texts, after checking that each points into one block, row after row.
std::vector<std::string> view_texts(const result_view& view) {
    std::vector<std::string> texts;
    for (std::uint32_t r = 0; r < view.row_count; ++r) {
        // The cast comes first so that the product is computed in std::size_t, not in
        // std::uint32_t. With no rows the loop never runs, so a null rows pointer is not read.
        EXPECT_EQ(view.rows[r], view.rows[0] + static_cast<std::size_t>(r) * view.column_count)
            << "row " << r;
        std::string line;
        for (std::uint32_t c = 0; c < view.column_count; ++c) {
            if (c != 0) line += ' ';
            line += cell_text(view.rows[r][c]);
        }
        texts.push_back(line);
    }
    return texts;
}

// Works out the expected rows on plain structs with sort, offset and limit, then builds the same
// request through build_result and make_query_result and compares the texts.
TEST(ResultTable, TheViewHoldsTheWrittenRowsInOneBlock) {
    struct key {
        int column;  // 0: the time, 1: v, 2: s
        ast::sort_order order;
    };
    // A limit of 0 stands for no limit, as the expected side below treats it.
    const struct {
        const char* what;
        std::vector<key> keys;
        std::uint64_t offset, limit;
        bool merged, hide_s;
    } cases[] = {
        {"as written", {}, 0, 0, false, false},
        {"rows merged by time", {}, 0, 0, true, false},
        {"a hidden column", {}, 0, 0, false, true},
        {"v descending, NULLs last", {{1, desc}}, 0, 0, false, false},
        {"v ascending, NULLs first, with OFFSET and LIMIT", {{1, asc}}, 5, 12, false, false},
        {"s, then v descending, merged", {{2, asc}, {1, desc}}, 0, 0, true, false},
        {"the time descending, LIMIT 3", {{0, desc}}, 0, 3, false, false},
        {"v, hidden s, OFFSET only", {{1, asc}}, 30, 0, false, true},
        {"OFFSET past the rows", {{1, desc}}, 500, 4, false, false},
    };
    // Of the 60 rows 9 have no v. Ascending by v with OFFSET 5 and LIMIT 12, five of those NULLs
    // are skipped, and the result holds the other 4, then the 6 rows with v = 0 and the first 2
    // with v = 1.
    const std::vector<written_row> rows = written_rows(60);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<written_row> expected_rows = rows;
        // Stability matters: rows with equal keys must come out in time order, and without keys
        // the comparator is always false, which keeps the rows as written.
        std::stable_sort(
            expected_rows.begin(), expected_rows.end(), [&](const written_row& a, const written_row& b) {
                for (const key& k : c.keys) {
                    const int d = k.column == 0
                                      ? compare_written(std::optional(a.second), std::optional(b.second))
                                  : k.column == 1 ? compare_written(a.v, b.v)
                                                  : compare_written(a.s, b.s);
                    // Descending flips the whole comparison, which also moves NULL from first to
                    // last.
                    if (d != 0) return k.order == desc ? d > 0 : d < 0;
                }
                return false;
            });
        // OFFSET applies before LIMIT. The clamp keeps the erase within the vector: an offset of
        // 500 over 60 rows erases all 60.
        expected_rows.erase(
            expected_rows.begin(),
            expected_rows.begin() + std::min<std::ptrdiff_t>(c.offset, std::ssize(expected_rows)));
        if (c.limit != 0 && c.limit < expected_rows.size()) expected_rows.resize(c.limit);
        std::vector<std::string> expected;
        for (const written_row& r : expected_rows) expected.push_back(text_of(r, !c.hide_s));

        auto s = written_statement(rows, c.hide_s);
        for (const key& k : c.keys)
            s->context.order_by_columns.push_back({static_cast<std::uint64_t>(k.column), k.order});
        // The expected rows do not depend on this: v and s come from one table with an entry at
        // every second, so merging by time must give the same rows.
        if (c.merged) s->context.join.kind = join_type::left;
        s->environment().offset = c.offset;
        s->environment().limit = c.limit;
        query_result r;
        ASSERT_EQ(build_result(s->context, r), MVL_SUCCESS);
        // The statement's columns go first: the texts must be the result's own.
        s.reset();
        const auto object = make_query_result(std::move(r));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->view.column_count, c.hide_s ? 2u : 3u);
        EXPECT_EQ(view_texts(object->view), expected);
    }
}

// The columns exist but hold nothing. The view must still report its three columns, while its row
// pointer is null instead of pointing at an empty array.
TEST(ResultTable, NoRowsGiveNoRowPointers) {
    auto s = written_statement({}, false);
    query_result r;
    ASSERT_EQ(build_result(s->context, r), MVL_SUCCESS);
    const auto object = make_query_result(std::move(r));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->view.row_count, 0u);
    EXPECT_EQ(object->view.rows, nullptr);
    EXPECT_EQ(object->view.column_count, 3u);
}

// A million rows: a few allocations for the whole table rather than one per row, every row where
// the test put it.
TEST(ResultTable, AMillionRowsTakeAFewAllocations) {
    constexpr std::int64_t count = 1'000'000;
    select_statement s({"t"});
    s.select("$timestamp", eid("$timestamp"), 0);
    s.select("v", eid("v"), 1);
    s.ready();
    std::vector<std::pair<std::int64_t, std::int64_t>> v;
    v.reserve(count);
    for (std::int64_t i = 0; i < count; ++i) v.emplace_back(i, i * 3);
    s.add("t", "v", result_rows_testing::ints(v));
    v = {};

    // Counting starts once the input columns are in place, so that only building the result and
    // its view is measured.
    const long before = mvl::test_support::allocations_made;
    query_result r;
    ASSERT_EQ(build_result(s.context, r), MVL_SUCCESS);
    const auto object = make_query_result(std::move(r));
    const long made = mvl::test_support::allocations_made - before;
    EXPECT_GT(made, 0);  // the counting allocator is the one in use
    // One allocation per row would be at least a million, far above this bound.
    EXPECT_LT(made, 1000) << made << " allocations";
    ASSERT_NE(object, nullptr);
    const result_view& view = object->view;
    ASSERT_EQ(view.row_count, static_cast<std::uint32_t>(count));
    ASSERT_EQ(view.column_count, 2u);
    // Mismatches are tallied and checked once, which spares a million separate assertions. Row 5,
    // for instance, must start 10 cells into the block and hold second 5 and the value 15.
    std::int64_t wrong = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const result_cell* row = view.rows[i];
        if (row != view.rows[0] + i * 2 || row[0].type != MVL_QUERY_CELL_TIMESTAMP ||
            row[0].value.timestamp.tv_sec != i || row[1].type != MVL_QUERY_CELL_INT64 ||
            row[1].value.int64_value != i * 3)
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace mvl::query::result_rows_test
