/*
 * Checks the batch reply readers against hand-written bytes, comparing the returned error, the
 * decoded values and often the bytes left in the stream, which show where a reader stopped.
 * Results and the round-trip array are encoded with the writers instead. Several targets start out
 * filled, so that clearing, overwriting and keeping on failure can be told apart.
 */
#include "client/wire/batch_reply_bodies.h"

#include <gtest/gtest.h>

#include <functional>

#include "client/wire/aggregation_state_testing.h"
#include "runtime/serialization/serialization_testing.h"

namespace mvl::client {
namespace {

using serialization::testing::bytes;
using serialization::testing::hex;

const error_code end_error = serialization::unexpected_end();

// The writer's pieces are flattened into one run, so that the result can be spliced into a
// hand-written reply.
bytes encoded_result(std::int64_t value) {
    protocol::result r;
    r.value = value;
    std::vector<std::uint8_t> scratch(256);
    serialization::output_buffers out;
    serialization::write_cursor cur(scratch.data(), scratch.size());
    protocol::write_result(out, cur, r);
    bytes flat(out.total_length());
    out.flatten(flat.data());
    return flat;
}

TEST(BatchReplyBodies, CountsAreBoundedByTheBytesLeftBeforeAnyElement) {
    // Each reader gets one well-formed element after its count. A count above 10 x the bytes
    // left is refused before that element is read; exactly 10 x passes, reads it and fails on
    // the next one.
    struct reader_case {
        const char* name;
        const char* element;
        // Each reader brings its own fresh target, so only the error and the stream position are
        // compared.
        std::function<error_code(input_stream&)> read;
    };
    const std::vector<reader_case> readers = {
        {"value list", "01 05",
         [](input_stream& in) {
             std::vector<query::aggregation_state> v;
             return read_value_list(in, v);
         }},
        {"symbol counts", "01 61 05",
         [](input_stream& in) {
             symbol_counts c;
             return read_symbol_counts(in, c);
         }},
        {"ranged bitmaps", "00 00 00 00 00",
         [](input_stream& in) {
             std::vector<ranged_bitmaps> v;
             return read_ranged_bitmaps(in, v);
         }},
        {"grouped results", "00 00 00 00 00 00",
         [](input_stream& in) {
             grouped_results g;
             return read_grouped_results(in, g);
         }},
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.name);
        const bytes element = hex(reader.element);
        for (const bool over : {true, false}) {
            // The count must fit one varint byte: the longest element has 6 bytes, giving 61 at
            // most, below 128. For the 3-byte symbol entry the two counts are 31 and 30.
            bytes input{static_cast<std::uint8_t>(10 * element.size() + (over ? 1 : 0))};
            input.insert(input.end(), element.begin(), element.end());
            input_stream in(input.data(), input.size());
            EXPECT_EQ(reader.read(in), end_error);
            // When refused, only the count byte is gone; when accepted, the one element is
            // consumed and the next finds nothing.
            EXPECT_EQ(in.left, over ? element.size() : 0u);
        }
    }
    // The smallest case: 11 with one byte left, and 10 with one byte left.
    for (const char* input : {"0B 00", "0A 00"}) {
        const bytes b = hex(input);
        input_stream in(b.data(), b.size());
        symbol_counts c;
        EXPECT_EQ(read_symbol_counts(in, c), end_error);
        // 0B is 11 > 10 x 1, so its second byte stays. 0A passes, the 00 is read as the length of
        // an empty name, and the value then finds no byte.
        EXPECT_EQ(in.left, b[0] == 0x0B ? 1u : 0u);
    }
}

TEST(BatchReplyBodies, ValueListsReadIntoHeldStatesAndDropTheSurplus) {
    struct value_case {
        const char* name;
        std::size_t held;  // count states of 5 already in the list
        const char* wire;
        error_code error;
        std::vector<std::string> expected;
    };
    // 1F is tag 31 and 20 is tag 32. In the cut list the second state has its tag but no payload,
    // so it stays as count 0 and the third is never added; the refused tag likewise leaves one
    // state behind, described as none.
    const std::vector<value_case> cases = {
        {"fresh states", 0, "02 01 07 01 09", {}, {"count 7", "count 9"}},
        {"the surplus is dropped, tag 31 reads into the held state", 3, "01 1F 08", {}, {"count 8"}},
        {"an empty list empties", 2, "00", {}, {}},
        {"a cut state keeps the states before it", 0, "03 01 07 01", end_error, {"count 7", "count 0"}},
        {"a tag past the last alternative", 0, "01 20", serialization::inconsistent_result(), {"none"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes wire = hex(c.wire);
        input_stream in(wire.data(), wire.size());
        // The held states count 5, a number in no expected text, so a state that was not read into
        // would show.
        std::vector<query::aggregation_state> values(c.held, query::count_state{5});
        EXPECT_EQ(read_value_list(in, values), c.error);
        std::vector<std::string> described;
        for (const auto& v : values) described.push_back(query::testing::describe(v));
        EXPECT_EQ(described, c.expected);
    }
}

TEST(BatchReplyBodies, ALyingValueCountReservesWithinTheInput) {
    // 200 states announced over 20 bytes (within the count check): ten are read, the eleventh
    // fails, and no more room was taken than the bytes could hold.
    bytes wire = hex("C8 01");
    for (int i = 0; i < 10; ++i) wire.insert(wire.end(), {0x01, 0x05});
    input_stream in(wire.data(), wire.size());
    std::vector<query::aggregation_state> values;
    EXPECT_EQ(read_value_list(in, values), end_error);
    // The eleventh state is added before its tag is read, so it stays in the list after the
    // failure.
    EXPECT_EQ(values.size(), 11u);
    // At one byte or more per state, 20 bytes can hold no more than 20 states.
    EXPECT_LE(values.capacity(), 20u);
}

TEST(BatchReplyBodies, U64ArrayReadsRawWordsWithinItsBounds) {
    struct u64_case {
        const char* input;
        bool ok;
        std::vector<std::uint64_t> words;
        std::uint32_t left_after;
    };
    // The FF of the first case lies past the array and stays unread. The third needs 16 bytes and
    // has 15; its 15 + 1 includes the count byte, unread as well because the reader works on a
    // copy. In the last, 2 x 2^28 = 2^29 is the smallest refused count, and all 5 bytes stay.
    const std::vector<u64_case> cases = {
        {"00 FF", true, {}, 1},
        {"02 01 00 00 00 00 00 00 00 FF EE DD CC BB AA 99 88", true, {1, 0x8899AABBCCDDEEFFull}, 0},
        {"02 01 00 00 00 00 00 00 00 FF EE DD CC BB AA 99", false, {}, 15 + 1},
        {"80 80 80 80 02", false, {}, 5},  // 2^29 words
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const bytes b = hex(c.input);
        input_stream in(b.data(), b.size());
        // The 7 held beforehand must be gone after a successful read, even for the empty array.
        std::vector<std::uint64_t> words{7};
        const error_code ec = read_u64_array(in, words);
        EXPECT_EQ(!ec, c.ok);
        if (c.ok) {
            EXPECT_EQ(words, c.words);
        }
        EXPECT_EQ(in.left, c.left_after);
    }
}

TEST(BatchReplyBodies, U64ArrayRoundTrip) {
    const std::vector<std::uint64_t> words = {0, 1, ~0ull, 0x0102030405060708ull};
    // Only the count goes through the cursor, so 16 bytes of scratch suffice for 32 bytes of
    // words.
    std::vector<std::uint8_t> scratch(16);
    serialization::output_buffers out;
    serialization::write_cursor cur(scratch.data(), scratch.size());
    write_u64_array(out, cur, words);
    bytes flat(out.total_length());
    out.flatten(flat.data());
    ASSERT_EQ(flat.size(), 1u + 32u);
    input_stream in(flat.data(), flat.size());
    std::vector<std::uint64_t> back;
    ASSERT_FALSE(read_u64_array(in, back));
    EXPECT_EQ(back, words);
}

TEST(BatchReplyBodies, RangedBitmapsReadTheirWordsAndReplaceOnlyOnSuccess) {
    // One item: [5 s 6 ns, 7 s 8 ns), one pair "ab" with 65 bits: 2 varint words.
    const bytes b = hex("01 05 06 07 08 01 02 61 62 41 FF 01 01");
    input_stream in(b.data(), b.size());
    std::vector<ranged_bitmaps> items;
    ASSERT_FALSE(read_ranged_bitmaps(in, items));
    EXPECT_EQ(in.left, 0u);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].range, (time_range{{5, 6}, {7, 8}}));
    ASSERT_EQ(items[0].bitmaps.size(), 1u);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(items[0].bitmaps[0].name.data()),
                               items[0].bitmaps[0].name.size()),
              "ab");
    // FF 01 is the varint 0x7F + 1 x 128 = 0xFF, bits 0 to 7; the second word's 1 is bit 64, the
    // last of the 65.
    EXPECT_EQ(items[0].bitmaps[0].bitmap, (shard_bitmap{65, {0xFF, 1}}));

    // The same list cut inside its second word leaves the caller's list as it was.
    const bytes cut(b.begin(), b.end() - 1);
    input_stream in2(cut.data(), cut.size());
    // Two default items are held, so a list replaced or cleared on failure would show in its size.
    std::vector<ranged_bitmaps> kept(2);
    EXPECT_EQ(read_ranged_bitmaps(in2, kept), end_error);
    EXPECT_EQ(kept.size(), 2u);

    // A bit count announcing more words than bytes left is refused before reading them.
    const bytes huge = hex("01 00 00 00 00 01 00 FF FF FF FF 0F 00");
    // FF FF FF FF 0F is 2^32 - 1 bits, so 67108863 + 1 = 2^26 words, against the single byte left.
    input_stream in3(huge.data(), huge.size());
    EXPECT_EQ(read_ranged_bitmaps(in3, kept), end_error);
}

