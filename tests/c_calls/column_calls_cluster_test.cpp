// The column list, column insertion and shard size calls against stand-in nodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/c_calls/c_calls_testing.h"

namespace column_calls_cluster_test {

using mvl::c_calls_testing::ring;
using mvl::c_calls_testing::table_of;

// The ring has three nodes, so the calls also have to find the node that owns each table. The
// columns come back in the order the table stores them, not sorted by name or type.
TEST(ColumnCalls, ListsInTableOrderSharingOneSymbolTableText) {
    ring r(3);
    // Two symbol columns name the same symbol table on purpose; the string column between them has
    // none. The 60'000 ms given here is what the shard size call must return below.
    r.add_table(
        "tbl",
        table_of(60'000, {{"price", 0, ""}, {"venue", 5, "names"}, {"note", 4, ""}, {"side", 5, "names"}}));
    mvl_ts_column_info_ex* columns = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(mvl_ts_list_columns_ex(r.h(), "tbl", &columns, &count), MVL_SUCCESS) << r.last_error();
    ASSERT_EQ(count, 4u);
    // Copied into strings so that the comparison is by text and not by pointer.
    const std::vector<std::string> names = {columns[0].name, columns[1].name, columns[2].name,
                                            columns[3].name};
    EXPECT_EQ(names, (std::vector<std::string>{"price", "venue", "note", "side"}));
    EXPECT_EQ(columns[1].type, MVL_TS_COLUMN_SYMBOL);
    // This compares addresses, not characters: the list holds the text "names" once and both
    // symbol columns point at it. The next line checks the characters.
    EXPECT_EQ(columns[1].symtable, columns[3].symtable);
    EXPECT_STREQ(columns[1].symtable, "names");
    // A column of another type gets an empty text instead of a null pointer, so a caller may read
    // symtable without testing it.
    ASSERT_NE(columns[2].symtable, nullptr);
    EXPECT_STREQ(columns[2].symtable, "");
    // The array, the names and the symbol table texts count as one tracked object, which is why a
    // single mvl_release takes the count from 1 to 0.
    EXPECT_EQ(r.tracked(), 1u);
    mvl_release(r.h(), columns);
    EXPECT_EQ(r.tracked(), 0u);

    // Starts at a value no answer gives, so a call that wrote nothing would show.
    std::uint64_t shard = 7;
    EXPECT_EQ(mvl_ts_shard_size(r.h(), "tbl", &shard), MVL_SUCCESS);
    EXPECT_EQ(shard, 60'000u);
    EXPECT_EQ(mvl_ts_shard_size(r.h(), "missing", &shard), MVL_E_ALIAS_NOT_FOUND);
    // The failed lookup wrote 0 over the 60'000 left by the call before.
    EXPECT_EQ(shard, 0u);
    EXPECT_EQ(mvl_ts_shard_size(r.h(), "tbl", nullptr), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(r.last_error(), "at mvl_ts_shard_size: Got NULL shard size output parameter");
    // Here columns still holds the address released above, so the null seen afterwards was written
    // by the call, even though it refused its arguments.
    EXPECT_EQ(mvl_ts_list_columns_ex(r.h(), "tbl", &columns, nullptr), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(r.last_error(), "at mvl_ts_list_columns_ex: Got NULL column count output parameter");
    EXPECT_EQ(columns, nullptr);

    // A table without columns is a success with a null list and a count of 0. Nothing is tracked,
    // so the caller has nothing to release.
    r.add_table("empty", table_of(1000, {}));
    count = 9;
    EXPECT_EQ(mvl_ts_list_columns_ex(r.h(), "empty", &columns, &count), MVL_SUCCESS);
    EXPECT_EQ(columns, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(r.tracked(), 0u);
}

TEST(ColumnCalls, InsertionChecksEveryDescriptionBeforeSending) {
    ring r;
    r.add_table("tbl", table_of(1000, {{"a", 0, ""}}));
    struct insert_case {
        const char* name;
        mvl_ts_column_info_ex column;
        mvl_error_t status;
    };
    // Each case carries one faulty description. Names and symbol tables beginning with $ answer
    // the reserved status; a missing, empty or one-character symbol table is an invalid argument,
    // as is a symbol table on a type that takes none.
    const std::vector<insert_case> cases = {
        {"symbol without table", {"s", MVL_TS_COLUMN_SYMBOL, nullptr}, MVL_E_INVALID_ARGUMENT},
        {"symbol with an empty table", {"s", MVL_TS_COLUMN_SYMBOL, ""}, MVL_E_INVALID_ARGUMENT},
        {"dollar name", {"$x", MVL_TS_COLUMN_DOUBLE, nullptr}, MVL_E_RESERVED_ALIAS},
        {"reserved name", {"..x", MVL_TS_COLUMN_DOUBLE, nullptr}, MVL_E_RESERVED_ALIAS},
        {"empty name", {"", MVL_TS_COLUMN_DOUBLE, nullptr}, MVL_E_INVALID_ARGUMENT},
        {"one-character symbol table", {"s", MVL_TS_COLUMN_SYMBOL, "n"}, MVL_E_INVALID_ARGUMENT},
        {"dollar symbol table", {"s", MVL_TS_COLUMN_SYMBOL, "$n"}, MVL_E_RESERVED_ALIAS},
        {"symbol table for a string", {"s", MVL_TS_COLUMN_STRING, "nn"}, MVL_E_INVALID_ARGUMENT},
        {"type beyond symbol", {"s", static_cast<mvl_ts_column_type_t>(6), nullptr}, MVL_E_INVALID_ARGUMENT},
    };
    for (const insert_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mvl_ts_insert_columns_ex(r.h(), "tbl", &c.column, 1), c.status);
    }
    // Neither description is at fault alone; the refusal comes from comparing the names within one
    // call.
    const mvl_ts_column_info_ex twice[] = {{"b", MVL_TS_COLUMN_INT64, nullptr},
                                           {"b", MVL_TS_COLUMN_INT64, nullptr}};
    EXPECT_EQ(mvl_ts_insert_columns_ex(r.h(), "tbl", twice, 2), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(mvl_ts_insert_columns_ex(r.h(), "tbl", nullptr, 0), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(r.last_error(), "at mvl_ts_insert_columns_ex: Got zero column names");
    // The table still has its first column and no other, so none of the refused calls above
    // changed the node.
    EXPECT_EQ(r.nodes->node(r.owner("tbl")).tables().find("tbl")->columns.size(), 1u);

    // For a type without symbols an empty symbol table is accepted.
    const mvl_ts_column_info_ex added[] = {{"s", MVL_TS_COLUMN_SYMBOL, "nn"},
                                           {"t", MVL_TS_COLUMN_TIMESTAMP, ""}};
    ASSERT_EQ(mvl_ts_insert_columns_ex(r.h(), "tbl", added, 2), MVL_SUCCESS) << r.last_error();
    const auto stored = r.nodes->node(r.owner("tbl")).tables().find("tbl");
    ASSERT_TRUE(stored);
    // New columns go after the existing one, in the order given: a stays at 0, s lands at 1 and t
    // at 2.
    ASSERT_EQ(stored->columns.size(), 3u);
    EXPECT_EQ(stored->columns[1], (mvl::testing::stored_column{"s", 5, "nn"}));
    EXPECT_EQ(stored->columns[2], (mvl::testing::stored_column{"t", 3, ""}));
    EXPECT_EQ(mvl_ts_insert_columns_ex(r.h(), "missing", added, 2), MVL_E_ALIAS_NOT_FOUND);
}

}  // namespace column_calls_cluster_test
