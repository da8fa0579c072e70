/*
 * Pins the exact bytes of the aggregation request payloads. Each builder's output goes through one
 * hex helper and is compared with a literal, so a changed field order, width or count shows up as
 * a differing string. The table payload test and the size bound test share one fixture map, so
 * editing it shifts the expectations of both. The bound test compares running totals instead of
 * bytes.
 */
#include "client/wire/aggregation_requests.h"

#include <gtest/gtest.h>

#include "runtime/serialization/serialization_testing.h"

namespace mvl::client {
namespace {

using serialization::testing::to_hex;

std::string hex_of(const built_payload& p) {
    // This expectation does not stop the test, so a payload that carries an error is still
    // compared and both failures are reported.
    EXPECT_FALSE(p.error);
    return to_hex(p.bytes.data(), p.bytes.size());
}

TEST(AggregationRequests, ColumnAggregationPayloadAndItsIdPerColumnType) {
    const std::vector<range_aggregation> one_count = {{{{0, 0}, {10, 0}}, aggregation_type::count}};
    // 1000 is the varint E8 07: 1000 = 7 * 128 + 104, and 104 with the continuation bit is E8.
    // After it come 2, the range count 1, the two times as seconds and nanoseconds (00 00 and 0A
    // 00) and the code 08.
    EXPECT_EQ(hex_of(build_aggregate_request({114, "t", 1000, 2, one_count})),
              "72 00 00 02 74 00 E8 07 02 01 00 00 0A 00 08");
    const std::vector<range_aggregation> two = {{{{-1, 5}, {3, 0}}, aggregation_type::sum},
                                                {{{0, 0}, {0, 1}}, aggregation_type::rsi}};
    // A negative number is written as its 64-bit two's complement, so -1 takes ten varint bytes:
    // nine FF and a final 01.
    EXPECT_EQ(hex_of(build_aggregate_request({121, "ab", 1, 0, two})),
              "79 00 00 03 61 62 00 01 00 02 FF FF FF FF FF FF FF FF FF 01 05 03 00 09 00 00 00 01 25");
    EXPECT_EQ(hex_of(build_aggregate_request({113, "t", 1, 0, {}})), "71 00 00 02 74 00 01 00 00");

    struct id_case {
        std::uint8_t column_type;
        std::optional<std::uint16_t> id;
    };
    const std::vector<id_case> ids = {{0, 114}, {1, 113}, {2, 121},          {3, 123},
                                      {4, 113}, {5, 121}, {6, std::nullopt}, {255, std::nullopt}};
    for (const id_case& c : ids) EXPECT_EQ(aggregate_request_id(c.column_type), c.id) << int(c.column_type);
}

TEST(AggregationRequests, BitmapAggregationWritesWordsFollowingFromTheRowCount) {
    // 65 rows: two words; 0 rows: none. The bucket is not part of the payload.
    const selected_shard_rows wide{{0x53}, {0x81, 1}, 65};
    // The first list carries its length (01 53). The words carry none: 41 is the 65 rows, from
    // which a reader has to derive that two words follow, 81 01 (129) and 01.
    EXPECT_EQ(hex_of(build_bitmap_aggregate_request({"t", 1000, 3, 2, aggregation_type::sum, &wide})),
              "7E 00 00 02 74 00 E8 07 03 02 09 01 53 41 81 01 01");
    // Words follow the row count whatever the list holds: a missing one is 0, an extra one dropped.
    const selected_shard_rows short_list{{}, {0x81}, 65};
    EXPECT_EQ(hex_of(build_bitmap_aggregate_request({"t", 1, 0, 0, aggregation_type::sum, &short_list})),
              "7E 00 00 02 74 00 01 00 00 09 00 41 81 01 00");
    const selected_shard_rows long_list{{}, {5, 6}, 3};
    EXPECT_EQ(hex_of(build_bitmap_aggregate_request({"t", 1, 0, 0, aggregation_type::sum, &long_list})),
              "7E 00 00 02 74 00 01 00 00 09 00 03 05");
    const selected_shard_rows none{{}, {}, 0};
    EXPECT_EQ(hex_of(build_bitmap_aggregate_request({"t", 1, 0, 5, aggregation_type::first, &none})),
              "7E 00 00 02 74 00 01 00 05 00 00 00");
}

table_aggregation_request one_entry(bool with_selection) {
    column_aggregation c{3, aggregation_type::count, std::nullopt};
    if (with_selection)
        c.selection = std::vector<bucket_selection>{{{{0, 0}, {1, 0}}, {{{{0x53}, {0x5}, 3}, 2000}}}};
    table_aggregation_request map;
    // Given here as 4, 1, the indexes are expected as 1, 4 on the wire, so the payload test also
    // covers their ordering.
    map[{{{0, 0}, {10, 0}}, {4, 1}}] = {c};
    return map;
}

TEST(AggregationRequests, TableAggregationPayloadWithAndWithoutSelection) {
    // Group-by indexes raw and ascending; the selection marker 4 alone, or 128 and the selection.
    const std::string head =
        "00 02 74 00 E8 07 01 00 00 0A 00 02 01 00 00 00 00 00 00 00 04 00 00 00 00 00 00 00 01 03 08";
    EXPECT_EQ(hex_of(build_table_aggregate_request(127, "t", 1000, one_entry(false))),
              "7F 00 " + head + " 04");
    EXPECT_EQ(hex_of(build_table_aggregate_request(130, "t", 1000, one_entry(false))),
              "82 00 " + head + " 04");
    // After the marker 80: one bucket, its range 0 0 1 0, one bitmap with the list 01 53, 3 rows
    // and the word 05, then 2000 as D0 0F (15 * 128 + 80).
    EXPECT_EQ(hex_of(build_table_aggregate_request(127, "t", 1000, one_entry(true))),
              "7F 00 " + head + " 80 01 00 00 01 00 01 01 53 03 05 D0 0F");
    EXPECT_EQ(hex_of(build_table_aggregate_request(127, "t", 1000, {})), "7F 00 00 02 74 00 E8 07 00");
}

TEST(AggregationRequests, TableAggregationBoundCountsEveryField) {
    struct bound_case {
        const char* name;
        table_aggregation_request map;
        std::uint64_t pieces;
        std::uint64_t bytes;
    };
    table_aggregation_request no_columns;
    no_columns[{{{0, 0}, {1, 0}}, {1, 2, 3}}] = {};
    table_aggregation_request empty_selection;
    // A selection that is present but empty is not the same as no selection: it costs 5 pieces and
    // 32 bytes for the column instead of 3 and 12.
    empty_selection[{{{0, 0}, {1, 0}}, {}}] = {{1, aggregation_type::sum, std::vector<bucket_selection>{}}};
    const std::vector<bound_case> cases = {
        {"empty map", {}, 1, 10},
        {"one entry without columns", no_columns, 9, 80 + 8 * 3},
        {"one column without selection", one_entry(false), 9 + 3, 80 + 16 + 12},
        {"one column with an empty selection", empty_selection, 9 + 5, 80 + 32},
        // p = 3 + 6 + (1 + 4), b = 21 + 60 + (10 + 30); then + 2 and + 11.
        {"one column with one bitmap of one word", one_entry(true), 9 + 16, 80 + 16 + 132},
    };
    for (const bound_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The totals start above zero because the function must add to what the caller has counted
        // so far; an implementation that assigned them would fail every case.
        std::uint64_t pieces = 1;
        std::uint64_t bytes = 2;
        table_aggregation_bound(pieces, bytes, c.map);
        EXPECT_EQ(pieces, c.pieces + 1);
        EXPECT_EQ(bytes, c.bytes + 2);
    }
}

}  // namespace
}  // namespace mvl::client
