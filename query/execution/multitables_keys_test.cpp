#include "query/execution/multitables_keys.h"

#include <gtest/gtest.h>

namespace mvl::query {
namespace {

column_request_key key_of(std::string table, std::string column) {
    column_request_key key;
    key.kind = 1;
    key.column.table = std::move(table);
    key.column.column = std::move(column);
    return key;
}

// The one block finds a table's column kept apart again by its table: what kept_apart_key()
// writes kept_apart_table() reads back, and nothing else reads as kept apart.
TEST(MultitablesKeys, AKeptApartKeyNamesItsTableAndNoOtherKeyDoes) {
    const column_request_key apart = kept_apart_key(key_of("t1", "v"));
    EXPECT_EQ(apart.column.table, multitables_table().table);
    EXPECT_EQ(apart.column.table_id, multitables_table().table_id);
    EXPECT_EQ(apart.column.column, "t1.v");
    EXPECT_EQ(apart.kind, 1);
    EXPECT_EQ(kept_apart_table(apart), "t1");

    EXPECT_EQ(kept_apart_table(merged_key(key_of("t1", "v"))), "");
    EXPECT_EQ(kept_apart_table(key_of("t1", "t1.v")), "");  // a table's own column named with a dot
    EXPECT_EQ(merged_key(key_of("t1", "v")).column.column, "v");
}

TEST(MultitablesKeys, OnlyAReferenceWrittenWithItsTableIsKeptApart) {
    const identifier apart = kept_apart_reference(identifier("t1", "v"));
    EXPECT_EQ(apart.table, multitables_table().table);
    EXPECT_EQ(apart.table_identity, multitables_table().table_id);
    EXPECT_EQ(apart.column, "t1.v");
    const identifier unqualified = kept_apart_reference(identifier("v"));
    EXPECT_TRUE(unqualified.table.empty());
    EXPECT_EQ(unqualified.column, "v");
    const identifier merged = merged_reference(identifier("t1", "v"));
    EXPECT_EQ(merged.table, multitables_table().table);
    EXPECT_EQ(merged.column, "v");
}

}  // namespace
}  // namespace mvl::query
