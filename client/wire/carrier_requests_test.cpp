#include "client/wire/carrier_requests.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <vector>

#include "runtime/serialization/serialization_testing.h"

namespace mvl::client {
namespace {

using serialization::testing::hex;
using serialization::testing::to_hex;

std::string hex_of(const built_payload& p) {
    return to_hex(p.bytes.data(), p.bytes.size());
}

struct payload_case {
    const char* name;
    std::function<built_payload()> build;
    std::uint64_t payload_kind;
    std::string wire;
};

const std::string red = std::string("red");
const std::string t = std::string("t");
const std::string no_name;

std::vector<payload_case> payload_cases() {
    static const std::string_view columns[] = {"a", "b"};
    static const renamed_column renames[] = {{"a", "x"}};
    static const added_column added[] = {{"c", 2, "z"}};
    static const std::uint64_t values[] = {0x0102030405060708ull};
    static const time::interval ranges[] = {{{1, 2}, {3, -1}}};
    static const range_item items[] = {{300, 9}};
    static query::shard_rows<std::string_view> text_rows{86400000, 172800000, {5, 1000000}, {"v", ""}};
    static query::shard_rows<double> double_rows{1000, 2000, {7}, {1.0}};
    static query::shard_rows<std::int64_t> int_rows{1000, 0, {}, {}};
    static query::shard_rows<mvl::timespec> ts_rows{1000, 0, {1}, {{2, 3}}};
    return {
        {"148 drop columns", [] { return build_drop_columns_request("t", columns); }, 1,
         "94 00 00 01 74 02 01 61 01 62"},
        {"116 two empty blobs", [] { return build_two_blob_request(116, 2, {}, {}); }, 2, "74 00 00 00 00"},
        {"141 two blobs", [] { return build_two_blob_request(141, 1, as_bytes("ab"), as_bytes("c")); }, 1,
         "8D 00 00 02 61 62 01 63"},
        {"140 no pairs", [] { return build_rename_columns_request("t", {}); }, 1, "8C 00 00 01 74 00"},
        {"140 one pair", [] { return build_rename_columns_request("t", renames); }, 1,
         "8C 00 00 01 74 01 01 61 01 78"},
        {"118 one column", [] { return build_add_columns_request("t", added); }, 1,
         "76 00 00 01 74 01 01 63 02 01 7A"},
        {"2 metadata of t", [] { return build_one_blob_request(2, 2, as_bytes(with_nul(t))); }, 2,
         "02 00 00 02 74 00"},
        {"17 acl of red", [] { return build_one_blob_request(17, 6, as_bytes(with_nul(red))); }, 6,
         "11 00 00 04 72 65 64 00"},
        {"19 empty blob", [] { return build_one_blob_request(19, 0, {}); }, 0, "13 00 00 00"},
        {"2 metadata of the empty name",
         [] { return build_one_blob_request(2, 2, as_bytes(with_nul(no_name))); }, 2, "02 00 00 00"},
        {"8 blob and byte", [] { return build_blob_and_byte_request(8, 5, as_bytes("q"), 7); }, 5,
         "08 00 00 01 71 07"},
        {"12 remove t as a table",
         [] { return build_blob_and_byte_request(12, 1, as_bytes(with_nul(t)), 18); }, 1,
         "0C 00 00 02 74 00 12"},
        {"12 empty name", [] { return build_blob_and_byte_request(12, 1, {}, 18); }, 1, "0C 00 00 00 12"},
        {"150 create tag red", [] { return build_blob_and_byte_request(150, 1, as_bytes(with_nul(red)), 5); },
         1, "96 00 00 04 72 65 64 00 05"},
        {"10 listing by prefix",
         [] {
             return build_affix_listing_request({as_bytes(std::string_view("ab\0", 3)), 1, 0, 300, true});
         },
         6, "0A 00 00 03 61 62 00 01 00 AC 02 80"},
        {"29 kind 1 (envelope pattern)",
         [] {
             return build_payload<serialization::static_output_buffers<4>>(
                 {29, 0}, 0, 14, 4, [](auto& out, auto& cur) {
                     serialization::write_u8(out, cur, 1);
                     serialization::write_blob(out, cur, "", 0);
                 });
         },
         0, "1D 00 00 01 00"},
        {"133 time ranges",
         [] {
             return build_time_ranges_read_request({"t", 5, values, ranges, 6, items});
         },
         2,
         "85 00 00 01 74 05 01 08 07 06 05 04 03 02 01 01 01 02 03 FF FF FF FF FF FF FF FF FF 01 06 01 AC 02 "
         "09"},
        {"111 byte strings",
         [] {
             return build_shard_values_request(
                 shard_column_values<std::string_view>{"t", "c", "b", 4, &text_rows});
         },
         1,
         "6F 00 00 01 74 01 63 01 62 04 80 B8 99 29 80 F0 B2 52 02 05 00 00 00 00 00 00 00 40 42 0F 00 00 00 "
         "00 00 "
         "02 01 76 00"},
        {"112 doubles",
         [] {
             return build_shard_values_request(shard_column_values<double>{"", "c", "b", 0, &double_rows});
         },
         1, "70 00 00 00 01 63 01 62 00 E8 07 D0 0F 01 07 00 00 00 00 00 00 00 01 00 00 00 00 00 00 F0 3F"},
        {"120 int64 without rows",
         [] {
             return build_shard_values_request(shard_column_values<std::int64_t>{"", "", "", 0, &int_rows});
         },
         1, "78 00 00 00 00 00 00 E8 07 00 00 00"},
        {"122 timestamps",
         [] {
             return build_shard_values_request(shard_column_values<mvl::timespec>{"", "", "", 0, &ts_rows});
         },
         1,
         "7A 00 00 00 00 00 00 E8 07 00 01 01 00 00 00 00 00 00 00 01 02 00 00 00 00 00 00 00 03 00 00 00 00 "
         "00 00 00"},
    };
}

TEST(CarrierRequests, GoldenPayloads) {
    for (const auto& c : payload_cases()) {
        SCOPED_TRACE(c.name);
        const built_payload p = c.build();
        ASSERT_FALSE(p.error);
        ASSERT_TRUE(p.buffer);
        EXPECT_EQ(p.payload_kind, c.payload_kind);
        EXPECT_EQ(hex_of(p), c.wire);
        // The buffer holds exactly the envelope: trimmed or flattened, never the scratch bound.
        EXPECT_EQ(p.buffer->size(), hex(c.wire).size());
        EXPECT_EQ(p.bytes.data(), p.buffer->data());
    }
}

TEST(CarrierRequests, ReferencedBytesAreCopiedOutOfTheCaller) {
    std::string column = "abc";
    const std::string_view columns[] = {column};
    const built_payload p = build_drop_columns_request("t", columns);
    column[0] = 'X';
    EXPECT_EQ(hex_of(p), "94 00 00 01 74 01 03 61 62 63");
}

TEST(CarrierRequests, BoundsHoldForWidestFields) {
    // Varints at their widest must still fit the scratch the builder reserved.
    static const std::uint64_t values[] = {UINT64_MAX, UINT64_MAX};
    static const time::interval ranges[] = {{{INT64_MIN, INT64_MIN}, {INT64_MIN, INT64_MIN}}};
    static const range_item items[] = {{UINT64_MAX, 255}, {UINT64_MAX, 255}};
    const built_payload p =
        build_time_ranges_read_request({"t", UINT64_MAX, values, ranges, UINT64_MAX, items});
    EXPECT_EQ(p.bytes.size(), 3u + 2 + 10 + 1 + 16 + 1 + 40 + 10 + 1 + 22);

    query::shard_rows<mvl::timespec> rows{INT64_MIN, INT64_MIN, {INT64_MIN}, {{INT64_MIN, INT64_MIN}}};
    const built_payload q =
        build_shard_values_request(shard_column_values<mvl::timespec>{"t", "c", "b", UINT64_MAX, &rows});
    EXPECT_EQ(q.bytes.size(), 3u + 6 + 30 + 1 + 8 + 1 + 16);
}

TEST(PrepareCarrierRequest, WrapsPayloadOrCarriesError) {
    const chord::entry_id id = chord::make_id("t", 2);
    const mvl::uuid u{1, 2, {}, 3};
    prepared_carrier_request ok =
        prepare_carrier_request(build_one_blob_request(2, 2, as_bytes(with_nul(t))), id, 7, &u, 0x20);
    ASSERT_FALSE(ok.error);
    ASSERT_TRUE(ok.payload_buffer);
    EXPECT_EQ(ok.request.node, chord::node_info{});
    EXPECT_EQ(ok.request.id, id);
    EXPECT_EQ(ok.request.client_id, 7u);
    EXPECT_EQ(ok.request.uuid, u);
    EXPECT_EQ(ok.request.options, 0x20);
    EXPECT_EQ(ok.request.flag, 1);
    EXPECT_EQ(ok.request.payload_kind, 2u);
    EXPECT_EQ(ok.request.payload.data(), ok.payload_buffer->data());
    EXPECT_EQ(to_hex(ok.request.payload.data(), ok.request.payload.size()), "02 00 00 02 74 00");

    built_payload failed;
    failed.error = serialization::inconsistent_result();
    prepared_carrier_request bad = prepare_carrier_request(std::move(failed), id, 7, &u, 0x20);
    EXPECT_EQ(bad.error, serialization::inconsistent_result());
    EXPECT_FALSE(bad.payload_buffer);
    EXPECT_EQ(bad.request, chord::chord_carrier_request{});
}

TEST(CarrierRequests, FixedListOverflowEscapesTheBuilder) {
    const auto overflow = [] {
        return build_payload<serialization::static_output_buffers<4>>(
            {2, 0}, 2, 16, 4, [](auto& out, auto& cur) {
                serialization::write_blob(out, cur, "a", 1);
                serialization::write_blob(out, cur, "b", 1);
                serialization::write_u8(out, cur, 0);  // a fifth piece
            });
    };
    EXPECT_THROW(overflow(), std::bad_alloc);
}

}  // namespace
}  // namespace mvl::client

