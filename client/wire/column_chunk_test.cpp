/*
 * Feeds hand-written hex bytes to the buffer and column chunk readers and checks the result, the
 * error and, for plain buffers, how much was consumed. Many tests start from a destination that
 * already holds something, such as "old" or 9.0, because what a failed read leaves behind is part
 * of what they pin down. The byte-string tests also wipe the input, reread into the same chunks or
 * move a chunk away, to show that the spans depend on the chunk's arena alone.
 */
#include "client/wire/column_chunk.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/serialization/serialization_testing.h"

namespace mvl::serialization {
namespace {

using testing::bytes;
using testing::hex;

using testing::bad_byte;
using testing::ok;
using testing::short_input;

// The size is passed along because a buffer's bytes have no terminator to rely on.
std::string text_of(const mvl::buffer& b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

struct buffer_case {
    const char* wire;
    error_code error;
    const char* contents;  // after the read; "old" is what the buffer held before
    std::uint32_t consumed;
};

TEST(ReadBuffer, FillsTheSameBufferInPlace) {
    // A length that is refused stays consumed, while one that is cut short consumes nothing, hence
    // 1 and 7 against 0. In the last case the seven bytes give 1 << 42, which the check of the
    // upper 32 bits refuses.
    const buffer_case cases[] = {
        {"03 61 62 63", ok, "abc", 4},
        {"00", ok, "", 1},
        {"05 61 62 63 64", short_input, "old", 1},           // length 5, 4 bytes left
        {"80", short_input, "old", 0},                       // the length itself is cut
        {"80 80 80 80 80 80 01 61", short_input, "old", 7},  // length with high bits set
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wire);
        const bytes wire = hex(c.wire);
        auto shared = mvl::make_shared_buffer("old", 3);
        // A second owner of the same buffer: reading its contents afterwards shows that the bytes
        // were replaced in place and not in a new buffer.
        const auto other_holder = shared;
        input_stream in(wire.data(), wire.size());
        EXPECT_EQ(read_buffer(in, *shared), c.error);
        EXPECT_EQ(text_of(*other_holder), c.contents);
        EXPECT_EQ(wire.size() - in.left, c.consumed);
    }
}

struct optional_case {
    const char* wire;
    error_code error;
    bool null_after;
    const char* contents;
};

TEST(ReadOptionalBuffer, Marker0x80MeansAbsent) {
    // The three outcomes for the old value are told apart here: a null pointer after 80, a fresh
    // buffer after 04 even if its bytes then fail, and the untouched "old" when the marker itself
    // is wrong or missing.
    const optional_case cases[] = {
        {"80", ok, true, ""},
        {"04 00", ok, false, ""},
        {"04 02 61 62", ok, false, "ab"},
        {"05", bad_byte, false, "old"},        // neither code point: the old value stays
        {"04 05 61", short_input, false, ""},  // the fresh buffer is installed before its bytes
        {"", short_input, false, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wire);
        const bytes wire = hex(c.wire);
        std::shared_ptr<mvl::buffer> value = mvl::make_shared_buffer("old", 3);
        input_stream in(wire.data(), wire.size());
        EXPECT_EQ(read_optional_buffer(in, value), c.error);
        // Compared as a fatal check, so the contents are looked at only when the pointer is in the
        // expected state.
        ASSERT_EQ(value == nullptr, c.null_after);
        if (value) {
            EXPECT_EQ(text_of(*value), c.contents);
        }
    }
}

// 1.0 and -2.5 as little-endian doubles.
constexpr const char* one = "00 00 00 00 00 00 F0 3F";
constexpr const char* minus_two_and_a_half = "00 00 00 00 00 00 04 C0";

TEST(NumericChunks, GoldenFormsOfTheThreeKinds) {
    {
        // In order: one chunk, leading 5, base time 7, one offset of eight FF bytes, which is -1
        // in two's complement, then two doubles.
        const bytes wire =
            hex(std::string("01 05 07 01 FF FF FF FF FF FF FF FF 02 ") + one + " " + minus_two_and_a_half);
        input_stream in(wire.data(), wire.size());
        protocol::double_chunks chunks;
        ASSERT_EQ(read_double_chunks(in, chunks), ok);
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_EQ(chunks[0].leading, 5u);
        EXPECT_EQ(chunks[0].base_time_ms, 7u);
        EXPECT_EQ(chunks[0].offsets, (protocol::scalable_vector<std::int64_t>{-1}));
        EXPECT_EQ(chunks[0].values, (protocol::scalable_vector<double>{1.0, -2.5}));
        EXPECT_EQ(in.left, 0u);
    }
    {
        // The bytes 80 01 are the varint 128. The value ends in 80, its highest byte in
        // little-endian order, so only the sign bit and 2A = 42 are set: INT64_MIN + 42. The four
        // zeros at the end are a whole second chunk, the smallest there is.
        const bytes wire = hex("02 80 01 00 00 01 2A 00 00 00 00 00 00 80   00 00 00 00");
        input_stream in(wire.data(), wire.size());
        protocol::int64_chunks chunks;
        ASSERT_EQ(read_int64_chunks(in, chunks), ok);
        ASSERT_EQ(chunks.size(), 2u);
        EXPECT_EQ(chunks[0].leading, 128u);
        EXPECT_TRUE(chunks[0].offsets.empty());
        EXPECT_EQ(chunks[0].values, (protocol::scalable_vector<std::int64_t>{INT64_MIN + 42}));
        EXPECT_TRUE(chunks[1].values.empty());
    }
    {
        const bytes wire =
            hex("01 00 00 00 02  01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00"
                "                00 00 00 00 00 00 00 80 00 00 00 00 00 00 00 80");
        // Each timestamp takes 16 bytes, two 64-bit halves. In the second one both halves are
        // INT64_MIN, the pattern that is_null reports.
        input_stream in(wire.data(), wire.size());
        protocol::timestamp_chunks chunks;
        ASSERT_EQ(read_timestamp_chunks(in, chunks), ok);
        ASSERT_EQ(chunks.size(), 1u);
        ASSERT_EQ(chunks[0].values.size(), 2u);
        EXPECT_EQ(chunks[0].values[0], (mvl::timespec{1, 2}));
        EXPECT_TRUE(chunks[0].values[1].is_null());
    }
}

TEST(NumericChunks, AnEmptyVectorDestroysEarlierChunks) {
    protocol::double_chunks chunks(3);
    const bytes wire = hex("00");
    input_stream in(wire.data(), wire.size());
    EXPECT_EQ(read_double_chunks(in, chunks), ok);
    EXPECT_TRUE(chunks.empty());
}

TEST(NumericChunks, AShortValueVectorLeavesTheValuesAsTheyWere) {
    protocol::double_chunks chunks(1);
    chunks[0].values = {9.0};
    // Three doubles announced, 23 bytes left.
    const bytes wire = hex("01 00 00 00 03 " + std::string(46, '0'));
    // Three doubles need 24 bytes, so the input must fall short by exactly one; 46 hex digits make
    // the 23 bytes.
    ASSERT_EQ(wire.size(), 5u + 23u);
    input_stream in(wire.data(), wire.size());
    EXPECT_EQ(read_double_chunks(in, chunks), short_input);
    // The chunk that was there is read into again, not replaced, which is how its old values can
    // survive the failure.
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].values, (protocol::scalable_vector<double>{9.0}));
}

