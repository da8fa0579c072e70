/*
 * Checks the id hash against fixed values and the cache's rule that the first stored description
 * wins, both in sequence and with threads racing on one id. Much of it concerns the name map,
 * which must view the names of the very object it belongs to, after storing as well as after
 * copying. No request is sent: descriptions are built by hand and stored directly.
 */
#include "client/requests/table_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

using mvl::client::table_description;

table_description two_columns_named_alike() {
    table_description d;
    d.shard_size = 60'000;
    d.columns = {{"a", 0, 0, std::nullopt}, {"s", 5, 1, std::string("sy")}, {"a", 2, 2, std::nullopt}};
    return d;
}

TEST(TableIdHash, MixesTheLowWordsOfTheFourLimbs) {
    mvl::chord::entry_id id{};
    EXPECT_EQ(mvl::client::table_id_hash::hash(id), 0x78FFE7E0u);
    // Words 1, 3, 5 and 7 do not take part; word 0 does.
    id[4] = 0xFF;
    // Bytes 4, 12 and 31 lie in words 1, 3 and 7, so the hash must not move.
    id[12] = 0xFF;
    id[31] = 0xFF;
    EXPECT_EQ(mvl::client::table_id_hash::hash(id), 0x78FFE7E0u);
    // On a little-endian machine this makes word 0 equal to 1, which flips only the lowest bit of
    // the hash: E0 becomes E1.
    id[0] = 1;
    EXPECT_EQ(mvl::client::table_id_hash::hash(id), 0x78FFE7E1u);
}

TEST(TableCache, FirstStoredDescriptionWinsAndItsMapKeepsTheFirstOfARepeatedName) {
    mvl::client::table_cache cache;
    mvl::chord::entry_id id{};
    id[0] = 7;
    const auto first = mvl::client::cache_table_description(cache, id, two_columns_named_alike());
    table_description other;
    other.shard_size = 1;
    const auto second = mvl::client::cache_table_description(cache, id, other);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->shard_size, 60'000);
    // Three columns give two keys, because the second "a" (index 2, type 2) must not replace the
    // first.
    ASSERT_EQ(first->by_name.size(), 2u);
    EXPECT_EQ(first->by_name.at("a").index, 0);
    EXPECT_EQ(first->by_name.at("a").type, 0);
    EXPECT_EQ(*first->by_name.at("s").symbol_table, std::optional<std::string>("sy"));
    const table_description copy = first->copy_without_index();
    EXPECT_EQ(copy.columns.size(), 3u);
    EXPECT_TRUE(copy.by_name.empty());
    // A plain copy's map views the copy's own names, not the cached ones.
    const table_description indexed = *first;
    ASSERT_EQ(indexed.by_name.size(), 2u);
    for (const auto& [name, entry] : indexed.by_name) {
        // Compares addresses, not text: a view into the cached original would have equal
        // characters and slip through a comparison by value.
        const auto own = std::find_if(indexed.columns.begin(), indexed.columns.end(),
                                      [&key = name](const auto& c) { return c.name.data() == key.data(); });
        ASSERT_NE(own, indexed.columns.end()) << name;
        EXPECT_EQ(entry.symbol_table, &own->symbol_table) << name;
    }
}

TEST(TableCache, ThreadsStoringOneTableShareTheFirstDescription) {
    mvl::client::table_cache cache;
    const mvl::chord::entry_id id{};
    constexpr int threads = 8;
    std::vector<std::shared_ptr<const table_description>> seen(threads);
    std::vector<std::thread> workers;
    // Each thread writes only its own element of the presized `seen`, so the vector needs no lock.
    // Index i is paired with shard size i + 1, which lets the check after the join hold for
    // whichever thread won.
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&, i] {
            table_description d;
            d.shard_size = i + 1;
            d.columns = {{"c", 0, i, std::nullopt}};
            seen[i] = mvl::client::cache_table_description(cache, id, std::move(d));
        });
    for (auto& w : workers) w.join();
    for (int i = 1; i < threads; ++i) EXPECT_EQ(seen[i], seen[0]);
    // The kept description's map views its own names.
    EXPECT_EQ(seen[0]->by_name.at("c").index, seen[0]->shard_size - 1);
    EXPECT_EQ(cache.tables.size(), 1u);
}

}  // namespace
