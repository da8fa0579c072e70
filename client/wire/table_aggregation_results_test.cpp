/*
 * Builds replies byte by byte, reads them back and merges them, then looks up single counts
 * through freshly encoded group keys. The reply builder and the lookup share one fixed entry key,
 * a range of 0 to 10 seconds grouped by column 4, so a change to one needs the same change in the
 * other. The last test covers the key encoding on which these lookups depend.
 */
#include "client/wire/table_aggregation_results.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "client/wire/group_key_writer.h"
#include "runtime/serialization/serialization_testing.h"

namespace mvl::client {
namespace {

using bytes = std::vector<std::uint8_t>;
using mvl::serialization::testing::put_varint;

void put_raw(bytes& out, const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    // Copies the bytes in the host's order, so the numbers written this way match the
    // little-endian wire form on a little-endian host.
    out.insert(out.end(), b, b + n);
}

// A key of one int64 value.
void put_int_key(bytes& out, std::int64_t v) {
    // The size counts itself: 4 bytes for this field, the two single bytes below and 8 for the
    // value make 14.
    const std::uint32_t size = 14;
    put_raw(out, &size, 4);
    out.push_back(1);
    out.push_back(2);
    put_raw(out, &v, 8);
}

struct group {
    std::int64_t key;
    std::uint8_t code;
    std::uint64_t count;
};

// One entry over [0 s, 10 s) grouped by column 4, one column of count states.
bytes reply(std::uint64_t column, const std::vector<group>& groups) {
    bytes out;
    put_varint(out, 1);
    // The time range as seconds and nanoseconds of its begin and its end, matching the lookup key
    // below.
    for (std::uint64_t v : {0, 0, 10, 0}) put_varint(out, v);
    put_varint(out, 1);
    const std::uint64_t by = 4;
    put_raw(out, &by, 8);
    put_varint(out, 1);
    put_varint(out, column);
    put_varint(out, groups.size());
    // Two loops because the wire puts all group keys before the first group's values.
    for (const group& g : groups) put_int_key(out, g.key);
    for (const group& g : groups) {
        // One request type per group: its code, the state's tag 1, then the count as a varint.
        put_varint(out, 1);
        out.push_back(g.code);
        out.push_back(1);
        put_varint(out, g.count);
    }
    return out;
}

serialization::error_code read(const bytes& b, table_aggregation_results& out) {
    serialization::input_stream in(b.data(), b.size());
    return read_table_aggregation_results(in, out);
}

const result_group_key entry_key{{{0, 0}, {10, 0}}, {4}};

// count of the group keyed `key` in `column`, -1 when absent.
std::int64_t count_of(const table_aggregation_results& r, std::uint64_t column, std::int64_t key,
                      std::uint8_t code = 8) {
    const auto entry = r.entries.find(entry_key);
    if (entry == r.entries.end()) return -1;
    const auto col = entry->second.columns.find(column);
    if (col == entry->second.columns.end()) return -1;
    // The lookup key is encoded into a separate arena, so it has another address than the stored
    // key. Finding the group therefore relies on the map comparing key contents, not pointers.
    mvl::buffer_arena arena;
    query::group_key k = nullptr;
    query::decoded_group_key values{key};
    EXPECT_TRUE(query::encode_group_key(arena, values, k));
    const auto g = col->second.find(k);
    if (g == col->second.end()) return -1;
    const auto s = g->second.find(code);
    if (s == g->second.end()) return -1;
    // Throws if the stored state is of another alternative, so a wrongly decoded type fails the
    // test instead of giving a wrong count.
    return static_cast<std::int64_t>(std::get<query::count_state>(s->second).count);
}

TEST(TableAggregationResults, ReadsEntriesColumnsAndGroups) {
    table_aggregation_results r;
    ASSERT_FALSE(read(reply(3, {{7, 8, 5}, {9, 8, 1}}), r));
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(count_of(r, 3, 7), 5);
    EXPECT_EQ(count_of(r, 3, 9), 1);

    // Reading again replaces what was there.
    ASSERT_FALSE(read(reply(2, {{1, 8, 2}}), r));
    EXPECT_EQ(count_of(r, 3, 7), -1);
    EXPECT_EQ(count_of(r, 2, 1), 2);
}

TEST(TableAggregationResults, ACodeWithoutAccumulatorOrACutReplyIsRefused) {
    table_aggregation_results r;
    // 38 is the highest code with an accumulator kind and 39 the first without, so the two calls
    // pin both sides of the limit.
    EXPECT_FALSE(read(reply(3, {{7, 38, 5}}), r));
    EXPECT_EQ(read(reply(3, {{7, 39, 5}}), r), serialization::testing::inconsistent);
    EXPECT_EQ(read(reply(3, {{7, 255, 5}}), r), serialization::testing::inconsistent);
    bytes cut = reply(3, {{7, 8, 5}});
    // Removes the last group's count, which leaves a reply that ends inside its final state.
    cut.pop_back();
    EXPECT_TRUE(read(cut, r));
}

TEST(TableAggregationResults, NodesMergeByEntryColumnGroupAndCode) {
    table_aggregation_results merged;
    {
        // The inner scope destroys the node's result before the checks, so a key still pointing
        // into an arena that was not adopted would dangle there.
        table_aggregation_results first;
        ASSERT_FALSE(read(reply(3, {{7, 8, 5}}), first));
        merge_table_aggregation_results(merged, std::move(first));
    }
    {
        table_aggregation_results second;
        ASSERT_FALSE(read(reply(3, {{7, 8, 3}, {9, 8, 1}}), second));
        merge_table_aggregation_results(merged, std::move(second));
    }
    {
        table_aggregation_results third;
        ASSERT_FALSE(read(reply(6, {{7, 8, 4}}), third));
        merge_table_aggregation_results(merged, std::move(third));
    }
    // The nodes' results are gone; their keys live on in the merged result.
    EXPECT_EQ(count_of(merged, 3, 7), 8);
    EXPECT_EQ(count_of(merged, 3, 9), 1);
    EXPECT_EQ(count_of(merged, 6, 7), 4);
    // The three replies carry the same range and group-by column, so their columns gather under
    // one entry.
    EXPECT_EQ(merged.entries.size(), 1u);
}

TEST(GroupKeyWriter, EncodedKeysDecodeToTheirValues) {
    const std::string text = "abc";
    const query::decoded_group_key values{std::monostate{},
                                          mvl::time::interval{{1, 2}, {3, 4}},
                                          std::int64_t{-5},
                                          2.5,
                                          mvl::make_shared_buffer(text.data(), text.size()),
                                          mvl::timespec{6, 7}};
    mvl::buffer_arena arena;
    query::group_key key = nullptr;
    ASSERT_TRUE(query::encode_group_key(arena, values, key));
    // Five leading bytes, then per value one type byte and its data: nothing for the null, 32 for
    // the interval, 8 each for the integer and the double, 16 for the timespec. The three-letter
    // text takes 8 in all.
    EXPECT_EQ(query::group_key_size(key), 5u + 1 + 33 + 9 + 9 + 8 + 17);
    query::decoded_group_key back;
    ASSERT_TRUE(query::decode_group_key(key, back));
    ASSERT_EQ(back.size(), values.size());
    EXPECT_EQ(back[0].index(), 0u);
    EXPECT_EQ(std::get<1>(back[1]), std::get<1>(values[1]));
    EXPECT_EQ(std::get<2>(back[2]), -5);
    EXPECT_EQ(std::get<3>(back[3]), 2.5);
    const auto& b = std::get<4>(back[4]);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->data()), b->size()), "abc");
    EXPECT_EQ(std::get<5>(back[5]), (mvl::timespec{6, 7}));

    // Starts from a non-null key so that the check below proves the encoder wrote null for an
    // empty value list.
    query::group_key none = key;
    ASSERT_TRUE(query::encode_group_key(arena, {}, none));
    EXPECT_EQ(none, nullptr);
}

}  // namespace
}  // namespace mvl::client