struct bound_case {
    const char* name;
    const char* wire;
};

TEST(NumericChunks, CountsTheInputCannotHoldAreRefused) {
    // The varint 80 80 80 80 02 is 2 << 28 = 2^29, the first count refused for 8-byte elements,
    // since 2^29 x 8 = 2^32 no longer fits in 32 bits. The last count is 2^63, and times 8 it
    // wraps to 0 in 64 bits, so the size check alone would let it through; the limit on the count
    // has to come first.
    const bound_case cases[] = {
        {"eleven chunks, one byte left", "0B 00"},
        {"chunk count with high bits", "80 80 80 80 10 00"},
        {"offsets beyond the input", "01 00 00 02 00 00 00 00 00 00 00 00"},
        {"2^29 values", "01 00 00 00 80 80 80 80 02"},
        // Refused for its count alone, however many bytes might follow.
        {"2^29 offsets", "01 00 00 80 80 80 80 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"value count with high bits", "01 00 00 00 80 80 80 80 80 80 80 80 80 01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes wire = hex(c.wire);
        input_stream in(wire.data(), wire.size());
        protocol::double_chunks chunks;
        EXPECT_EQ(read_double_chunks(in, chunks), short_input);
    }
}

TEST(NumericChunks, ALyingCountReservesNoMoreThanTheBytesCanFill) {
    // 40 chunks pass the 10-per-byte bound with 4 bytes left, but only one 4-byte chunk fits.
    const bytes wire = hex("28 00 00 00 00");
    input_stream in(wire.data(), wire.size());
    protocol::double_chunks chunks;
    // The four zeros decode as one complete chunk, and the error comes from the second, which
    // finds no bytes.
    EXPECT_EQ(read_double_chunks(in, chunks), short_input);
    EXPECT_LE(chunks.capacity(), 2u);
}

std::vector<std::string> texts(const protocol::blob_column_chunk& chunk) {
    std::vector<std::string> out;
    // Null spans get a visible name, so an empty or absent value stands out in the expected lists.
    for (const auto& span : chunk.values) out.push_back(span.is_null() ? "<null>" : std::string(span.text()));
    return out;
}

struct blob_case {
    const char* name;
    const char* wire;
    error_code error;
    std::vector<std::string> values;
};

TEST(BlobChunks, SpanAndOptionalForms) {
    // Where a case fails, the values listed are those stored before the failing one. In the
    // optional form, 80 and 04 00 both end as null spans. The last case stops after the all-ones
    // marker, before the real count, so it has no values.
    const blob_case cases[] = {
        {"span form", "01 00 00 00 FF FF FF FF FF FF FF FF FF 01 02 02 61 62 00", ok, {"ab", "<null>"}},
        {"optional form", "01 00 00 00 03 04 02 78 79 80 04 00", ok, {"xy", "<null>", "<null>"}},
        {"no values", "01 00 00 00 00", ok, {}},
        {"optional marker neither code point", "01 00 00 00 02 04 01 61 05", bad_byte, {"a"}},
        {"span past the input",
         "01 00 00 00 FF FF FF FF FF FF FF FF FF 01 02 01 61 05 62",
         short_input,
         {"a"}},
        {"optional bytes past the input", "01 00 00 00 01 04 03 61", short_input, {}},
        {"span count cut short", "01 00 00 00 FF FF FF FF FF FF FF FF FF 01", short_input, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bytes wire = hex(c.wire);
        input_stream in(wire.data(), wire.size());
        protocol::blob_chunks chunks;
        EXPECT_EQ(read_blob_chunks(in, chunks), c.error);
        // Failed reads keep the chunk they were working on, so one chunk is expected in the error
        // cases too.
        ASSERT_EQ(chunks.size(), 1u);
        // The values are copies: wiping the received bytes must not change them.
        std::fill(wire.begin(), wire.end(), 0);
        EXPECT_EQ(texts(chunks[0]), c.values);
    }
}

TEST(BlobChunks, TheSpanFormKeepsEveryLengthInTheChunksArena) {
    // V = 2^64 - 1, then three byte strings of lengths 0, 1 and 3.
    bytes wire = hex("01 00 00 00 FF FF FF FF FF FF FF FF FF 01 03 00 01 61 03 62 63 64");
    input_stream in(wire.data(), wire.size());
    protocol::blob_chunks chunks;
    ASSERT_EQ(read_blob_chunks(in, chunks), ok);
    EXPECT_EQ(in.left, 0u);
    ASSERT_EQ(chunks.size(), 1u);
    const auto& values = chunks[0].values;
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].size(), 0u);
    EXPECT_EQ(values[1].size(), 1u);
    EXPECT_EQ(values[2].size(), 3u);
    EXPECT_GE(chunks[0].arena.block_count(), 1u);
    for (const auto& v : values) {
        // The string of length 0 has no bytes in the arena and no address to compare.
        if (v.is_null()) continue;
        EXPECT_FALSE(v.first >= wire.data() && v.first < wire.data() + wire.size());
    }
    std::fill(wire.begin(), wire.end(), 0);
    EXPECT_EQ(texts(chunks[0]), (std::vector<std::string>{"<null>", "a", "bcd"}));
}

