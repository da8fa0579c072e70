// The result builder over hand-built statements: the choice of row builder, HAVING, ORDER BY,
// OFFSET and LIMIT in that order, the names, the count and the messages beside the rows, the
// pooling of byte cells, and the failures that leave a message-only result.
#include "query/shaping/result_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "query/execution/select_statement_testing.h"
#include "query/shaping/result_rows_testing.h"
#include "query/tree/tree_testing.h"

namespace mvl::query::result_builder_test {
namespace {

using result_rows_testing::doubles;
using result_rows_testing::ints;
using result_rows_testing::row_texts;
using result_rows_testing::texts;
using select_statement_testing::select_statement;
using testing::cbin;
using testing::cid;
using testing::cint;
using testing::eid;

// An int64 column holds its NULL as this value: the row given it in ordered_rows() reads back as
// null.
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

// SELECT v FROM t over ten rows, v = 1 .. 10 at seconds 1 .. 10.
void ten_rows(select_statement& s) {
    s.select("v", eid("v"), 0);
    s.ready();
    std::vector<std::pair<std::int64_t, std::int64_t>> rows;
    for (std::int64_t i = 1; i <= 10; ++i) rows.emplace_back(i, i);
    s.add("t", "v", ints(rows));
}

// row_texts() writes an int64 cell as i: and its number, so values({3, 4}) stands for two rows of
// one column.
std::vector<std::string> values(std::initializer_list<int> v) {
    std::vector<std::string> out;
    for (const int i : v) out.push_back("i:" + std::to_string(i));
    return out;
}

TEST(ResultBuilder, OffsetThenLimitAsFull64BitCounts) {
    // 2 to the power 32. Cut to 32 bits, this offset would be 0 and all ten rows would come back;
    // one more with LIMIT 5 would be 1 and give 2 to 6.
    constexpr std::uint64_t past_32_bits = 4294967296u;
    // Both edges are here: OFFSET 9 leaves the last row and OFFSET 10 none, and with OFFSET 8
    // LIMIT 5 two rows remain, fewer than the limit, so LIMIT has nothing to cut.
    const struct {
        std::uint64_t offset, limit;
        std::vector<std::string> rows;
    } cases[] = {
        {0, 0, values({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
        {2, 3, values({3, 4, 5})},
        {9, 0, values({10})},
        {10, 0, {}},
        {past_32_bits, 0, {}},
        {past_32_bits + 1, 5, {}},
        {0, 3, values({1, 2, 3})},
        {0, 10, values({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
        {0, past_32_bits, values({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
        {8, 5, values({9, 10})},
    };
    for (const auto& c : cases) {
        select_statement s({"t"});
        ten_rows(s);
        s.environment().offset = c.offset;
        s.environment().limit = c.limit;
        query_result r;
        ASSERT_EQ(build_result(s.context, r), MVL_SUCCESS);
        // An offset past the last row still gives a table, with no rows in it, not a message-only
        // result.
        EXPECT_FALSE(r.message_only);
        EXPECT_EQ(row_texts(r.rows), c.rows) << "OFFSET " << c.offset << " LIMIT " << c.limit;
    }
}

// v with a tie and a NULL, w numbering the rows in the builders' order.
void ordered_rows(select_statement& s) {
    s.select("v", eid("v"), 0);
    s.select("w", eid("w"), 1);
    s.ready();
    // Seconds 1 and 4 tie on 2 with w 1 and 4, so w tells which tied row came first.
    s.add("t", "v", ints({{1, 2}, {2, int64_min}, {3, 5}, {4, 2}}));
    s.add("t", "w", ints({{1, 1}, {2, 2}, {3, 3}, {4, 4}}));
}

TEST(ResultBuilder, OrderByPutsNullsLastDescendingAndKeepsTies) {
    // The tied rows read w 1 then 4 in both directions: descending is not the ascending order
    // reversed, which would put 4 first. The NULL changes ends, first ascending and last
    // descending.
    const struct {
        ast::sort_order order;
        std::vector<std::string> rows;
    } cases[] = {
        {ast::sort_order::desc, {"i:5 i:3", "i:2 i:1", "i:2 i:4", "null i:2"}},
        {ast::sort_order::asc, {"null i:2", "i:2 i:1", "i:2 i:4", "i:5 i:3"}},
    };
    for (const auto& c : cases) {
        select_statement s({"t"});
        // The key names a column by its place in the row: 0 is v.
        s.context.order_by_columns = {{0, c.order}};
        ordered_rows(s);
        query_result r;
        ASSERT_EQ(build_result(s.context, r), MVL_SUCCESS);
        EXPECT_EQ(row_texts(r.rows), c.rows) << static_cast<int>(c.order);
    }
    // ORDER BY applies before OFFSET and LIMIT.
    select_statement s({"t"});
    s.context.order_by_columns = {{0, ast::sort_order::desc}};
    ordered_rows(s);
    // Sorted, v is 5, 2, 2, NULL: OFFSET drops the 5 and LIMIT keeps the two 2s. Cutting the
    // unsorted rows instead would leave the NULL and the 5.
    s.environment().offset = 1;
    s.environment().limit = 2;
    query_result r;
    ASSERT_EQ(build_result(s.context, r), MVL_SUCCESS);
    EXPECT_EQ(row_texts(r.rows), (std::vector<std::string>{"i:2 i:1", "i:2 i:4"}));

    // Counts past 32 bits neither wrap in their cells nor in their order.
    select_statement counted({"t"});
    counted.context.order_by_columns = {{0, ast::sort_order::asc}};
    counted.select("c", eid("c"), 0);
    counted.ready();
    // Cut to 32 bits the first count would be 1 and sort ahead of 5; whole, it is 4294967297 and
    // comes last.
    counted.add("t", "c", ints({{1, (std::int64_t{1} << 32) + 1}, {2, 5}}, MVL_QUERY_CELL_COUNT));
    query_result c;
    ASSERT_EQ(build_result(counted.context, c), MVL_SUCCESS);
    EXPECT_EQ(row_texts(c.rows), (std::vector<std::string>{"c:5", "c:4294967297"}));
}

TEST(ResultBuilder, HavingRunsBeforeOrderingAndLimits) {
    // The data is that of ordered_rows(), sorted descending after the filter. NULL > 1 is not
    // true, so that row goes; v > 2 leaves the 5 alone; 1 = 2 reads no column and still has to
    // empty the table.
    const struct {
        const char* what;
        v0::conditional_expression having;
        std::uint64_t limit;
        std::vector<std::string> rows;
    } cases[] = {
        {"s > 1 drops the NULL row", cbin<greater>(cid("v"), cint(1)), 0, {"i:5 i:3", "i:2 i:1", "i:2 i:4"}},
        {"s > 1 then LIMIT 1 keeps the first kept row", cbin<greater>(cid("v"), cint(1)), 1, {"i:5 i:3"}},
        {"s > 2", cbin<greater>(cid("v"), cint(2)), 0, {"i:5 i:3"}},
        {"1 = 2", cbin<equal>(cint(1), cint(2)), 0, {}},
    };
    for (const auto& c : cases) {
        select_statement s({"t"});
        s.context.having_condition = c.having;
        s.context.having_truth = 3;
        s.context.order_by_columns = {{0, ast::sort_order::desc}};
        ordered_rows(s);
        // With LIMIT 1 the builders may not stop at one row, as the filter has yet to see the
        // others; the limit is applied to what it kept.
        s.environment().limit = c.limit;
        query_result r;
        ASSERT_EQ(build_result(s.context, r), MVL_SUCCESS) << c.what;
        EXPECT_EQ(row_texts(r.rows), c.rows) << c.what;
    }
}

TEST(ResultBuilder, RowsMergeForTimeBucketsAloneAndForJoins) {
    // Each table has one row, both at second 7. Merged, they share a row, i:1 i:2; table after
    // table, each row has a null where the other table's column stands.
    const struct {
        const char* what;
        void (*plan)(select_statement&);
        std::vector<std::string> rows;
    } cases[] = {
        {"no GROUP BY: table after table", [](select_statement&) {}, {"i:1 null", "null i:2"}},
        {"GROUP BY a duration alone",
         [](select_statement& s) { s.context.group_by_duration.seconds = 3600; },
         {"i:1 i:2"}},
        {"GROUP BY a duration and $table",
         [](select_statement& s) {
             s.context.group_by_duration.seconds = 3600;
             s.context.group_by_table = true;
         },
         {"i:1 null", "null i:2"}},
        {"GROUP BY a duration and a column",
         [](select_statement& s) {
             s.context.group_by_duration.seconds = 3600;
             s.context.group_by_columns[identifier("a", "")].insert({0, "k"});
         },
         {"i:1 null", "null i:2"}},
        {"a join", [](select_statement& s) { s.context.join.kind = join_type::left; }, {"i:1 i:2"}},
    };
    for (const auto& c : cases) {
        select_statement s({"a", "b"});
        s.select("x", eid("a", "x"), 0);
        s.select("y", eid("b", "y"), 1);
        c.plan(s);
        s.ready();
        s.add("a", "x", ints({{7, 1}}));
        s.add("b", "y", ints({{7, 2}}));
        query_result r;
        ASSERT_EQ(build_result(s.context, r), MVL_SUCCESS) << c.what;
        EXPECT_EQ(row_texts(r.rows), c.rows) << c.what;
    }
}

TEST(ResultBuilder, NamesCountAndMessagesComeWithTheRows) {
    select_statement s({"t"});
    s.select("v", eid("v"), 0);
    // The last argument hides the item: its column is added below, yet neither its name nor its 9
    // may reach the result.
    s.select("hidden", eid("h"), 1, true);
    s.ready();
    s.add("t", "v", ints({{1, 1}}));
    s.add("t", "h", ints({{1, 9}}));
    s.environment().messages = {"first", "second"};
    // Unrelated to the one row returned, so 42 can come from this counter alone.
    s.environment().extracted_values = 42;
    query_result r;
    ASSERT_EQ(build_result(s.context, r), MVL_SUCCESS);
    EXPECT_FALSE(r.message_only);
    EXPECT_EQ(r.column_names, (std::vector<std::string>{"v"}));
    EXPECT_EQ(row_texts(r.rows), (std::vector<std::string>{"i:1"}));
    EXPECT_EQ(r.message, "first\nsecond");
    EXPECT_EQ(r.reported_count, 42u);

    // SHOW TABLES heads its first column "$table"; a SELECT keeps its names.
    for (const std::uint32_t kind : {12u, 1u}) {
        // Nothing but the kind differs between the two statements, so the renaming depends on it
        // alone.
        select_statement shown({"t"});
        shown.select("name", eid("v"), 0);
        shown.environment().statement_type = kind;
        shown.ready();
        shown.add("t", "v", ints({{1, 1}}));
        query_result names;
        ASSERT_EQ(build_result(shown.context, names), MVL_SUCCESS);
        EXPECT_EQ(names.column_names.at(0), kind == 12 ? "$table" : "name");
    }
}

TEST(ResultBuilder, EqualByteStringsShareOnePooledCopy) {
    select_statement s({"t"});
    s.select("name", eid("name"), 0);
    s.select("$table", eid("$table"), 1);
    s.ready();
    // The third text equals the table's name t, so the pool ends with two strings, abc and t. The
    // returned column gives access to the source buffers for the address check.
    const auto names = s.add("t", "name", texts({{1, "abc"}, {2, "abc"}, {3, "t"}}));
    query_result r;
    ASSERT_EQ(build_result(s.context, r), MVL_SUCCESS);
    ASSERT_EQ(row_texts(r.rows), (std::vector<std::string>{"s:abc s:t", "s:abc s:t", "s:t s:t"}));
    const void* abc = r.rows[0][0].value.bytes.data;
    EXPECT_EQ(r.rows[1][0].value.bytes.data, abc);
    // The column's own buffers are not referenced: the result outlives them.
    EXPECT_NE(abc, static_cast<const void*>(names->rows<buffer_rows>().values[0]->data()));
    // The table name and an equal value share one copy too.
    EXPECT_EQ(r.rows[2][0].value.bytes.data, r.rows[0][1].value.bytes.data);
    EXPECT_EQ(r.rows[2][1].value.bytes.data, r.rows[0][1].value.bytes.data);
    EXPECT_EQ(r.pool.size(), 2u);
}

// Whatever the statement selects, every byte cell of the result points at a string of its own
// pool, never into the columns it was built from, which go before the result is read.
TEST(ResultBuilder, EveryByteCellPointsIntoThePool) {
    const struct {
        const char* what;
        std::vector<const char*> tables;
        void (*plan)(select_statement&);
        // The expected count keeps a case from passing just because its result has no byte cells
        // to check.
        std::size_t byte_cells;
    } cases[] = {
        {"numbers only",
         {"t"},
         [](select_statement& s) {
             s.select("$timestamp", eid("$timestamp"), 0);
             s.select("v", eid("v"), 1);
             s.ready();
             s.add("t", "v", doubles({{1, 1.5}, {2, 2.5}}));
         },
         0},
        {"a text column beside numbers",
         {"t"},
         [](select_statement& s) {
             s.select("v", eid("v"), 0);
             s.select("name", eid("name"), 1);
             s.ready();
             s.add("t", "v", doubles({{1, 1.5}, {2, 2.5}, {3, 3.5}}));
             s.add("t", "name", texts({{1, "abc"}, {2, "de"}, {3, "abc"}}));
         },
         3},
        {"the text column in the second table only",
         {"t1", "t2"},
         [](select_statement& s) {
             s.select("v", eid("v"), 0);
             s.select("name", eid("name"), 1);
             s.ready();
             // The first table has no buffers, so the search for them has to go on to the second.
             // Its rows give the 2 texts; the row of t1 has none.
             s.add("t1", "v", doubles({{1, 1.5}}));
             s.add("t2", "name", texts({{2, "xyz"}, {3, "w"}}));
         },
         2},
        {"the table's name beside numbers",
         {"t"},
         [](select_statement& s) {
             s.select("v", eid("v"), 0);
             s.select("$table", eid("$table"), 1);
             s.ready();
             // No column holds bytes, yet each of the two rows carries the table's name as a text.
             s.add("t", "v", doubles({{1, 1.5}, {2, 2.5}}));
         },
         2},
        {"a hidden text column and ORDER BY LIMIT",
         {"t"},
         [](select_statement& s) {
             // The two largest values, 4.5 and 3.5, are kept with their texts bb and ccc. A count
             // above 2 would mean that the cut row or the hidden column had leaked into the rows.
             s.context.order_by_columns = {{0, ast::sort_order::desc}};
             s.environment().limit = 2;
             s.select("v", eid("v"), 0);
             s.select("name", eid("name"), 1);
             s.select("hidden", eid("h"), 2, true);
             s.ready();
             s.add("t", "v", doubles({{1, 1.5}, {2, 4.5}, {3, 3.5}}));
             s.add("t", "name", texts({{1, "a"}, {2, "bb"}, {3, "ccc"}}));
             s.add("t", "h", texts({{1, "q"}, {2, "r"}, {3, "s"}}));
         },
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        select_statement s(std::vector<std::string>(c.tables.begin(), c.tables.end()));
        c.plan(s);
        query_result r;
        ASSERT_EQ(build_result(s.context, r), MVL_SUCCESS);
        std::vector<const void*> pooled;
        // take() empties the pool and its strings last until this loop ends; from here on the
        // cells' addresses are compared and their bytes must not be read.
        for (const auto& bytes : r.pool.take()) pooled.push_back(bytes.data());
        std::size_t byte_cells = 0;
        for (const auto row : r.rows)
            for (const result_cell& cell : row) {
                if (cell.type != MVL_QUERY_CELL_STRING && cell.type != MVL_QUERY_CELL_BLOB) continue;
                ++byte_cells;
                EXPECT_NE(std::find(pooled.begin(), pooled.end(), cell.value.bytes.data), pooled.end());
            }
        EXPECT_EQ(byte_cells, c.byte_cells);
    }
}

TEST(ResultBuilder, FailuresLeaveAMessageOnlyResult) {
    const struct {
        const char* what;
        void (*plan)(select_statement&);
        mvl_error_t status;
    } cases[] = {
        {"an ORDER BY key outside the row",
         [](select_statement& s) {
             // The row has one column, so place 5 does not exist and sorting answers with a
             // status, which build_result() returns.
             s.context.order_by_columns = {{5, ast::sort_order::asc}};
         },
         MVL_E_INTERNAL_LOCAL},
    };
    for (const auto& c : cases) {
        select_statement s({"t"});
        c.plan(s);
        ten_rows(s);
        s.environment().messages = {"noted"};
        query_result r;
        EXPECT_EQ(build_result(s.context, r), c.status) << c.what;
        EXPECT_TRUE(r.message_only) << c.what;
        EXPECT_TRUE(r.rows.empty()) << c.what;
        // A thrown status adds no sentence, so the messages stay as the statement left them.
        EXPECT_EQ(r.message, "noted") << c.what;
    }
    // A statement without a table gives its messages and succeeds, whatever it selected.
    select_statement insert({"t"});
    // Kind 2 has no table, so build_result() returns before the select is run and the ten rows are
    // ignored.
    insert.environment().statement_type = 2;
    ten_rows(insert);
    insert.environment().messages = {"inserted"};
    query_result r;
    EXPECT_EQ(build_result(insert.context, r), MVL_SUCCESS);
    EXPECT_TRUE(r.message_only);
    EXPECT_EQ(r.message, "inserted");
}

}  // namespace
}  // namespace mvl::query::result_builder_test
