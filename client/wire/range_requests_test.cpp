/*
 * Pins the bytes of both request payloads and the conversion of a shard base plus offset to a
 * point's time. The payload tests compare the whole message as hex, so a change in field order or
 * integer encoding shows at once. The time test runs one table of cases through the single form
 * and through shard_time_base, so the two must agree on each case.
 */
#include "client/wire/range_requests.h"

#include <gtest/gtest.h>

#include "runtime/serialization/serialization_testing.h"

namespace mvl::client {
namespace {

using serialization::testing::to_hex;

std::string hex_of(const built_payload& p) {
    return to_hex(p.bytes.data(), p.bytes.size());
}

TEST(RangeRequests, RangeReadPayload) {
    // After id 115 (73 00) and flag 00 come the name with its zero, 1000 as E8 07 (104 + 7 x 128),
    // column 2, one range from 0 s to 10 s, then a zero type, value and pair count.
    const std::vector<mvl::time::interval> ten_seconds = {{{0, 0}, {10, 0}}};
    EXPECT_EQ(hex_of(build_range_request({"t", 1000, 2, ten_seconds, 0, 0, {}})),
              "73 00 00 02 74 00 E8 07 02 01 00 00 0A 00 00 00 00");
    // A negative pair value is sent as its 64-bit two's complement, so -1 takes ten varint bytes;
    // 300 is AC 02 (44 + 2 x 128).
    const std::vector<range_pair> pairs = {{-1, 1}, {300, 0}};
    EXPECT_EQ(hex_of(build_range_request({"ab", 1, 0, {}, 4, 5, pairs})),
              "73 00 00 03 61 62 00 01 00 00 04 05 02 FF FF FF FF FF FF FF FF FF 01 01 AC 02 00");
}

TEST(RangeRequests, SelectedRowsPayloadWritesNoWordCount) {
    // 65 rows: two words, whose count the node takes from the row count.
    const std::vector<selected_shard_rows> bitmaps = {{{0x53}, {0x81, 1}, 65}, {{}, {}, 0}};
    // 41 is the 65 rows, followed directly by the words 0x81 (81 01) and 1 (01); the empty bitmap
    // is just a zero length and a zero row count.
    EXPECT_EQ(hex_of(build_selected_rows_request({"t", 1000, 3, 2, bitmaps})),
              "7D 00 00 02 74 00 E8 07 03 02 02 01 53 41 81 01 01 00 00");
}

TEST(RangeRequests, PointTimeFromBaseAndOffset) {
    struct time_case {
        std::int64_t base_ms;
        std::int64_t offset_ns;
        mvl::timespec expected;
    };
    // For base 0 and offset -1'500'000 the division gives -1 ms, rest -500'000, floored to -2 ms
    // and 500'000 ns; -2 ms floors to second -1 and 998 ms.
    const std::vector<time_case> cases = {
        {1000, 1'999'999'999, {2, 999'999'999}},
        {0, 0, {0, 0}},
        {1500, 250'000'001, {1, 750'000'001}},
        {1500, 2'500'000, {1, 502'500'000}},
        // Before the base: the time floors, the nanoseconds stay in range.
        {1000, -1, {0, 999'999'999}},
        {-1000, -1, {-2, 999'999'999}},
        {0, -1'500'000, {-1, 998'500'000}},
        {-1500, 0, {-2, 500'000'000}},
        {-1, 1, {-1, 999'000'001}},
        {1'700'000'000'123, 86'399'999'999'999, {1'700'086'400, 122'999'999}},
        // Either side of the offsets the shard form takes in one division.
        {0, (std::int64_t{1} << 62) - 1, {4'611'686'018, 427'387'903}},
        {999, -(std::int64_t{1} << 62) + 1, {-4'611'686'018, 571'612'097}},
        {-7, std::int64_t{1} << 62, {4'611'686'018, 420'387'904}},
        {5, -(std::int64_t{1} << 62), {-4'611'686'019, 577'612'096}},
        {0, INT64_MAX, {9'223'372'036, 854'775'807}},
        {0, INT64_MIN + 1'000'000, {-9'223'372'037, 146'224'192}},
        // The ends of both ranges, as a damaged reply may hold them: no step overflows.
        {0, INT64_MIN, {-9'223'372'037, 145'224'192}},
        {INT64_MAX, INT64_MAX, {9'223'381'260'226'812, 661'775'807}},
        {INT64_MIN, INT64_MIN, {-9'223'381'260'226'813, 337'224'192}},
        {INT64_MIN + 1, -1, {-9'223'372'036'854'776, 192'999'999}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.base_ms << " ms + " << c.offset_ns << " ns");
        EXPECT_EQ(timespec_from_ms_ns(c.base_ms, c.offset_ns), c.expected);
        EXPECT_EQ(shard_time_base(c.base_ms).at(c.offset_ns), c.expected);
    }
}

}  // namespace
}  // namespace mvl::client
