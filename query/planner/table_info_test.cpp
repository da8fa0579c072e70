/*
 * Checks the column map built from a reply, the conversion of a reply into a table record, the
 * sorted record list and the table key. The record tests use the shard size as a marker that tells
 * which of several inserts under one name survived. Names with a trailing NUL, an empty name and
 * bytes above ASCII cover the edges of the name order and of exact lookup.
 */
#include "query/planner/table_info.h"

#include <gtest/gtest.h>

#include <string_view>

namespace mvl::query {
namespace {

using namespace std::string_view_literals;

TEST(ColumnMap, BuiltFromTheColumnsOfAnInformationReply) {
    const std::vector<wire_column> columns = {
        {"price\0"sv, 0, 11, "ignored"sv},  // trailing NUL dropped; a double has no symbol table
        {"sym"sv, 5, 12, "symbols"sv},
        {"price"sv, 2, 13, {}},  // a second column of a name: the first stays
        {""sv, 2, 14, {}},
        {"plain"sv, 5, 15, {}},
        {"\xff"sv, 3, -1, {}},  // bytes compare unsigned: after every ASCII name
    };
    const column_map map = make_column_map(columns);
    // Six columns go in and five come out, because the first and third both end up as "price".
    ASSERT_EQ(map.size(), 5u);
    const auto& price = map.at("price");
    EXPECT_EQ(price.type, 0);
    EXPECT_EQ(price.index, 11);
    EXPECT_FALSE(price.symbol_table.has_value());
    EXPECT_EQ(map.at("sym").symbol_table, std::optional<std::string>("symbols"));
    // An empty column name is an ordinary key and is not dropped.
    EXPECT_EQ(map.at("").index, 14);
    // Present but empty, unlike the price column, which has no symbol table value at all.
    EXPECT_EQ(map.at("plain").symbol_table, std::optional<std::string>(""));
    std::vector<std::string> names;
    for (const auto& [name, column] : map) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"", "plain", "price", "sym", "\xff"}));
    EXPECT_EQ(map.at("\xff").index, -1);
}

TEST(TableInfo, FromAReplyCarriesTheTablesIdentityAndShardSize) {
    const api::entry_key key("t");
    // The columns arrive out of order and one name has a trailing NUL, so the comparison below
    // covers sorting and trimming as well. The negative shard size must pass through unchanged.
    const table_info_reply reply{9, -5, {{"b"sv, 2, 1, {}}, {"a\0"sv, 5, 0, "s"sv}}};
    const table_info info = to_table_info(key, reply);
    EXPECT_EQ(info.table_identity, key.id);
    EXPECT_EQ(info.name, "t");
    EXPECT_EQ(info.shard_size, -5);
    EXPECT_EQ(info.columns, (column_map{{"a", {5, 0, std::string("s")}}, {"b", {2, 1, std::nullopt}}}));
}