TEST(BlobChunks, HugeValueCountsReserveWithinTheInput) {
    // FF FF FF FF 0F is 28 bits of ones plus 0F << 28, which gives 2^32 - 1. The third count lacks
    // only the top bit of the span marker, so it must still be taken as a number of optional
    // values.
    const char* cases[] = {
        "01 00 00 00 FF FF FF FF FF FF FF FF FF 01 FF FF FF FF 0F 00",  // 2^32 - 1 spans
        "01 00 00 00 FF FF FF FF 0F 80",                                // 2^32 - 1 optionals
        "01 00 00 00 FF FF FF FF FF FF FF FF 7F 80",                    // 2^63 - 1 optionals
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        const bytes wire = hex(c);
        input_stream in(wire.data(), wire.size());
        protocol::blob_chunks chunks;
        EXPECT_EQ(read_blob_chunks(in, chunks), short_input);
        ASSERT_EQ(chunks.size(), 1u);
        // The one byte left is a whole value, an empty span (00) or an absent marker (80); the
        // second value finds nothing to read.
        EXPECT_EQ(chunks[0].values.size(), 1u);
        EXPECT_LE(chunks[0].values.capacity(), 2u);
    }
}

TEST(BlobChunks, RereadChunksReplaceValuesAndKeepTheirArena) {
    protocol::blob_chunks chunks;
    const bytes first = hex("01 00 00 00 01 04 03 6F 6C 64");
    input_stream in1(first.data(), first.size());
    ASSERT_EQ(read_blob_chunks(in1, chunks), ok);
    // Taken before the second read, this span points to bytes in the arena of the chunk that is
    // about to be refilled.
    const protocol::byte_span old_span = chunks[0].values[0];

    const bytes second = hex("01 00 00 00 01 04 03 6E 65 77");
    input_stream in2(second.data(), second.size());
    ASSERT_EQ(read_blob_chunks(in2, chunks), ok);
    EXPECT_EQ(texts(chunks[0]), (std::vector<std::string>{"new"}));
    // Clearing the values drops the chunk's spans but not the arena bytes behind them, so the
    // earlier copy still reads the same.
    EXPECT_EQ(old_span.text(), "old");
}