TEST(BatchReplyBodies, SymbolCountsKeepTheFirstValueOfARepeatedName) {
    // The entries are a = 5, b = 0x7F = 127 and a = 9; the last is read but not stored.
    const bytes b = hex("03 01 61 05 01 62 7F 01 61 09");
    input_stream in(b.data(), b.size());
    symbol_counts counts;
    ASSERT_FALSE(read_symbol_counts(in, counts));
    EXPECT_EQ(counts, (symbol_counts{{"a", 5}, {"b", 127}}));
}

TEST(BatchReplyBodies, GroupedResultsResetTheTargetAndKeepTheFirstGroup) {
    const bytes r7 = encoded_result(7);
    const bytes r8 = encoded_result(8);
    bytes b = hex("02");
    const auto group = [&b](const char* key, const bytes& result) {
        const bytes k = hex(key);
        b.insert(b.end(), k.begin(), k.end());
        b.insert(b.end(), result.begin(), result.end());
    };
    // Two groups under the same key ([1 s, 2 s), words {3}), each with entry 4.
    group("01 00 02 00 01 03 00 00 00 00 00 00 00 01 04", r7);
    // 01 00 and 02 00 are the time points, 01 the word count, the next eight bytes the word 3,
    // then 01 the entry count and 04 the entry key. Only the result differs between the groups, so
    // its value tells which one was kept.
    group("01 00 02 00 01 03 00 00 00 00 00 00 00 01 04", r8);
    input_stream in(b.data(), b.size());
    grouped_results results;
    results.chunk_size = 5;
    results.reserved = 9;
    // This group under the default key must be gone afterwards, or the size check below would find
    // 2.
    results.groups[{}];
    ASSERT_FALSE(read_grouped_results(in, results));
    EXPECT_EQ(in.left, 0u);
    EXPECT_EQ(results.chunk_size, 1024u);
    EXPECT_EQ(results.reserved, 0u);
    ASSERT_EQ(results.groups.size(), 1u);
    const result_group_key key{{{1, 0}, {2, 0}}, {3}};
    ASSERT_TRUE(results.groups.contains(key));
    EXPECT_EQ(results.groups.at(key).at(4).value, 7);
}

}  // namespace
}  // namespace mvl::client
