#include "query/planner/table_info.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using namespace mvl::query;
using namespace std::string_view_literals;

TEST(ColumnMap, BuiltFromTheRecordsOfAnInformationReply) {
    const std::vector<column_record> records = {
        {"price\0"sv, 0, 11, "ignored"sv},  // trailing NUL dropped; a double has no symbol table
        {"sym"sv, 5, 12, "symbols"sv},
        {"price"sv, 2, 13, {}},  // a second record of a name: the first stays
        {""sv, 2, 14, {}},
        {"plain"sv, 5, 15, {}},
    };
    const column_map map = make_column_map(records);
    ASSERT_EQ(map.size(), 4u);
    const auto& price = map.at("price");
    EXPECT_EQ(price.type, 0);
    EXPECT_EQ(price.value, 11);
    EXPECT_FALSE(price.symbol_table.has_value());
    EXPECT_EQ(map.at("sym").symbol_table, std::optional<std::string>("symbols"));
    EXPECT_EQ(map.at("").value, 14);
    EXPECT_EQ(map.at("plain").symbol_table, std::optional<std::string>(""));
    EXPECT_EQ(map.begin()->first, "");  // sorted by name
}

TEST(TableKey, FollowsTheNameOnly) {
    const table_key a{mvl::chord::make_id("t", 2), "t"};
    const table_key b{{}, "t"};
    EXPECT_TRUE(table_key_equal{}(a, b));
    EXPECT_EQ(table_key_hash{}(a), table_key_hash{}(b));
    const table_key c{a.identity, std::string(1, 'u')};
    EXPECT_FALSE(table_key_equal{}(a, c));
}

}  // namespace
