/*
 * Checks the passes that turn integer codes inside group keys into symbol names. Positions come
 * from the group-by list and the column table; a first pass gathers the codes found there into the
 * resolvers, the test fills in names by hand, and a second pass rewrites the keys. Both passes
 * work on the same results and resolvers, so collecting has to come before renaming.
 */
#include "client/wire/grouped_symbol_passes.h"

#include <gtest/gtest.h>

#include "client/wire/group_key_writer.h"

namespace mvl::client {
namespace {

TEST(GroupedSymbolPasses, PositionsOfSymbolGroupByColumns) {
    const std::string s = "S";
    const std::string u = "U";
    const grouped_columns columns = {{0, {2, nullptr}}, {4, {5, &s}}, {5, {5, &u}}, {6, {5, nullptr}}};
    // The answer is keyed by index in this list, not by column: column 4 stands at 0 and column 5
    // at 3. Columns 0 and 6 carry a null pointer and column 9 has no entry, so they are left out.
    const std::vector<std::uint64_t> group_by = {4, 0, 9, 5, 6};
    EXPECT_EQ(find_symbol_group_positions(group_by, columns),
              (std::unordered_map<std::size_t, std::string>{{0, "S"}, {3, "U"}}));
}

TEST(GroupedSymbolPasses, StringStatesAreRelabelledSharingTheirContent) {
    const auto content = mvl::make_shared_buffer(2);
    const auto point = relabel_string_state(query::blob_point{{1, 2}, content, 3});
    ASSERT_EQ(point.index(), 7u);
    EXPECT_EQ(std::get<7>(point).value, content);
    EXPECT_EQ(std::get<7>(point).count, 3u);
    EXPECT_EQ(std::get<7>(point).timestamp, (mvl::timespec{1, 2}));
    const auto counted = relabel_string_state(query::counted_buffer<9>{4, content});
    ASSERT_EQ(counted.index(), 12u);
    EXPECT_EQ(std::get<12>(counted).buffer, content);
    EXPECT_EQ(std::get<12>(counted).count, 4u);
    for (std::size_t kept : {0, 1, 2, 8, 13, 29}) {
        query::aggregation_state state;
        query::reset_state(state, kept);
        EXPECT_EQ(relabel_string_state(state).index(), kept);
    }
}

TEST(GroupedSymbolPasses, KeysOfASymbolColumnAreRegisteredThenRenamed) {
    const std::string s = "S";
    const grouped_columns columns = {{2, {5, &s}}, {3, {2, nullptr}}};
    table_aggregation_results results;
    // The list {3, 2} puts column 2, the one bound to a symbol, at position 1, so the codes are
    // the second value of the keys.
    auto& groups = results.entries[result_group_key{{{0, 0}, {1, 0}}, {3, 2}}].columns[3];
    for (std::int64_t code : {7, 8}) {
        query::group_key key = nullptr;
        ASSERT_TRUE(query::encode_group_key(results.arena, {std::int64_t{1}, code}, key));
        // The count equals the code, which shows later whose group survived the merge.
        groups.try_emplace(key).first->second.try_emplace(
            8, query::count_state{static_cast<std::uint64_t>(code)});
    }
    symbol_resolvers resolvers;
    ASSERT_TRUE(collect_grouped_symbol_codes(results, columns, resolvers));
    EXPECT_EQ(resolvers["S"].wanted, (std::vector<std::int64_t>{7, 8}));
    // One name for two codes makes the renamed keys equal, so their groups must collapse into one.
    resolvers["S"].names = {{7, "x"}, {8, "x"}};
    ASSERT_TRUE(rename_grouped_symbols(results, columns, resolvers));
    ASSERT_EQ(groups.size(), 1u);
    query::decoded_group_key values;
    ASSERT_TRUE(query::decode_group_key(groups.begin()->first, values));
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(std::get<std::int64_t>(values[0]), 1);  // not a symbol position
    const auto& name = std::get<4>(values[1]);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name->data()), name->size()), "x");
    EXPECT_EQ(std::get<query::count_state>(groups.begin()->second.at(8)).count, 7u);  // the first group stays
}

TEST(GroupedSymbolPasses, ASymbolPositionWithoutIntegerIsRefused) {
    const std::string s = "S";
    const grouped_columns columns = {{2, {5, &s}}};
    // A double and an empty value stand where a code is required; both passes must report failure.
    for (const query::decoded_group_key& values :
         {query::decoded_group_key{2.5}, query::decoded_group_key{std::monostate{}}}) {
        table_aggregation_results results;
        query::group_key key = nullptr;
        ASSERT_TRUE(query::encode_group_key(results.arena, values, key));
        results.entries[result_group_key{{}, {2}}].columns[0].try_emplace(key);
        symbol_resolvers resolvers;
        EXPECT_FALSE(collect_grouped_symbol_codes(results, columns, resolvers));
        EXPECT_FALSE(rename_grouped_symbols(results, columns, resolvers));
    }
}

}  // namespace
}  // namespace mvl::client
