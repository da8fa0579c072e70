/*
 * Exercises the parts of CREATE TABLE that need no cluster: the name checks, the reserved-name
 * test and the building of the request set. The contexts are made with a null handle, so a tested
 * function that used the handle would have nothing to talk to. Expected messages are compared as
 * whole lists, which also catches an extra message or a wrong order.
 */
#include "query/runner/create_table.h"

#include <gtest/gtest.h>

namespace {

using namespace mvl::query;
using std::string_view_literals::operator""sv;

TEST(CreateTableNames, ReservedNamesAndMissingParts) {
    struct row {
        const char* what;
        std::string table;
        std::vector<mvl::client::column_definition> columns;
        mvl_error_t status;
        std::vector<std::string> messages;
    };
    // The sv literals keep the written "\0" in their length, so column names carry their NUL as
    // prepared ones do, while symbol tables are written without it.
    const row rows[] = {
        {"plain", "t", {{"a\0"sv, 2, {}}, {"s\0"sv, 5, "sy"}}, MVL_SUCCESS, {}},
        {"no table name", "", {{"a\0"sv, 2, {}}}, MVL_E_INVALID_ARGUMENT, {}},
        {"no column", "t", {}, MVL_E_INVALID_ARGUMENT, {}},
        {"reserved table", "$t", {{"a\0"sv, 2, {}}}, MVL_E_RESERVED_ALIAS, {"Got reserved table name '$t'."}},
        {"first reserved column ends it",
         "t",
         {{"$c\0"sv, 2, {}}, {"$d\0"sv, 2, {}}},
         MVL_E_RESERVED_ALIAS,
         {"Got reserved column '$c'."}},
        {"reserved symbol table",
         "t",
         {{"s\0"sv, 5, "$sy"}},
         MVL_E_RESERVED_ALIAS,
         {"Got reserved column '$sy'."}},
        {"a reserved column hides its symbol table",
         "t",
         {{"$s\0"sv, 5, "$sy"}},
         MVL_E_RESERVED_ALIAS,
         {"Got reserved column '$s'."}},
        {"a dollar inside is no reserved name", "t$", {{"a$\0"sv, 2, {}}}, MVL_SUCCESS, {}},
    };
    for (const row& r : rows) {
        query_context context(nullptr);
        create_table_request_set set;
        // The set is filled by hand instead of through prepare_create_table_requests, so the
        // result comes from check_create_table_names alone.
        set.table = mvl::api::entry_key(r.table);
        set.columns = r.columns;
        EXPECT_EQ(check_create_table_names(set, context), r.status) << r.what;
        EXPECT_EQ(context.messages, r.messages) << r.what;
    }
}

TEST(CreateTableNames, ReservedColumnTest) {
    // Covers the edges of the NUL handling: "$\0" is still reserved once the NUL is gone, whereas
    // "\0" shrinks to an empty name and is not.
    const struct {
        std::string_view name;
        bool reserved;
    } rows[] = {{"$c\0"sv, true}, {"$c"sv, true},  {"$\0"sv, true},
                {""sv, false},    {"\0"sv, false}, {"c$"sv, false}};
    for (const auto& r : rows) {
        query_context context(nullptr);
        EXPECT_EQ(is_reserved_column(context, r.name), r.reserved);
        // A message is recorded exactly when the name is reserved, so a false result must leave
        // the list empty.
        EXPECT_EQ(context.messages.size(), r.reserved ? 1u : 0u);
    }
}

TEST(CreateTableRequests, BindsKeysShardSizeTagsAndColumnRecords) {
    ast::parsed_create_table statement;
    statement.if_not_exists = true;
    statement.table_name = "t";
    statement.shard_size = 3'600'000;
    statement.columns = {{"a", mvl::kernel::column_type::int64, {}},
                         {"s", mvl::kernel::column_type::symbol, "codes"}};
    statement.tags = {"x", "y"};
    query_context context(nullptr);
    create_table_request_set set;
    ASSERT_EQ(prepare_create_table_requests(statement, context, set), MVL_SUCCESS);
    EXPECT_TRUE(set.if_not_exists);
    EXPECT_EQ(set.table.id, mvl::api::entry_key("t").id);
    EXPECT_EQ(set.shard_size, 3'600'000);
    ASSERT_EQ(set.tags.size(), 2u);
    EXPECT_EQ(set.tags[1].id, mvl::api::entry_key("y").id);
    ASSERT_EQ(set.columns.size(), 2u);
    // The comparison includes the NUL, so the expected view has size 2; the symbol table below is
    // compared without one.
    EXPECT_EQ(set.columns[0].name, "a\0"sv);
    // The int64 column type reaches the request as the number 2.
    EXPECT_EQ(set.columns[0].type, 2);
    EXPECT_EQ(set.columns[1].symbol_table, "codes");

    // A symbol table without SYMBOL is refused by the column records.
    statement.columns = {{"a", mvl::kernel::column_type::int64, "codes"}};
    // A new set is needed because preparing appends to the vectors; the first set would still hold
    // columns "a" and "s".
    create_table_request_set refused;
    EXPECT_EQ(prepare_create_table_requests(statement, context, refused), MVL_E_INVALID_ARGUMENT);
}

}  // namespace