// Inserting many at once keeps what inserting them one by one keeps: the order, and of a name
// the record already there, else the first of the batch.
TEST(TableInfoRecords, ABatchInsertKeepsWhatInsertsOneByOneKeep) {
    const auto record = [](std::string name, std::int64_t shard) {
        return table_info{api::entry_key(name).id, name, {}, shard};
    };
    using named = std::vector<std::pair<std::string, std::int64_t>>;
    // Third case, traced: m is there with 1, the batch brings z 2, z 3, a 4, a 5 and m 6, and the
    // result is a 4, m 1, z 2. The fourth case mixes a proper prefix, a high byte and the empty
    // name, giving "", t, ta, \xe9, \xe9t. The last one shows that an empty batch changes nothing.
    const struct {
        named before, batch;
    } cases[] = {
        {{}, {{"c", 1}, {"a", 2}, {"b", 3}}},
        {{{"b", 1}, {"d", 2}}, {{"e", 3}, {"a", 4}, {"c", 5}, {"b", 6}, {"d", 7}}},
        {{{"m", 1}}, {{"z", 2}, {"z", 3}, {"a", 4}, {"a", 5}, {"m", 6}}},
        {{{"\xe9t", 1}, {"t", 2}}, {{"ta", 3}, {"\xe9", 4}, {"", 5}}},
        {{{"a", 1}}, {}},
    };
    for (const auto& c : cases) {
        table_info_records one_by_one, batched;
        for (const auto& [name, shard] : c.before) {
            insert_table_info(one_by_one, record(name, shard));
            // Both lists start from the same single inserts, so a difference at the end can only
            // come from the batch.
            insert_table_info(batched, record(name, shard));
        }
        std::vector<table_info> batch;
        for (const auto& [name, shard] : c.batch) {
            insert_table_info(one_by_one, record(name, shard));
            batch.push_back(record(name, shard));
        }
        insert_table_infos(batched, std::move(batch));
        named want, got;
        // Name and shard size are enough to compare: the identity is made from the name, and the
        // columns are empty.
        for (const table_info& r : one_by_one) want.emplace_back(r.name, r.shard_size);
        for (const table_info& r : batched) got.emplace_back(r.name, r.shard_size);
        EXPECT_EQ(got, want) << ::testing::PrintToString(c.batch);
    }
}

TEST(TableInfoRecords, SortedByNameFirstOfANameKeptFoundByName) {
    table_info_records records;
    const auto record = [](std::string name, std::int64_t shard) {
        return table_info{api::entry_key(name).id, name, {{"x", {2, 0, std::nullopt}}}, shard};
    };
    EXPECT_TRUE(insert_table_info(records, record("tb", 1)));
    EXPECT_TRUE(insert_table_info(records, record("\xe9t", 2)));
    EXPECT_TRUE(insert_table_info(records, record("t", 3)));  // a proper prefix first
    EXPECT_TRUE(insert_table_info(records, record("ta", 4)));
    // Refused, and the first record stays as it was; the shard size of 1 read below confirms it.
    EXPECT_FALSE(insert_table_info(records, record("tb", 5)));
    std::vector<std::string> names;
    for (const table_info& r : records) names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"t", "ta", "tb", "\xe9t"}));

    // Points into `records`, which is not changed again in this test.
    const table_info* tb = find_table_info(records, "tb");
    ASSERT_NE(tb, nullptr);
    EXPECT_EQ(tb->shard_size, 1);
    EXPECT_EQ(find_table_info(records, "\xe9t")->shard_size, 2);
    // Falls between tb and \xe9t, so the search stops at a record with another name, which must
    // not be returned.
    EXPECT_EQ(find_table_info(records, "tc"), nullptr);
    EXPECT_EQ(find_table_info(records, "u"), nullptr);  // past the last record
    EXPECT_EQ(find_table_info(table_info_records{}, "t"), nullptr);

    ASSERT_NE(find_column_info(*tb, "x"), nullptr);
    EXPECT_EQ(find_column_info(*tb, "x")->type, 2);
    // Lookup is exact. A trailing NUL is removed when the map is built, not when a name is
    // searched.
    EXPECT_EQ(find_column_info(*tb, "x\0"sv), nullptr);
    EXPECT_EQ(find_column_info(*tb, ""), nullptr);
}

TEST(TableKey, FollowsTheNameOnly) {
    // The two keys share a name but not an identity, like one table met in two different ways.
    const table_key a{chord::make_id("t", 2), "t"};
    const table_key b{{}, "t"};
    EXPECT_TRUE(table_key_equal{}(a, b));
    // Keys that compare equal must hash equally, or a hashed map would file one table twice.
    EXPECT_EQ(table_key_hash{}(a), table_key_hash{}(b));
    // The reverse case: the identity of a under another name is a different table.
    const table_key c{a.identity, std::string(1, 'u')};
    EXPECT_FALSE(table_key_equal{}(a, c));
}

}  // namespace
}  // namespace mvl::query
