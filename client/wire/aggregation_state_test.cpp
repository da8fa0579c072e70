/*
 * Decodes byte sequences written out as hex text and compares the returned error and the resulting
 * state with expected values. In the tables fed to read_tagged_value(), hex() turns a row into
 * bytes, an input_stream walks over them, the reader changes the state in place, and describe()
 * renders it as one line of text. The number of bytes left in the stream shows where reading
 * stopped, on success as well as on failure. Other tests cover the defaults set by reset_state(),
 * the payload and map readers called without a tag, the size of a map's table, and the agreement
 * of aggregation_accepts() with the hand-written table behind serves().
 */
#include "client/wire/aggregation_state.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "client/wire/aggregation_state_testing.h"
#include "runtime/serialization/serialization_testing.h"

namespace mvl::serialization {
namespace {

using query::aggregation_state;
using query::testing::describe;
using testing::bytes;
using testing::cat;
using testing::hex;

using testing::bad_byte;
using testing::inconsistent;
using testing::ok;
using testing::short_input;

// Little-endian 8-byte fields, spelled out so that a writer-side mistake cannot hide.
constexpr const char* d_0_5 = "00 00 00 00 00 00 E0 3F";
constexpr const char* d_1 = "00 00 00 00 00 00 F0 3F";
constexpr const char* d_1_5 = "00 00 00 00 00 00 F8 3F";
constexpr const char* d_2 = "00 00 00 00 00 00 00 40";
constexpr const char* d_minus_3 = "00 00 00 00 00 00 08 C0";
constexpr const char* d_4_5 = "00 00 00 00 00 00 12 40";
// A NaN with a clear sign bit. DistinctKeys pairs it with a NaN of other bits to show that both
// land on one key.
constexpr const char* d_nan = "00 00 00 00 00 00 F8 7F";
constexpr const char* i_1 = "01 00 00 00 00 00 00 00";
constexpr const char* i_2 = "02 00 00 00 00 00 00 00";
constexpr const char* i_3 = "03 00 00 00 00 00 00 00";
constexpr const char* i_4 = "04 00 00 00 00 00 00 00";
constexpr const char* i_9 = "09 00 00 00 00 00 00 00";
// Two's complement, low byte first: -3 is FF FF FF FF FF FF FF FD, so FD comes first.
constexpr const char* i_minus_3 = "FD FF FF FF FF FF FF FF";
constexpr const char* i_minus_7 = "F9 FF FF FF FF FF FF FF";
// The smallest int64, with only the top bit set. Used for both halves of a time it is the null
// time, which must come through unchanged.
constexpr const char* i_min = "00 00 00 00 00 00 00 80";
// A point's timestamp 1.2 and count 3 in their fixed form.
constexpr const char* ts_1_2_count_3 =
    "01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00";
// -1 as a varint64.
constexpr const char* v_minus_1 = "FF FF FF FF FF FF FF FF FF 01";

// One row: the input as hex text, the error the reader must return, and the describe() text of the
// state afterwards.
struct tagged_case {
    std::string wire;
    error_code error;
    std::string expected;
};

// Each row starts with its tag in hex, equal to the alternative's index: 10 is index 16,
// double_adjacency. Points carry a fixed 8-byte count, the other forms a varint one. Presence
// bytes differ as well: in a point 80 announces bytes and 04 means null, while in counted buffers,
// blob_adjacency and the blob map 04 announces bytes and 80 means null. In a map a repeated key
// keeps its first number, so 9 with 1 and then 9 with 2 gives {9:1}.
TEST(ReadTaggedValue, GoldenFormsOfEveryAlternative) {
    const tagged_case cases[] = {
        {"00", ok, "none"},
        {"01 05", ok, "count 5"},
        {"02", ok, "unaggregable"},
        {cat({"03", ts_1_2_count_3, "04"}), ok, "blob_point 1.2 c3 v=null"},
        {cat({"03", ts_1_2_count_3, "80 02 61 62"}), ok, "blob_point 1.2 c3 v=61 62"},
        {cat({"04", ts_1_2_count_3, d_1_5}), ok, "double_point 1.2 c3 v=1.5"},
        {cat({"05", ts_1_2_count_3, i_minus_7}), ok, "int64_point 1.2 c3 v=-7"},
        {cat({"06", ts_1_2_count_3, i_4, i_9}), ok, "timestamp_point 1.2 c3 v=4.9"},
        {cat({"07", ts_1_2_count_3, "80 00"}), ok, "string_point 1.2 c3 v=\"\""},
        {cat({"08", ts_1_2_count_3, "80 01 7A"}), ok, "symbol_point 1.2 c3 v=7A"},
        {"09 02 04 01 61", ok, "counted_buffer9 c2 61"},
        {cat({"0A 03", d_4_5}), ok, "double_sum c3 4.5"},
        {cat({"0B 02", d_minus_3, i_minus_3}), ok, "int64_sum c2 -3 -3"},
        {"0C 01 80", ok, "counted_buffer12 c1 null"},
        {"0D 00 04 00", ok, "counted_buffer13 c0 \"\""},
        {cat({"0E 01", v_minus_1, "06"}), ok, "counted_timestamp c1 -1.6"},
        {"0F 01 04 01 61 80 02 03 04", ok, "blob_adjacency c1 61 null 2.3 r4"},
        {cat({"10 02", d_1, d_2, "05 06 07"}), ok, "double_adjacency c2 1 2 5.6 r7"},
        {cat({"11 02", i_1, i_min, "05 06 07"}), ok, "int64_adjacency c2 1 -9223372036854775808 5.6 r7"},
        {"12 01 01 02 03 04 05 06 07", ok, "timestamp_adjacency c1 1.2 3.4 5.6 r7"},
        {cat({"13 02", d_1, d_nan, "05 06", d_0_5}), ok, "double_changes c2 1 nan 5.6 r0.5"},
        {cat({"14 02", i_1, i_2, "05 06", i_minus_3}), ok, "int64_changes c2 1 2 5.6 r-3"},
        {cat({"15 02", d_0_5, i_3}), ok, "geometric c2 0.5 3"},
        {cat({"16 02", ts_1_2_count_3, d_1, ts_1_2_count_3, d_2}), ok,
         "double_spread c2 [min 1.2 c3 v=1] [max 1.2 c3 v=2]"},
        {cat({"17 02", ts_1_2_count_3, i_minus_7, ts_1_2_count_3, i_9}), ok,
         "int64_spread c2 [min 1.2 c3 v=-7] [max 1.2 c3 v=9]"},
        {cat({"18 02", d_1, d_2}), ok, "moments c2 1 2"},
        {cat({"19 03", d_1, d_2, d_4_5}), ok, "moments c3 1 2 4.5"},
        {cat({"1A 04", d_1, d_2, d_4_5, d_0_5}), ok, "moments c4 1 2 4.5 0.5"},
        {"1B 03 04 01 61 05 80 07 04 00 09", ok, "distinct {61:5, null:7}"},  // absent and empty meet
        {cat({"1C 02", d_1_5, "02", d_nan, "03"}), ok, "distinct {1.5:2, nan:3}"},
        {cat({"1D 02", i_9, "01", i_9, "02"}), ok, "distinct {9:1}"},
        {"1E 01 01 02 03", ok, "distinct {1.2:3}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wire);
        const bytes wire = hex(c.wire);
        input_stream in(wire.data(), wire.size());
        // Starting from count 77 shows that the tag replaces the old alternative: after 00 the
        // text must be "none", and after 01 05 the count must be 5.
        aggregation_state state = query::count_state{77};
        EXPECT_EQ(read_tagged_value(in, state), c.error);
        EXPECT_EQ(describe(state), c.expected);
        // Zero bytes left proves that the reader took the whole form, which the state's text alone
        // would not show for a trailing field that was skipped.
        EXPECT_EQ(in.left, 0u);
    }
}

// A node may split a time before 1970 truncating toward zero: {0, -999,999,750} is {-1, 250}.
constexpr const char* fixed_minus_0_99 = "00 00 00 00 00 00 00 00 FA 36 65 C4 FF FF FF FF";
// The same time as varints: seconds 0 in one byte, then -999,999,750 nanoseconds in ten, because a
// negative varint64 fills the full length.
constexpr const char* varint_minus_0_99 = "00 FA ED 94 A3 FC FF FF FF FF 01";

// Covers the places where a time is read: point timestamps, the value of a timestamp point,
// counted_timestamp, adjacency and change states, both ends of a spread, and map keys. The reader
// must bring nanoseconds into 0 to 999,999,999 by moving whole seconds, so {0, -999,999,750}
// becomes {-1, 250}, printed as -1.250. A new alternative that holds a time needs a row here.
TEST(ReadTaggedValue, EveryTimeIsReadNormalised) {
    constexpr const char* count_1 = "01 00 00 00 00 00 00 00";
    const tagged_case cases[] = {
        {cat({"03", fixed_minus_0_99, count_1, "80 01 61"}), ok, "blob_point -1.250 c1 v=61"},
        {cat({"04", fixed_minus_0_99, count_1, d_1_5}), ok, "double_point -1.250 c1 v=1.5"},
        {cat({"05", fixed_minus_0_99, count_1, i_9}), ok, "int64_point -1.250 c1 v=9"},
        // The value of a timestamp point too: {0, -500,000,000} is {-1, 500,000,000}.
        {cat({"06", fixed_minus_0_99, count_1, "00 00 00 00 00 00 00 00 00 9B 32 E2 FF FF FF FF"}), ok,
         "timestamp_point -1.250 c1 v=-1.500000000"},
        {cat({"07", fixed_minus_0_99, count_1, "80 01 62"}), ok, "string_point -1.250 c1 v=62"},
        {cat({"08", fixed_minus_0_99, count_1, "80 01 63"}), ok, "symbol_point -1.250 c1 v=63"},
        // Nanoseconds past a whole second carry into the seconds.
        {cat({"05 02 00 00 00 00 00 00 00 00 2F 68 59 00 00 00 00", count_1, i_1}), ok,
         "int64_point 3.500000000 c1 v=1"},
        {cat({"0E 01", varint_minus_0_99}), ok, "counted_timestamp c1 -1.250"},
        {cat({"0F 01 04 01 61 04 01 62", varint_minus_0_99, "04"}), ok, "blob_adjacency c1 61 62 -1.250 r4"},
        {cat({"11 02", i_1, i_2, varint_minus_0_99, "07"}), ok, "int64_adjacency c2 1 2 -1.250 r7"},
        {cat({"12 01", varint_minus_0_99, varint_minus_0_99, "05 06 07"}), ok,
         "timestamp_adjacency c1 -1.250 -1.250 5.6 r7"},
        {cat({"13 02", d_1, d_2, varint_minus_0_99, d_0_5}), ok, "double_changes c2 1 2 -1.250 r0.5"},
        {cat({"14 02", i_1, i_2, varint_minus_0_99, i_minus_3}), ok, "int64_changes c2 1 2 -1.250 r-3"},
        {cat({"16 02", fixed_minus_0_99, count_1, d_1, ts_1_2_count_3, d_2}), ok,
         "double_spread c2 [min -1.250 c1 v=1] [max 1.2 c3 v=2]"},
        {cat({"17 02", ts_1_2_count_3, i_minus_7, fixed_minus_0_99, count_1, i_9}), ok,
         "int64_spread c2 [min 1.2 c3 v=-7] [max -1.250 c1 v=9]"},
        {cat({"1E 01", varint_minus_0_99, "03"}), ok, "distinct {-1.250:3}"},
        // The null time stays null.
        {cat({"05", i_min, i_min, count_1, i_9}), ok,
         "int64_point -9223372036854775808.-9223372036854775808 c1 v=9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wire);
        const bytes wire = hex(c.wire);
        input_stream in(wire.data(), wire.size());
        aggregation_state state;
        EXPECT_EQ(read_tagged_value(in, state), c.error);
        EXPECT_EQ(describe(state), c.expected);
        EXPECT_EQ(in.left, 0u);
    }
}

// Pins the values an alternative holds before its payload is read. They matter when a read stops
// early, because the fields not reached keep them. The product starts at 1 and the first and last
// values at NaN or the smallest int64, while the timestamp of an adjacency state starts at 0.0 and
// not at the null time. Indexes are decimal here: 27 is tag 1B.
TEST(ReadTaggedValue, FreshAlternativesStartFromTheirDefaults) {
    const std::pair<std::uint8_t, const char*> cases[] = {
        {16, "double_adjacency c0 nan nan 0.0 r0"},
        {17, "int64_adjacency c0 -9223372036854775808 -9223372036854775808 0.0 r0"},
        {18,
         "timestamp_adjacency c0 -9223372036854775808.-9223372036854775808 "
         "-9223372036854775808.-9223372036854775808 0.0 r0"},
        {19, "double_changes c0 nan nan 0.0 r0"},
        {20, "int64_changes c0 -9223372036854775808 -9223372036854775808 0.0 r0"},
        {21, "geometric c0 1 0"},
        {3, "blob_point 0.0 c0 v=null"},
        {27, "distinct {}"},
    };
    for (const auto& [index, expected] : cases) {
        SCOPED_TRACE(index);
        // A state with non-zero fields of another type, so that anything carried over by
        // reset_state() would show in the text.
        aggregation_state state = query::int64_sum{5, 1.0, 1};
        query::reset_state(state, index);
        EXPECT_EQ(describe(state), expected);
    }
}

// A row that also fixes the state before the read and the number of bytes that must remain unread
// after it.
struct keep_case {
    const char* name;
    aggregation_state before;
    std::string wire;
    error_code error;
    std::string expected;
    std::uint32_t left;
};

// Tag 31 (1F) reads a payload into the state as it stands, while a lower tag starts from a fresh
// alternative. With {9:1} in place, the entries 9:5 and 4:3 give {4:3, 9:1}. Fields are stored as
// they are read: 1F 07 00 00 sets the count to 7, then finds two bytes where a double needs eight,
// so the old sum 2 and both bytes stay. For 1F 0B 00 the map announces 11 entries with one byte
// left, above the limit of 10, and fails with its old entry intact.
TEST(ReadTaggedValue, Tag31KeepsTheCurrentAlternative) {
    query::int64_distinct distinct;
    distinct.values.emplace(9, 1);
    query::double_distinct doubles;
    doubles.values.emplace(1.5, 4);
    const keep_case cases[] = {
        {"count", query::count_state{5}, "1F 09", ok, "count 9", 0},
        {"a map gains entries, repeated keys keep theirs", distinct, cat({"1F 02", i_9, "05", i_4, "03"}), ok,
         "distinct {4:3, 9:1}", 0},
        {"a fresh tag empties the map", distinct, "1D 00", ok, "distinct {}", 0},
        {"later fields stay after a failure", query::double_sum{1, 2.0}, "1F 07 00 00", short_input,
         "double_sum c7 2", 2},
        {"tag 32 consumes only the tag", query::count_state{5}, "20 01", inconsistent, "count 5", 1},
        {"a map count beyond 10 per byte fails before any entry", doubles, "1F 0B 00", short_input,
         "distinct {1.5:4}", 1},
        {"a point's bad presence byte", query::count_state{5}, cat({"03", ts_1_2_count_3, "05"}), bad_byte,
         "blob_point 1.2 c3 v=null", 0},
        {"a truncated point keeps the fields before the cut", query::count_state{5},
         "04 01 00 00 00 00 00 00 00 02", short_input, "double_point 1.0 c0 v=0", 1},
        {"no tag at all", query::count_state{5}, "", short_input, "count 5", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes wire = hex(c.wire);
        input_stream in(wire.data(), wire.size());
        // The table is const and the reader writes into the state, so each row works on a copy.
        aggregation_state state = c.before;
        EXPECT_EQ(read_tagged_value(in, state), c.error);
        EXPECT_EQ(describe(state), c.expected);
        EXPECT_EQ(in.left, c.left);
    }
}

// Without a tag the alternative already held decides the layout. The leading 05 is therefore the
// count of second_moments, not the tag of an int64 point.
TEST(ReadStatePayload, ReadsOnlyThePayloadOfTheCurrentAlternative) {
    aggregation_state state = query::second_moments{};
    const bytes wire = hex(cat({"05", d_1, d_2}));
    input_stream in(wire.data(), wire.size());
    ASSERT_EQ(read_state_payload(in, state), ok);
    EXPECT_EQ(describe(state), "moments c5 1 2");
}

// Keys that count as equal must share one entry, and the entry read first keeps both its key and
// its number. The four doubles are 0.0 with 1, -0.0 with 2, and two NaNs with 3 and 4, so 2 and 4
// are dropped. Had -0.0 been kept as the key, the text would show "-0".
TEST(DistinctKeys, EqualValuesMeet) {
    query::double_distinct doubles;
    const bytes wire = hex(cat({"04 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 80 02", d_nan, "03",
                                "01 00 00 00 00 00 F8 FF 04"}));
    input_stream in(wire.data(), wire.size());
    ASSERT_EQ(read_double_distinct(in, doubles), ok);
    // 0.0 and -0.0 are one key, and so are two NaNs of different bits.
    EXPECT_EQ(describe(doubles), "distinct {0:1, nan:3}");

    // Two entries: 80 01 is the absent key with 1, and 04 00 02 is the empty string with 2.
    query::blob_distinct blobs;
    const bytes blob_wire = hex("02 80 01 04 00 02");
    input_stream blob_in(blob_wire.data(), blob_wire.size());
    ASSERT_EQ(read_blob_distinct(blob_in, blobs), ok);
    // An absent buffer and the empty string are the same key: the first one stays.
    EXPECT_EQ(describe(blobs), "distinct {null:1}");
}

// The entry count written into the input, the number of entries that really follow, and the
// expected error.
struct lying_distinct_case {
    std::uint64_t announced;
    int present;
    error_code error;
};

// An entry here takes two bytes, 80 for the absent key and 01 for its number. In the first row 15
// entries leave 30 bytes after the count, and 10 times 30 just admits the announced 300, so only
// running out of input stops the read. A table sized from the announced count alone could grow far
// beyond what the input justifies.
TEST(DistinctMaps, ALyingEntryCountReservesWithinTheInput) {
    // Every entry carries the absent key, so the map ends with one entry whatever was announced:
    // its table must stay within ten times the input (plus a minimal table).
    const lying_distinct_case cases[] = {
        {300, 15, short_input},  // passes the 10-per-byte bound with 30 bytes left
        {1000, 1000, ok},        // as many entries as announced, all one key
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.announced);
        bytes wire = hex("1B");
        // Writes the count as a varint, seven bits at a time from the low end, with the top bit
        // set on all but the last byte: 300 becomes AC 02.
        for (std::uint64_t n = c.announced;; n >>= 7) {
            wire.push_back(static_cast<std::uint8_t>(n < 0x80 ? n : (n & 0x7F) | 0x80));
            if (n < 0x80) break;
        }
        for (int i = 0; i < c.present; ++i) wire.insert(wire.end(), {0x80, 0x01});
        input_stream in(wire.data(), wire.size());
        aggregation_state state;
        EXPECT_EQ(read_tagged_value(in, state), c.error);
        // Holds after a failed read too: the tag has already switched the alternative, and
        // std::get would throw if it had not.
        const auto& blobs = std::get<query::blob_distinct>(state);
        EXPECT_EQ(describe(state), "distinct {null:1}");
        // The bucket count times the entry size stands for the table's memory. In the first row
        // the input is 33 bytes, so the limit is 330 bytes plus 16 entries.
        EXPECT_LE(blobs.values.bucket_count() * sizeof(query::blob_distinct::map_type::value_type),
                  10 * wire.size() + 16 * sizeof(query::blob_distinct::map_type::value_type));
    }
}

// The compatibility rule, per alternative: the aggregation codes it serves.
TEST(AggregationAccepts, FollowsTheCompatibilityTable) {
    // Checked first because serves() looks the index up with at(), which throws if the table has
    // fewer rows than the variant has alternatives.
    ASSERT_EQ(query::testing::served_codes().size(), query::aggregation_state_alternatives);
    for (std::size_t index = 0; index < query::aggregation_state_alternatives; ++index) {
        aggregation_state state;
        query::reset_state(state, index);
        // Runs over every code of aggregation_type, 0 to 37. Codes such as 23 or 37 stand in no
        // list, so only alternatives 0 and 2, whose lists are empty, may accept them.
        for (int code = 0; code <= 37; ++code) {
            // Failures are labelled with two hex bytes, index then code: 0A 20 is alternative 10
            // with code 32.
            SCOPED_TRACE(
                testing::to_hex(bytes{static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(code)}));
            EXPECT_EQ(query::aggregation_accepts(static_cast<aggregation_type>(code), state),
                      query::testing::serves(index, code));
        }
    }
}

}  // namespace
}  // namespace mvl::serialization
