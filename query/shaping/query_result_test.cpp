/*
 * Checks result objects built by hand: a query_result is filled, handed to make_query_result(),
 * and read back through the view, as a caller of the C interface would. Cells are made over the
 * result's own pool before the move, so the address checks also show that the pool's copies stay
 * put when the result changes hands. The last test compares is_tabular_kind() with a list of
 * numbers.
 */
#include "query/shaping/query_result.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/result_cells.h"

namespace {

using namespace mvl::query;
using mvl::testing::int_cell;

// The cell borrows its bytes from the pool, so it has to go into a result that owns this same
// pool.
result_cell text_cell(byte_pool& pool, const std::string& text) {
    result_cell c{};
    c.type = MVL_QUERY_CELL_STRING;
    c.value.bytes.data = pool.intern(text.data(), text.size());
    c.value.bytes.length = static_cast<std::uint32_t>(text.size());
    return c;
}

TEST(QueryResultObject, MessageOnlyResults) {
    EXPECT_EQ(make_query_result(make_error_result("")), nullptr);

    const std::string text = "first\nsecond";
    const auto object = make_query_result(make_error_result(text));
    ASSERT_NE(object, nullptr);
    const result_view& v = object->view;
    EXPECT_EQ(v.columns, nullptr);
    EXPECT_EQ(v.column_count, 0u);
    EXPECT_EQ(v.rows, nullptr);
    EXPECT_EQ(v.row_count, 0u);
    ASSERT_NE(v.message, nullptr);
    EXPECT_EQ(std::string(v.message, v.message_length), text);
    // message_length leaves the terminator out, so this index is the zero just past the text.
    EXPECT_EQ(v.message[v.message_length], '\0');
}

TEST(QueryResultObject, TableWithoutRowsHasColumnsAndNoRows) {
    query_result r;
    r.column_names = {"$table", "name"};
    // The count is set apart from the rows: 7 is passed on although the table is empty.
    r.reported_count = 7;
    const auto object = make_query_result(std::move(r));
    ASSERT_NE(object, nullptr);
    const result_view& v = object->view;
    ASSERT_EQ(v.column_count, 2u);
    EXPECT_STREQ(v.columns[0].name, "$table");
    EXPECT_EQ(v.columns[0].length, 6u);
    EXPECT_STREQ(v.columns[1].name, "name");
    EXPECT_EQ(v.rows, nullptr);
    EXPECT_EQ(v.row_count, 0u);
    EXPECT_EQ(v.reported_count, 7u);
    EXPECT_EQ(v.message, nullptr);
    EXPECT_EQ(v.message_length, 0u);
}

TEST(QueryResultObject, RowsAndMessageTogetherWithPooledTexts) {
    query_result r;
    r.column_names = {"n", "s"};
    r.rows.push_back({int_cell(1), text_cell(r.pool, "same")});
    r.rows.push_back({int_cell(2), text_cell(r.pool, std::string("sa") + "me")});
    r.rows.push_back({int_cell(3), text_cell(r.pool, "other")});
    r.message = "a note";
    // Three texts went in, two of them equal, so the pool holds 2.
    EXPECT_EQ(r.pool.size(), 2u);
    const auto object = make_query_result(std::move(r));
    ASSERT_NE(object, nullptr);
    const result_view& v = object->view;
    ASSERT_EQ(v.row_count, 3u);
    ASSERT_EQ(v.column_count, 2u);
    EXPECT_EQ(v.rows[1][0].value.int64_value, 2);
    EXPECT_EQ(v.rows[2][0].type, MVL_QUERY_CELL_INT64);
    // Equal texts share one copy, held by the object's pooled strings.
    EXPECT_EQ(v.rows[0][1].value.bytes.data, v.rows[1][1].value.bytes.data);
    EXPECT_NE(v.rows[0][1].value.bytes.data, v.rows[2][1].value.bytes.data);
    ASSERT_EQ(object->pooled.size(), 2u);
    bool held = false;
    // Searched rather than indexed: the pool's byte order puts "other" before "same", which is not
    // the order of the rows.
    for (const auto& s : object->pooled) held = held || s.data() == v.rows[2][1].value.bytes.data;
    EXPECT_TRUE(held);
    EXPECT_EQ(std::memcmp(v.rows[2][1].value.bytes.data, "other", 5), 0);
    EXPECT_EQ(std::string(v.message, v.message_length), "a note");
}

TEST(QueryResultObject, TabularKinds) {
    // 0, 18 and 19 lie outside the span of tabular kinds, so both ends are covered too.
    for (std::uint32_t kind = 0; kind <= 19; ++kind) {
        const bool tabular =
            kind == 1 || kind == 10 || kind == 11 || kind == 12 || kind == 15 || kind == 16 || kind == 17;
        EXPECT_EQ(is_tabular_kind(kind), tabular) << kind;
    }
}

}  // namespace
