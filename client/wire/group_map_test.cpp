#include "client/wire/group_map.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace mvl::query {
namespace {

// Stored int64 keys "u32 size | count 1 | tag 2 | value", one per number, in one arena.
std::vector<group_key> int64_keys(buffer_arena& arena, int count) {
    std::vector<group_key> keys;
    for (int i = 0; i < count; ++i) {
        std::array<std::uint8_t, 14> bytes = {14, 0, 0, 0, 1, 2};
        const std::int64_t v = static_cast<std::int64_t>(i) * 7919;
        std::memcpy(bytes.data() + 6, &v, 8);
        keys.push_back(arena.copy(bytes.data(), bytes.size()));
    }
    return keys;
}

group_value count_value(std::uint64_t n) {
    group_value value;
    value.try_emplace(std::uint8_t{8}, count_state{n});
    return value;
}

std::uint64_t count_of(const group_value& value) {
    return std::get<count_state>(value.begin()->second).count;
}

TEST(GroupMap, KeysAreFoundByBytesAcrossGrowthInInsertionOrder) {
    buffer_arena arena;
    const std::vector<group_key> keys = int64_keys(arena, 5000);
    group_map groups;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_TRUE(groups.try_emplace(keys[i], count_value(i)).second);
    }
    ASSERT_EQ(groups.size(), keys.size());
    EXPECT_GE(groups.bucket_count(), 2 * keys.size());
    // A copy of each key elsewhere finds the entry: keys compare by bytes, not address.
    buffer_arena other;
    for (std::size_t i = 0; i < keys.size(); i += 97) {
        const group_key copy = copy_group_key(other, keys[i]);
        const auto it = groups.find(copy);
        ASSERT_NE(it, groups.end());
        EXPECT_EQ(count_of(it->second), i);
    }
    std::size_t position = 0;
    for (const auto& [key, value] : groups) EXPECT_EQ(key, keys[position++]);

    // A repeated key keeps its first value; the null key is a key like the others.
    EXPECT_FALSE(groups.try_emplace(copy_group_key(other, keys[3]), count_value(99)).second);
    EXPECT_EQ(count_of(groups.find(keys[3])->second), 3u);
    EXPECT_EQ(groups.find(nullptr), groups.end());
    groups[nullptr] = count_value(1);
    EXPECT_EQ(count_of(groups.find(nullptr)->second), 1u);
}

TEST(GroupMap, TruncateAndClearForgetTheDroppedKeys) {
    buffer_arena arena;
    const std::vector<group_key> keys = int64_keys(arena, 100);
    group_map groups;
    groups.reserve(keys.size());
    const std::size_t slots = groups.bucket_count();
    for (std::size_t i = 0; i < keys.size(); ++i) groups.try_emplace(keys[i], count_value(i));
    EXPECT_EQ(groups.bucket_count(), slots);  // reserved: no growth

    groups.truncate(40);
    ASSERT_EQ(groups.size(), 40u);
    EXPECT_NE(groups.find(keys[39]), groups.end());
    EXPECT_EQ(groups.find(keys[40]), groups.end());
    EXPECT_EQ(groups.find(keys[99]), groups.end());
    // A dropped key enters afresh, at the end.
    EXPECT_TRUE(groups.try_emplace(keys[70], count_value(700)).second);
    EXPECT_EQ(groups.find(keys[70]) - groups.begin(), 40);

    groups.clear();
    EXPECT_TRUE(groups.empty());
    EXPECT_EQ(groups.find(keys[0]), groups.end());
    EXPECT_TRUE(groups.try_emplace(keys[0], count_value(5)).second);
    EXPECT_EQ(count_of(groups.find(keys[0])->second), 5u);
}

}  // namespace
}  // namespace mvl::query
