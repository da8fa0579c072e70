/*
 * Checks the wire form of a group key and what the library makes of it: hex rows become bytes, go
 * through the validating, skipping, decoding and comparing functions, and most outcomes are
 * compared as text through the describe overloads. Received bytes enter an arena through
 * validate_and_copy_group_key, and the pointer it stores is then decoded, hashed and compared. A
 * null pointer stands for the key without items. In the tests of single items, failing rows also
 * check that the cursor, the remaining length or a preset state is left untouched.
 */
#include "client/wire/group_key.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "client/wire/aggregation_state_testing.h"
#include "runtime/serialization/serialization_testing.h"

namespace mvl::query {
namespace {

using serialization::testing::bytes;
using serialization::testing::hex;
using testing::describe;

// The alternative's index is the same number as the item's tag on the wire, so the cases run in
// tag order. testing::text prints a time as its two fields joined by a dot, not as a decimal
// fraction: 1.2 is 1 second and 2 nanoseconds.
std::string describe(const key_value& v) {
    switch (v.index()) {
        case 0:
            return "null";
        case 1: {
            const auto& i = std::get<1>(v);
            return fmt::format("interval {}..{}", testing::text(i.begin), testing::text(i.end));
        }
        case 2:
            return fmt::format("int64 {}", std::get<2>(v));
        case 3:
            return fmt::format("double {}", std::get<3>(v));
        case 4:
            return fmt::format("bytes {}", testing::text(std::get<4>(v)));
        case 5:
            return fmt::format("timestamp {}", testing::text(std::get<5>(v)));
    }
    // Reached when the index lies outside 0 to 5, as for a variant left valueless by an exception.
    return "?";
}

// An empty list gives an empty text, which is what the rows stored as the null key expect.
std::string describe(const decoded_group_key& values) {
    std::string out;
    for (const auto& v : values) out += (out.empty() ? "" : ", ") + describe(v);
    return out;
}

// In a row with valid false, stored_null and values are placeholders: the loop moves on before
// reading them.
struct key_case {
    const char* name;
    const char* wire;
    bool valid;
    bool stored_null;
    const char* values;  // decoded from the stored copy
};

TEST(GroupKey, ReceivedKeysAreCheckedCopiedAndDecoded) {
    // The first four bytes are the total size, low byte first, header included: 0E is 14 = 4 for
    // the size, 1 for the count, 1 for the tag and 8 for the int64. The rejected rows show the
    // rules: the size must match the received length, the counted items must fill the record
    // exactly (unless the count is 0), and tags end at 5.
    const key_case cases[] = {
        {"no items", "05 00 00 00 00", true, true, ""},
        {"no items, later bytes not examined", "06 00 00 00 00 FF", true, true, ""},
        {"one int64", "0E 00 00 00 01 02 2A 00 00 00 00 00 00 00", true, false, "int64 42"},
        {"one double", "0E 00 00 00 01 03 00 00 00 00 00 00 F8 3F", true, false, "double 1.5"},
        {"null item", "06 00 00 00 01 00", true, false, "null"},
        {"empty byte string", "0A 00 00 00 01 04 00 00 00 00", true, false, "bytes \"\""},
        {"byte string, timestamp",
         "1D 00 00 00 02 04 02 00 00 00 61 62 05 FF FF FF FF FF FF FF FF 07 00 00 00 00 00 00 00", true,
         false, "bytes 61 62, timestamp -1.7"},
        {"interval",
         "26 00 00 00 01 01 01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00 04 00 00 "
         "00 00 00 00 00",
         true, false, "interval 1.2..3.4"},
        {"four bytes", "04 00 00 00", false, false, ""},
        {"size field differs from the received length", "06 00 00 00 00", false, false, ""},
        {"count 2, one item", "0E 00 00 00 02 02 2A 00 00 00 00 00 00 00", false, false, ""},
        {"one spare byte after the last item", "0F 00 00 00 01 02 2A 00 00 00 00 00 00 00 00", false, false,
         ""},
        {"tag 6", "06 00 00 00 01 06", false, false, ""},
        {"byte string longer than the key", "0B 00 00 00 01 04 05 00 00 00 61", false, false, ""},
        {"int64 cut short", "0D 00 00 00 01 02 2A 00 00 00 00 00 00", false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes wire = hex(c.wire);
        mvl::buffer_arena arena;
        // A non-null start value that is never dereferenced: a row expecting null passes only if
        // the call itself wrote the null.
        group_key key = reinterpret_cast<const std::uint8_t*>(1);
        ASSERT_EQ(validate_and_copy_group_key(arena, wire.data(), wire.data() + wire.size(), key), c.valid);
        if (!c.valid) continue;
        ASSERT_EQ(key == nullptr, c.stored_null);
        if (key != nullptr) {
            // The stored key must not point into the received buffer; its bytes are the arena's
            // own copy.
            EXPECT_NE(key, wire.data());
            // Byte equality can be asked for because the times in these rows are already
            // normalised; others are rewritten on the way in.
            EXPECT_EQ(bytes(key, key + group_key_size(key)), wire);
        }
        decoded_group_key values;
        // Stands for a leftover of an earlier decode. decode_group_key must replace the list and
        // not append to it, also for the null key, whose list is empty; callers reuse one list
        // over many keys.
        values.emplace_back(std::int64_t{99});
        ASSERT_TRUE(decode_group_key(key, values));
        EXPECT_EQ(describe(values), c.values);
    }
}

struct item_case {
    // Owned text, because some rows are built by concatenation and a pointer into such a temporary
    // would dangle once the array is initialised.
    std::string wire;
    bool ok;
    std::uint32_t left_after;
};

TEST(GroupKey, SkipKeyItemStepsOverOneItem) {
    // Two hex digits make a byte, so 64 zeros are the interval's 32 payload bytes. With 62 zeros
    // it is one short: 1 + 31 = 32 bytes, still left after the refusal. The first byte string row
    // has 8 bytes, of which the item takes 1 + 4 + 2 = 7, leaving 1.
    const item_case cases[] = {
        {"00 AA", true, 1},
        {"01 " + std::string(64, '0'), true, 0},
        {"01 " + std::string(62, '0'), false, 32},  // a failed skip consumes nothing
        {"02 00 00 00 00 00 00 00 00", true, 0},
        {"03 00 00 00 00 00 00 00", false, 8},
        {"04 02 00 00 00 61 62 63", true, 1},
        {"04 02 00 00", false, 4},
        {"05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", true, 0},
        {"06", false, 1},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wire);
        const bytes wire = hex(c.wire);
        const std::uint8_t* cursor = wire.data();
        auto left = static_cast<std::uint32_t>(wire.size());
        EXPECT_EQ(skip_key_item(cursor, left), c.ok);
        EXPECT_EQ(left, c.left_after);
        // Cursor and remaining length must move together: the distance covered is the original
        // size less what is left, which is 0 after a failure.
        EXPECT_EQ(cursor, wire.data() + (wire.size() - left));
    }
}

struct state_case {
    const char* wire;
    bool ok;
    const char* state;
};

TEST(GroupKey, ItemsDecodeAsOnePointStates) {
    // An int64, double, byte string or timestamp becomes a state with the null time as its
    // timestamp (both fields at the int64 minimum), a count of 1 and the item's value; F9 followed
    // by seven FF bytes gives v=-7.
    const state_case cases[] = {
        {"00", true, "none"},
        {"01", true, "unaggregable"},  // the interval's payload is not read
        {"02 F9 FF FF FF FF FF FF FF", true, "int64_point -9223372036854775808.-9223372036854775808 c1 v=-7"},
        {"03 00 00 00 00 00 00 F8 3F", true,
         "double_point -9223372036854775808.-9223372036854775808 c1 v=1.5"},
        {"04 01 00 00 00 7A", true, "blob_point -9223372036854775808.-9223372036854775808 c1 v=7A"},
        {"05 01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00", true,
         "timestamp_point -9223372036854775808.-9223372036854775808 c1 v=1.2"},
        {"06", false, "count 5"},
        {"02 01 02", false, "count 5"},
        {"04 09 00 00 00 7A", false, "count 5"},
        {"", false, "count 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wire);
        const bytes wire = hex(c.wire);
        const std::uint8_t* cursor = wire.data();
        auto left = static_cast<std::uint32_t>(wire.size());
        // The preset shows whether a refused item leaves the state alone: failing rows expect the
        // text "count 5" back.
        aggregation_state state = count_state{5};
        EXPECT_EQ(decode_key_item_as_state(cursor, left, state), c.ok);
        EXPECT_EQ(describe(state), c.state);
        if (!c.ok) {
            EXPECT_EQ(cursor, wire.data());
        }
    }
}

TEST(GroupKey, AStateOfTheSameAlternativeIsOverwrittenInPlace) {
    const bytes wire = hex("02 03 00 00 00 00 00 00 00");
    // The preset fields all differ from what the item yields, so anything left over from the old
    // state would show in the text compared below.
    aggregation_state state = int64_point{{4, 4}, 8, 9};
    const auto* before = std::get_if<int64_point>(&state);
    const std::uint8_t* cursor = wire.data();
    std::uint32_t left = 9;
    ASSERT_TRUE(decode_key_item_as_state(cursor, left, state));
    EXPECT_EQ(std::get_if<int64_point>(&state), before);
    EXPECT_EQ(describe(state), "int64_point -9223372036854775808.-9223372036854775808 c1 v=3");
}

TEST(GroupKey, IntervalOfAKey) {
    // The interval is the second item, so finding it means stepping over the int64 before it. Size
    // 2F is 47 = 5 + 9 + 33, and 0A to 0D are the values 10 to 13, begin before end and seconds
    // before nanoseconds.
    const bytes with_interval = hex(
        "2F 00 00 00 02 02 01 00 00 00 00 00 00 00 "
        "01 0A 00 00 00 00 00 00 00 0B 00 00 00 00 00 00 00 0C 00 00 00 00 00 00 00 0D 00 00 00 00 00 00 00");
    const bytes without = hex("0E 00 00 00 01 02 01 00 00 00 00 00 00 00");
    // Null at both ends is the answer for a key without an interval item and for the null key
    // alike.
    const auto none = mvl::time::interval{mvl::timespec::null(), mvl::timespec::null()};
    EXPECT_EQ(group_key_interval(with_interval.data()), (mvl::time::interval{{10, 11}, {12, 13}}));
    EXPECT_EQ(group_key_interval(without.data()), none);
    EXPECT_EQ(group_key_interval(nullptr), none);
}

// A sender may split a time before 1970 truncating toward zero: the stored key holds the same
// instants normalised, equal to the key sent normalised, and the null time stays.
TEST(GroupKey, ReceivedTimesAreStoredNormalised) {
    // Normalising borrows a second to bring the nanoseconds into 0 to 999,999,999: {0, -999999750}
    // becomes {-1, 250}, since -1,000,000,000 + 250 = -999,999,750. The null time, with both
    // fields at the int64 minimum, must be exempt, or it would no longer be recognised as null.
    const struct {
        const char* name;
        const char* split;
        const char* normalised;
        const char* values;
    } cases[] = {
        {"timestamp {0, -999,999,750}", "16 00 00 00 01 05 00 00 00 00 00 00 00 00 FA 36 65 C4 FF FF FF FF",
         "16 00 00 00 01 05 FF FF FF FF FF FF FF FF FA 00 00 00 00 00 00 00", "timestamp -1.250"},
        {"interval and int64",
         "2F 00 00 00 02 01 00 00 00 00 00 00 00 00 00 9B 32 E2 FF FF FF FF 00 00 00 00 00 00 00 00 06 FF FF "
         "FF FF FF FF FF 02 2A 00 00 00 00 00 00 00",
         "2F 00 00 00 02 01 FF FF FF FF FF FF FF FF 00 65 CD 1D 00 00 00 00 FF FF FF FF FF FF FF FF 06 C9 9A "
         "3B 00 00 00 00 02 2A 00 00 00 00 00 00 00",
         "interval -1.500000000..-1.999999750, int64 42"},
        {"the null time", "16 00 00 00 01 05 00 00 00 00 00 00 00 80 00 00 00 00 00 00 00 80",
         "16 00 00 00 01 05 00 00 00 00 00 00 00 80 00 00 00 00 00 00 00 80",
         "timestamp -9223372036854775808.-9223372036854775808"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes split = hex(c.split);
        const bytes normalised = hex(c.normalised);
        mvl::buffer_arena arena;
        group_key from_split = nullptr;
        group_key from_normalised = nullptr;
        ASSERT_TRUE(
            validate_and_copy_group_key(arena, split.data(), split.data() + split.size(), from_split));
        ASSERT_TRUE(validate_and_copy_group_key(arena, normalised.data(),
                                                normalised.data() + normalised.size(), from_normalised));
        // Normalising changes field values and not the layout, so the size stays the same and
        // whole records can be compared.
        EXPECT_EQ(bytes(from_split, from_split + group_key_size(from_split)), normalised);
        EXPECT_TRUE(group_key_equal{}(from_split, from_normalised));
        // Equal keys must hash alike, or one instant sent in two splits would end up in two
        // groups.
        EXPECT_EQ(group_key_hash{}(from_split), group_key_hash{}(from_normalised));
        decoded_group_key values;
        ASSERT_TRUE(decode_group_key(from_split, values));
        EXPECT_EQ(describe(values), c.values);
    }
}

TEST(GroupKey, StoredKeysCompareAndHashByBytes) {
    // The two keys agree in size, count and tag and differ in one payload byte, 01 against 02, so
    // the inequality has to come from the item's value.
    const bytes a = hex("0E 00 00 00 01 02 01 00 00 00 00 00 00 00");
    const bytes b = hex("0E 00 00 00 01 02 02 00 00 00 00 00 00 00");
    mvl::buffer_arena arena;
    group_key a1 = nullptr;
    group_key a2 = nullptr;
    group_key b1 = nullptr;
    ASSERT_TRUE(validate_and_copy_group_key(arena, a.data(), a.data() + a.size(), a1));
    // Gives equal content at a second address; comparing pointers would not be enough for the
    // equality expected below.
    a2 = copy_group_key(arena, a1);
    ASSERT_TRUE(validate_and_copy_group_key(arena, b.data(), b.data() + b.size(), b1));
    ASSERT_NE(a1, a2);
    EXPECT_TRUE(group_key_equal{}(a1, a2));
    EXPECT_EQ(group_key_hash{}(a1), group_key_hash{}(a2));
    EXPECT_FALSE(group_key_equal{}(a1, b1));
    // The null key equals itself and no stored record, and copying it gives null again, so it can
    // serve as a map key like the others.
    EXPECT_FALSE(group_key_equal{}(a1, nullptr));
    EXPECT_TRUE(group_key_equal{}(nullptr, nullptr));
    EXPECT_EQ(copy_group_key(arena, nullptr), nullptr);
}

}  // namespace
}  // namespace mvl::query
