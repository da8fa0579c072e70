/*
 * Covers the parts of INSERT that need no connection: reading a time value, building the request
 * set from the column list, and the checks made before writing. The contexts have a null handle,
 * so the tests stop short of execute_insert(). Each test walks a table of inputs and expected
 * outcomes, including what a failed call leaves behind.
 */
#include "query/runner/insert_table.h"

#include <gtest/gtest.h>

namespace {

using namespace mvl::query;

// The years sit on both sides of each limit: 1000 and 9999 pass, 999 and 10000 do not. The double
// 2021.0 and the text "2021" show that nothing is converted to a year.
TEST(InsertTable, TimestampValues) {
    const struct {
        point_value value;
        mvl::timespec time;
        mvl_error_t status;
    } rows[] = {
        {std::int64_t{2021}, {1'609'459'200, 0}, MVL_SUCCESS},
        {std::int64_t{1970}, {0, 0}, MVL_SUCCESS},
        {std::int64_t{1000}, {-30'610'224'000, 0}, MVL_SUCCESS},
        {std::int64_t{9999}, {253'370'764'800, 0}, MVL_SUCCESS},
        {mvl::timespec{5, 7}, {5, 7}, MVL_SUCCESS},
        {std::int64_t{999}, {}, MVL_E_INCOMPATIBLE_TYPE},
        {std::int64_t{10000}, {}, MVL_E_INCOMPATIBLE_TYPE},
        {2021.0, {}, MVL_E_INCOMPATIBLE_TYPE},
        {std::string("2021"), {}, MVL_E_INCOMPATIBLE_TYPE},
        {std::monostate{}, {}, MVL_E_INCOMPATIBLE_TYPE},
    };
    for (const auto& r : rows) {
        const timestamp_or_status t = insert_timestamp_value(r.value);
        EXPECT_EQ(t.status, r.status) << r.value.index();
        // The time is compared only on success, as it means nothing beside a refusal.
        if (r.status == MVL_SUCCESS) {
            EXPECT_EQ(t.time, r.time) << r.time.seconds;
        }
    }
}

// Registers table "t" with types taken from the position of each name, modulo 6 to stay within 0
// to 5. For a, b, c that gives 0, 1, 2, which is where the expected type lists below come from.
void with_table(query_context& context, const std::vector<std::string>& columns) {
    const mvl::api::entry_key key("t");
    table_info info{key.id, key.alias, {}, 0};
    for (std::size_t i = 0; i < columns.size(); ++i)
        info.columns.emplace(columns[i],
                             column_info{static_cast<std::int8_t>(i % 6), static_cast<std::int64_t>(i), {}});
    insert_table_info(context.table_infos, info);
}

// The failing rows also fix how far the work got. With an unknown z after a, only a's type is
// present and b is not looked up; a missing $timestamp is noticed only after the loop, so both
// types are there.
TEST(InsertTable, RequestSetFromTheStatementsColumns) {
    struct row {
        std::vector<std::string> columns;
        mvl_error_t status;
        std::uint32_t position;
        std::vector<std::uint8_t> types;
        std::vector<std::string> messages;
    };
    const row rows[] = {
        {{"$timestamp", "a", "b"}, MVL_SUCCESS, 0, {0, 1}, {}},
        {{"a", "$timestamp", "b"}, MVL_SUCCESS, 1, {0, 1}, {}},
        {{"b", "c", "$timestamp"}, MVL_SUCCESS, 2, {1, 2}, {}},
        {{"$timestamp", "a", "$timestamp", "c"}, MVL_SUCCESS, 1, {0, 2}, {}},
        {{"$timestamp"}, MVL_SUCCESS, 0, {}, {}},
        {{"$timestamp", "a", "z", "b"}, MVL_E_COLUMN_NOT_FOUND, 0, {0}, {"Could not find column 'z'."}},
        {{"a", "b"},
         MVL_E_INVALID_QUERY,
         0,
         {0, 1},
         {"Missing column '$timestamp': every row needs its time."}},
    };
    for (const row& r : rows) {
        query_context context(nullptr);
        with_table(context, {"a", "b", "c"});
        // Two rows without values are enough: preparation counts the rows, giving the row_count of
        // 2 below, but does not look inside them.
        ast::parsed_insert_table statement{"t", r.columns, {{}, {}}, {}};
        insert_request_set set;
        EXPECT_EQ(prepare_insert_requests(statement, context, set), r.status);
        EXPECT_EQ(set.timestamp_position, r.position);
        EXPECT_EQ(set.types, r.types);
        EXPECT_EQ(context.messages, r.messages);
        // Holds for the failures too, since a column is added together with its type.
        ASSERT_EQ(set.columns.size(), r.types.size());
        for (const insert_column& c : set.columns) {
            EXPECT_EQ(c.table, "t");
            EXPECT_EQ(c.row_count, 2u);
        }
        if (r.status == MVL_SUCCESS) {
            // Comparing addresses shows that the rows are shared with the statement and not
            // copied.
            EXPECT_EQ(set.rows, &statement.rows);
        }
    }
    query_context context(nullptr);
    with_table(context, {"a"});
    // The table "u" is not registered, so the call fails before it reads a column, and it adds no
    // message.
    ast::parsed_insert_table elsewhere{"u", {"$timestamp", "a"}, {}, {}};
    insert_request_set set;
    EXPECT_EQ(prepare_insert_requests(elsewhere, context, set), MVL_E_ALIAS_NOT_FOUND);
    EXPECT_TRUE(context.messages.empty());
}

// The cases follow the order of the checks: no rows wins over no columns, and no columns wins over
// counts that differ.
TEST(InsertTable, ColumnChecksBeforeAnythingIsWritten) {
    // One time and one integer. The last case pairs this row of two values with two columns
    // besides the time and still passes, because row widths are left to insert_rows().
    const std::vector<std::vector<point_value>> one_row{{std::int64_t{2021}, std::int64_t{1}}};
    const std::vector<std::vector<point_value>> no_rows;
    struct row {
        const std::vector<std::vector<point_value>>* rows;
        std::size_t types;
        std::size_t columns;
        mvl_error_t status;
        std::vector<std::string> messages;
    };
    const row rows[] = {
        {nullptr, 0, 0, MVL_SUCCESS, {}},
        {&no_rows, 0, 0, MVL_SUCCESS, {}},
        {&one_row,
         0,
         0,
         MVL_E_INVALID_QUERY,
         {"At least one column must be specified (apart from $timestamp)."}},
        {&one_row,
         1,
         2,
         MVL_E_INVALID_ARGUMENT,
         {"Number of column types (1) differ from number of column descriptions (2)."}},
        {&one_row, 2, 2, MVL_SUCCESS, {}},
    };
    for (const row& r : rows) {
        insert_request_set set;
        set.rows = r.rows;
        // Every type is 2, and the set has neither wide integers nor symbol tables, so only the
        // checks on rows and counts can decide the outcome.
        set.types.assign(r.types, 2);
        set.columns.assign(r.columns, {"t", "a", 1});
        statement_environment environment;
        EXPECT_EQ(check_insert_columns(set, environment), r.status);
        EXPECT_EQ(environment.messages, r.messages);
    }
}

}  // namespace
