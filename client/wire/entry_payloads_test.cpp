/*
 * Pins the bytes of the entry request payloads. A table pairs builder calls with golden hex and
 * the expected payload kind, and one loop builds and compares them; a second test feeds the
 * builders extreme values and checks lengths alone, since its concern is room in the scratch and
 * not field order. A golden string opens with the request number that also starts its case name.
 * An alias travels with a size that counts its terminating NUL: a is 02 61 00.
 */
#include "client/wire/entry_payloads.h"

#include <gtest/gtest.h>

#include <functional>

#include "runtime/serialization/serialization_testing.h"

namespace mvl::client {
namespace {

using serialization::testing::hex;
using serialization::testing::to_hex;

// build is a deferred call, so a builder runs inside the loop under its own trace and not while
// the table is set up.
struct entry_case {
    const char* name;
    std::function<built_payload()> build;
    std::uint64_t payload_kind;
    const char* wire;
};

TEST(EntryPayloads, GoldenPayloads) {
    static const std::string xy = "xy";
    static const std::string z = "z";
    // The comparand z reaches the wire in the conditional exchange alone, as 01 7A; the plain
    // exchange writes the empty size 00 in its place, and put and update leave the field out.
    const blob_write_request blob{"a", as_bytes(xy), as_bytes(z), {10, 0}};
    const integer_write_request integer{"a", 0x0102, {0, 0}};
    // {123, 456} must have no effect: the wire holds eight FF bytes for -1, then seconds 0 and
    // nanoseconds -1, the latter as a ten-byte varint.
    const integer_write_request addition{"a", -1, {123, 456}};
    const entry_case cases[] = {
        {"1 integer read of a",
         [] {
             return build_get_request({"a", 0, 0, 1});
         },
         6, "01 00 00 02 61 00 00 00 01"},
        {"1 blob read",
         [] {
             // 300 needs two varint bytes: its low seven bits, 2C, with the continuation bit give
             // AC, and the remaining 300 >> 7 = 2 follows.
             return build_get_request({"ab", 5, 300, 0});
         },
         6, "01 00 00 03 61 62 00 05 AC 02 00"},
        {"1 any read",
         [] {
             return build_get_request({"a", 0, 0, 255});
         },
         6, "01 00 00 02 61 00 00 00 FF"},
        {"30 put", [&] { return build_blob_put_request(blob); }, 5, "1E 00 00 02 61 00 02 78 79 0A 00"},
        {"31 update", [&] { return build_blob_update_request(blob); }, 5, "1F 00 00 02 61 00 02 78 79 0A 00"},
        {"32 exchange", [&] { return build_blob_exchange_request(blob); }, 5,
         "20 00 00 02 61 00 02 78 79 00 0A 00"},
        {"34 exchange if", [&] { return build_blob_exchange_if_request(blob); }, 5,
         "22 00 00 02 61 00 02 78 79 01 7A 0A 00"},
        {"70 put", [&] { return build_integer_put_request(integer); }, 5,
         "46 00 00 02 61 00 02 01 00 00 00 00 00 00 00 00"},
        {"71 update", [&] { return build_integer_update_request(integer); }, 5,
         "47 00 00 02 61 00 02 01 00 00 00 00 00 00 00 00"},
        {"72 add ignores the expiry", [&] { return build_integer_add_request(addition); }, 5,
         "48 00 00 02 61 00 FF FF FF FF FF FF FF FF 00 FF FF FF FF FF FF FF FF FF 01"},
        {"30 expiry with negative nanoseconds",
         [] {
             return build_blob_put_request({"a", {}, {}, {1, -1}});
         },
         5, "1E 00 00 02 61 00 00 01 FF FF FF FF FF FF FF FF FF 01"},
        {"15 affix count",
         [] {
             // Affixes carry no NUL: ab is 02 61 62, unlike the aliases above.
             return build_affix_count_request({as_bytes("ab"), 1, 1000, false, true});
         },
         6, "0F 00 00 02 61 62 01 E8 07 04 80"},
        {"18 list tables",
         [] {
             return build_list_by_type_request({18, INT64_MAX});
         },
         6, "12 00 00 12 00 FF FF FF FF FF FF FF FF 7F 80"},
        {"102 prefix and suffix",
         [] {
             return build_list_by_affixes_request({as_bytes("p"), as_bytes("s"), 4, 10, true});
         },
         6, "66 00 00 01 70 01 73 04 00 0A 80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const built_payload p = c.build();
        ASSERT_FALSE(p.error);
        EXPECT_EQ(p.payload_kind, c.payload_kind);
        EXPECT_EQ(to_hex(p.bytes.data(), p.bytes.size()), c.wire);
        // The whole buffer must be as long as the golden bytes, so scratch left untrimmed fails
        // even when the view is right.
        EXPECT_EQ(p.buffer->size(), hex(c.wire).size());
    }
}

TEST(EntryPayloads, WidestFieldsFitTheirBounds) {
    // Every varint at ten bytes: the builders' scratch must hold them (ASan checks the heap scratch).
    const std::string alias(2000, 'n');
    const std::string content(500, 'c');
    // Both fields are negative, so as 64-bit varints they take ten bytes each: the 20 in the sums
    // below.
    const mvl::timespec widest{INT64_MIN, -1};
    // 2001 is the alias with its NUL, and the 2 before it is the varint of that size, which passes
    // 127.
    EXPECT_EQ(build_get_request({alias, UINT64_MAX, UINT64_MAX, 255}).bytes.size(), 3u + 2 + 2001 + 20 + 1);
    EXPECT_EQ(
        build_blob_exchange_if_request({alias, as_bytes(content), as_bytes(content), widest}).bytes.size(),
        3u + 2 + 2001 + 2 + 500 + 2 + 500 + 20);
    // The empty comparand costs one byte, its size 0.
    EXPECT_EQ(build_blob_exchange_request({alias, as_bytes(content), {}, widest}).bytes.size(),
              3u + 2 + 2001 + 2 + 500 + 1 + 20);
    EXPECT_EQ(build_integer_put_request({alias, INT64_MIN, widest}).bytes.size(), 3u + 2 + 2001 + 8 + 20);
    EXPECT_EQ(build_affix_count_request({as_bytes(content), 2, UINT64_MAX, true, true}).bytes.size(),
              3u + 2 + 500 + 1 + 10 + 2);
    EXPECT_EQ(build_list_by_type_request({255, UINT64_MAX}).bytes.size(), 3u + 1 + 1 + 10 + 1);
    EXPECT_EQ(build_list_by_affixes_request({as_bytes(content), as_bytes(content), 3, UINT64_MAX, false})
                  .bytes.size(),
              3u + 2 + 500 + 2 + 500 + 1 + 1 + 10 + 1);
}

}  // namespace
}  // namespace mvl::client