TEST(BlobChunkVector, ChangesTheDestinationOnlyOnSuccess) {
    protocol::blob_chunks chunks;
    {
        const bytes wire = hex("01 09 00 00 01 04 01 7A");
        input_stream in(wire.data(), wire.size());
        ASSERT_EQ(read_blob_chunk_vector(in, chunks), ok);
    }
    // Two chunks, the second one cut short.
    const bytes wire = hex("02 01 00 00 01 04 01 61  02 00 00 01 04 05");
    input_stream in(wire.data(), wire.size());
    // The first chunk decodes fully and the second announces 5 bytes with none left, so the good
    // first chunk is thrown away as well.
    EXPECT_EQ(read_blob_chunk_vector(in, chunks), short_input);
    ASSERT_EQ(chunks.size(), 1u);
    // Leading 9 and the value "z" come from the first read; a leak from the failed one would show
    // leading 1 and "a".
    EXPECT_EQ(chunks[0].leading, 9u);
    EXPECT_EQ(texts(chunks[0]), (std::vector<std::string>{"z"}));

    const bytes empty = hex("00");
    input_stream in_empty(empty.data(), empty.size());
    ASSERT_EQ(read_blob_chunk_vector(in_empty, chunks), ok);
    // An empty vector is a success like any other, so it replaces the earlier contents.
    EXPECT_TRUE(chunks.empty());
}

TEST(ChunkMoves, KeepSpansValid) {
    protocol::blob_chunks chunks;
    const bytes wire = hex("01 00 00 00 01 04 05 68 65 6C 6C 6F");
    input_stream in(wire.data(), wire.size());
    ASSERT_EQ(read_blob_chunks(in, chunks), ok);
    protocol::blob_column_chunk moved = std::move(chunks[0]);
    // Destroys the moved-from chunk, so the text below is readable only if the arena's memory went
    // along with the move and stayed at the same address.
    chunks.clear();
    EXPECT_EQ(texts(moved), (std::vector<std::string>{"hello"}));
}

}  // namespace
}  // namespace mvl::serialization