namespace mvl::client {
namespace {

// The ids of the protocol's request table, each named once: a missing, repeated or renumbered
// id shows here.
TEST(CarrierRequests, MessageIdTableNamesEveryRequest) {
    const std::vector<std::uint16_t> protocol = {
        1,   2,   8,   10,  12,  15,  16,  17,  18,  19,  23,  29,  30,  31,  32,  34,  70,  71,  72,  91,
        100, 101, 102, 110, 111, 112, 113, 114, 115, 116, 117, 118, 120, 121, 122, 123, 124, 125, 126, 127,
        128, 130, 131, 133, 134, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150};
    ASSERT_EQ(protocol.size(), 59u);
    const std::vector<std::uint16_t> named(std::begin(message_ids::all), std::end(message_ids::all));
    EXPECT_EQ(named, protocol);
    // Spot checks that the names carry the numbers the builders and families send.
    EXPECT_EQ(message_ids::shard_int64_values, 120);
    EXPECT_EQ(message_ids::analyze_table, 143);
    EXPECT_EQ(message_ids::delete_rows_without_condition, 139);
    EXPECT_EQ(message_ids::batch_push, 128);
    EXPECT_EQ(message_ids::batch_push_mode_2, 146);
}

}  // namespace
}  // namespace mvl::client
