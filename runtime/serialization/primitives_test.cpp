/*
 * Compares the wire encodings with literal hex bytes and drives the readers over short, malformed
 * and overlong input. Writers run through one helper that gives them a fresh scratch and returns
 * the flattened bytes, while readers get a stream over bytes parsed from hex text. The tables
 * state the bytes left as well as the value, because how much a reader consumes is part of its
 * contract. The last tests turn to the gather list and the cursor: merging, growth, a full fixed
 * capacity and a count that runs out.
 */
#include "runtime/serialization/primitives.h"

#include <gtest/gtest.h>

#include <boost/system/generic_category.hpp>
#include <boost/system/system_category.hpp>

#include "runtime/serialization/serialization_testing.h"

namespace mvl::serialization {
namespace {

using testing::bytes;
using testing::hex;
using testing::to_hex;

// Runs one writer into a scratch of 64 bytes and returns the bytes it produced.
template <class Writer>
bytes written(Writer&& writer) {
    // The pieces in `out` point into this local array, so they have to be flattened before the
    // function returns. Writers do not check room: a new case must fit in 64 bytes, and the
    // longest so far is a 32-byte id.
    std::uint8_t scratch[64];
    output_buffers out;
    write_cursor cur(scratch, sizeof scratch);
    writer(out, cur);
    return testing::flatten(out);
}

// `wire` serves as reader input and as the expected text of to_hex, so it must keep that form:
// upper-case pairs with one space between. `fits32` turns on the extra passes through the 32-bit
// writer and reader.
struct varint_case {
    std::uint64_t value;
    bool fits32;
    const char* wire;
};

// Values sit on both sides of a length change: 0x7F takes one byte and 0x80 two, 0x3FFF takes two
// and 0x4000 three, which also leaves encode_varint's short branches. For 0x100000000 the first
// four groups cover 28 zero bits, and the fifth byte holds 2^32 >> 28 = 16, hence 10. For 1 << 63,
// nine groups cover 63 zero bits and the tenth byte is 01.
const varint_case varint_cases[] = {
    {0, true, "00"},
    {0x7F, true, "7F"},
    {0x80, true, "80 01"},
    {0x3FFF, true, "FF 7F"},
    {0x4000, true, "80 80 01"},
    {0xFFFFFFFF, true, "FF FF FF FF 0F"},
    {0x100000000ull, false, "80 80 80 80 10"},
    {1ull << 63, false, "80 80 80 80 80 80 80 80 80 01"},
    {versioned_record_marker, false, "94 F6 FF FF FF FF FF FF FF 01"},
    {UINT64_MAX, false, "FF FF FF FF FF FF FF FF FF 01"},
};

TEST(Varint, WritesAndReadsGoldenBytes) {
    for (const auto& c : varint_cases) {
        SCOPED_TRACE(c.wire);
        const bytes wire = hex(c.wire);
        EXPECT_EQ(to_hex(written([&](auto& out, auto& cur) { write_varint64(out, cur, c.value); })), c.wire);
        EXPECT_EQ(varint_size(c.value), wire.size());

        // With no bytes after the varint, wires shorter than ten bytes go through the reader's
        // byte-by-byte loop; the ten-byte ones already meet the `left >= 10` condition of the word
        // path.
        input_stream in(wire.data(), wire.size());
        std::uint64_t v64 = 0;
        ASSERT_FALSE(read_varint64(in, v64));
        EXPECT_EQ(v64, c.value);
        EXPECT_EQ(in.left, 0u);

        // Followed by more bytes, the reader may look at a whole word at once.
        for (std::uint8_t pad : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
            bytes padded = wire;
            // Nine extra bytes lift even a one-byte varint to the ten that the word path needs. A
            // 00 pad looks like a further last byte and an FF pad like a continuation, so a reader
            // that fails to mask off what follows the varint gives a wrong value with one of them.
            padded.insert(padded.end(), 9, pad);
            input_stream in_padded(padded.data(), padded.size());
            std::uint64_t v = 0;
            ASSERT_FALSE(read_varint64(in_padded, v));
            EXPECT_EQ(v, c.value);
            EXPECT_EQ(in_padded.left, 9u);
            if (c.fits32) {
                // The 32-bit reader shares the word load but has its own length check, so it is
                // run over the same padded bytes from a fresh stream.
                input_stream in32(padded.data(), padded.size());
                std::uint32_t v32 = 0;
                ASSERT_FALSE(read_varint32(in32, v32));
                EXPECT_EQ(v32, c.value);
                EXPECT_EQ(in32.left, 9u);
            }
        }

        if (c.fits32) {
            EXPECT_EQ(to_hex(written([&](auto& out, auto& cur) {
                          write_varint32(out, cur, static_cast<std::uint32_t>(c.value));
                      })),
                      c.wire);
            input_stream in32(wire.data(), wire.size());
            std::uint32_t v32 = 0;
            ASSERT_FALSE(read_varint32(in32, v32));
            EXPECT_EQ(v32, c.value);
            EXPECT_EQ(in32.left, 0u);
        }
    }
}

// `value` is compared only in rows with `ok` set. In the failing rows `left_after` is the whole
// input size, since a failed varint consumes nothing.
struct varint_read_case {
    const char* wire;
    bool is64;
    bool ok;
    std::uint64_t value;
    std::uint32_t left_after;
};

// Rows below ten bytes run the byte loop and longer ones the word path, so the five-byte limit of
// the 32-bit reader is tested in both. FF FF FF FF FF 00 shows the limit: as 64 bits, five groups
// of ones give 2^35 - 1 and the sixth byte ends the number; as 32 bits, the fifth byte still
// continues, so the read fails. In the last row the ninth byte supplies bits 56 to 62 and the
// tenth bit 63.
const varint_read_case varint_read_cases[] = {
    {"", false, false, 0, 0},
    {"", true, false, 0, 0},
    {"80", true, false, 0, 1},
    {"FF FF FF FF FF", false, false, 0, 5},
    {"FF FF FF FF FF 00", false, false, 0, 6},
    {"FF FF FF FF FF 00", true, true, (1ull << 35) - 1, 0},
    // Bits beyond the width are dropped: the fifth byte gives its low 4 bits, the tenth its lowest.
    {"FF FF FF FF 7F", false, true, 0xFFFFFFFF, 0},
    {"80 80 80 80 80 80 80 80 80 7F", true, true, 1ull << 63, 0},
    {"80 80 80 80 80 80 80 80 80 80 01", true, false, 0, 11},
    // Only the varint is consumed.
    {"05 AA", false, true, 5, 1},
    // The same rules when more bytes follow than a varint can take.
    {"FF FF FF FF FF 00 00 00 00", false, false, 0, 9},
    {"FF FF FF FF 7F 00 00 00 00", false, true, 0xFFFFFFFF, 4},
    {"FF FF FF FF FF FF FF 7F 00", true, true, (1ull << 56) - 1, 1},
    {"FF FF FF FF FF FF FF FF 7F 00", true, true, (1ull << 63) - 1, 1},
    {"FF FF FF FF FF FF FF FF FF 7F 00", true, true, UINT64_MAX, 1},
    {"FF FF FF FF FF FF FF FF FF FF 00", true, false, 0, 11},
    {"FF FF FF FF FF 00 00 00 00 00", false, false, 0, 10},
    {"FF FF FF FF 0F 00 00 00 00 00", false, true, 0xFFFFFFFF, 5},
    {"80 80 80 80 80 80 80 80 80 02 00", true, true, 0, 1},
    {"80 80 80 80 80 80 80 80 FF 01 00", true, true, 0x7Full << 56 | 1ull << 63, 1},
};

TEST(Varint, ReadsWithinItsLimitAndConsumesNothingOnFailure) {
    for (const auto& c : varint_read_cases) {
        SCOPED_TRACE(std::string(c.wire) + (c.is64 ? " as 64" : " as 32"));
        const bytes wire = hex(c.wire);
        input_stream in(wire.data(), wire.size());
        std::uint64_t value = 0;
        error_code ec;
        if (c.is64) {
            ec = read_varint64(in, value);
        } else {
            // The 32-bit reader needs a 32-bit destination; the result is widened afterwards so
            // both widths share the checks below.
            std::uint32_t v = 0;
            ec = read_varint32(in, v);
            value = v;
        }
        if (c.ok) {
            EXPECT_FALSE(ec);
            EXPECT_EQ(value, c.value);
        } else {
            EXPECT_EQ(ec, make_error(serialization_error::unexpected_end));
            // The pointer is checked along with the count, because a reader that restored just one
            // of them would leave the stream inconsistent.
            EXPECT_EQ(in.next, wire.data());
        }
        EXPECT_EQ(in.left, c.left_after);
    }
}

TEST(FixedWidth, LittleEndianGoldenBytes) {
    EXPECT_EQ(to_hex(written([](auto& out, auto& cur) { write_u16(out, cur, 0x0B14); })), "14 0B");
    EXPECT_EQ(to_hex(written([](auto& out, auto& cur) { write_u64(out, cur, 0x0102030405060708ull); })),
              "08 07 06 05 04 03 02 01");
    EXPECT_EQ(to_hex(written([](auto& out, auto& cur) { write_u8(out, cur, 0xAB); })), "AB");

    const bytes wire = hex("08 07 06 05 04 03 02 01");
    input_stream in(wire.data(), wire.size());
    std::uint16_t v16 = 0;
    std::uint64_t v64 = 0;
    ASSERT_FALSE(read_u16(in, v16));
    EXPECT_EQ(v16, 0x0708);
    // The u16 took two of the eight bytes, so the u64 is two short and must leave the remaining
    // six in place.
    EXPECT_EQ(read_u64(in, v64), make_error(serialization_error::unexpected_end));
    EXPECT_EQ(in.left, 6u);

    std::array<std::uint8_t, 32> id{};
    input_stream short_id(wire.data(), wire.size());
    EXPECT_EQ(read_id(short_id, id), make_error(serialization_error::unexpected_end));
    EXPECT_EQ(short_id.left, 8u);
}

TEST(FixedWidth, IdIs32BytesInMemoryOrder) {
    std::array<std::uint8_t, 32> id;
    // Thirty-two different byte values make a swapped or reversed order visible; equal bytes would
    // hide it.
    for (int i = 0; i < 32; ++i) id[i] = static_cast<std::uint8_t>(i);
    const bytes wire = written([&](auto& out, auto& cur) { write_id(out, cur, id); });
    ASSERT_EQ(wire.size(), 32u);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(wire[i], i);

    std::array<std::uint8_t, 32> back{};
    input_stream in(wire.data(), wire.size());
    ASSERT_FALSE(read_id(in, back));
    EXPECT_EQ(back, id);
}

struct bool_case {
    std::uint8_t byte;
    bool ok;
    bool value;
};

// The values 0 and 1 rule out a plain zero/nonzero reading, and 129 rules out a test of the high
// bit alone.
TEST(Boolean, Only4And128AreBooleans) {
    const bool_case cases[] = {{4, true, false},  {128, true, true},   {0, false, false},  {1, false, false},
                               {5, false, false}, {129, false, false}, {255, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.byte));
        input_stream in(&c.byte, 1);
        // Starting from the opposite of the expected value exposes a reader that reports success
        // without storing anything.
        bool value = !c.value;
        const error_code ec = read_bool(in, value);
        if (c.ok) {
            EXPECT_FALSE(ec);
            EXPECT_EQ(value, c.value);
        } else {
            EXPECT_EQ(ec, make_error(serialization_error::unexpected_byte));
        }
        EXPECT_EQ(in.left, 0u) << "the byte is consumed either way";
    }
    // A default stream has a null pointer and no bytes left, so this also requires the count to be
    // checked before the byte is loaded.
    input_stream empty;
    bool value = false;
    EXPECT_EQ(read_bool(empty, value), make_error(serialization_error::unexpected_end));
    EXPECT_EQ(to_hex(written([](auto& out, auto& cur) {
                  write_bool(out, cur, true);
                  write_bool(out, cur, false);
              })),
              "80 04");
}

TEST(Span, BoundsAndViews) {
    struct span_case {
        const char* wire;
        bool ok;
        std::size_t length;
        std::uint32_t left_after;
    };
    // The row 80 80 80 80 10 encodes 2^32, whose low 32 bits are zero: a length cut to 32 bits
    // before the check would pass as an empty span instead of failing.
    const span_case cases[] = {
        {"00", true, 0, 0},
        {"00 AA", true, 0, 1},
        {"02 AA BB CC", true, 2, 1},
        {"03 AA BB", false, 0, 2},        // one more than the bytes left; the length stays consumed
        {"80 80 80 80 10", false, 0, 0},  // high 32 bits set
        {"80", false, 0, 1},              // no length at all: nothing consumed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wire);
        const bytes wire = hex(c.wire);
        input_stream in(wire.data(), wire.size());
        std::span<const std::uint8_t> view;
        const error_code ec = read_span(in, view);
        if (c.ok) {
            ASSERT_FALSE(ec);
            EXPECT_EQ(view.size(), c.length);
            // The offset of 1 holds because each successful row has a one-byte length. An empty
            // span must also point just past its length.
            EXPECT_EQ(view.data(), wire.data() + 1) << "a span views the input, it does not copy";
        } else {
            EXPECT_EQ(ec, make_error(serialization_error::unexpected_end));
        }
        EXPECT_EQ(in.left, c.left_after);
    }
}

TEST(Span, BlobAndStringCopyAndReplace) {
    const bytes wire = hex("03 61 62 63 00");
    input_stream in(wire.data(), wire.size());
    buffer blob(100);
    ASSERT_FALSE(read_blob(in, blob));
    ASSERT_EQ(blob.size(), 3u);
    EXPECT_EQ(std::string(blob.begin(), blob.end()), "abc");
    EXPECT_NE(blob.data(), wire.data() + 1);
    // The old text must be gone after reading the zero-length string, which shows that the
    // destination is replaced rather than appended to.
    std::string text = "left over";
    ASSERT_FALSE(read_string(in, text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(in.left, 0u);
    EXPECT_EQ(read_string(in, text), make_error(serialization_error::unexpected_end));

    // write_blob references the three characters instead of copying them; a string literal
    // outlives the list, so flattening can still read them.
    EXPECT_EQ(to_hex(written([](auto& out, auto& cur) { write_blob(out, cur, "xyz", 3); })), "03 78 79 7A");
}

TEST(ErrorCodeField, ValueAndRegistryId) {
    struct field_case {
        error_code code;
        const char* wire;
    };
    // A clear code is written as value 0 with the system category's id 01. Two rows share the
    // value 03 and differ just in the id, so the category has to survive the trip too. The value
    // 200 needs two varint bytes, C8 01, before its id 00.
    const field_case cases[] = {
        {{}, "00 01"},
        {make_error(serialization_error::inconsistent_result), "03 0A"},
        {protocol::make_error(protocol::protocol_error::invalid_header), "03 09"},
        {kernel::make_error(kernel::kernel_error::entry_not_found), "01 07"},
        {error_code(200, boost::system::generic_category()), "C8 01 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wire);
        EXPECT_EQ(to_hex(written([&](auto& out, auto& cur) { write_error_code(out, cur, c.code); })), c.wire);
        const bytes wire = hex(c.wire);
        input_stream in(wire.data(), wire.size());
        // Starting from a real error makes the clear-code row meaningful: the reader must
        // overwrite it with success.
        error_code back = make_error(serialization_error::too_large);
        ASSERT_FALSE(read_error_code(in, back));
        EXPECT_EQ(back, c.code);
        EXPECT_EQ(bool(back), bool(c.code));
        EXPECT_EQ(in.left, 0u);
    }
    // An id nobody registered maps to the generic category and keeps the value.
    const bytes unknown = hex("05 C8");
    input_stream in(unknown.data(), unknown.size());
    error_code back;
    ASSERT_FALSE(read_error_code(in, back));
    EXPECT_EQ(back, error_code(5, boost::system::generic_category()));

    const bytes truncated = hex("05");
    input_stream short_in(truncated.data(), truncated.size());
    EXPECT_EQ(read_error_code(short_in, back), make_error(serialization_error::unexpected_end));
    // The value 05 was readable but its id is missing, so the byte must be given back: one left,
    // not zero.
    EXPECT_EQ(short_in.left, 1u);
}

TEST(TimespecField, TwosComplementVarints) {
    // As a 64-bit pattern -1 is all ones, which takes nine FF bytes for 63 bits and a final 01 for
    // the last one.
    EXPECT_EQ(to_hex(written([](auto& out, auto& cur) { write_timespec(out, cur, 0, -1); })),
              "00 FF FF FF FF FF FF FF FF FF 01");
    EXPECT_EQ(to_hex(written([](auto& out, auto& cur) {
                  write_timespec(out, cur, mvl::timespec{1700000000, 5});
              })),
              "80 E2 CF AA 06 05");
    const bytes wire = hex("80 E2 CF AA 06 FF FF FF FF FF FF FF FF FF 01");
    input_stream in(wire.data(), wire.size());
    mvl::timespec t;
    ASSERT_FALSE(read_timespec(in, t));
    EXPECT_EQ(t, (mvl::timespec{1700000000, -1}));

    const bytes cut = hex("80 E2 CF AA 06");
    input_stream short_in(cut.data(), cut.size());
    std::int64_t s = 0;
    std::int64_t ns = 0;
    // The seconds decode completely and the nanoseconds find no input; all five bytes must still
    // be there afterwards, since the two varints form one field.
    EXPECT_EQ(read_timespec(short_in, s, ns), make_error(serialization_error::unexpected_end));
    EXPECT_EQ(short_in.left, cut.size());
}

TEST(VersionedRecord, HeaderIsOptional) {
    // `left_at_body` is what the chosen reader sees on entry and shows whether the header was
    // skipped or rewound. It is not compared when `format_read` is -1, as no reader runs then.
    struct versioned_case {
        const char* wire;
        int format_read;  // -1 none
        error_code expected;
        std::uint32_t left_at_body;
    };
    // A full header is ten marker bytes and a two-byte index, so the 13-byte rows leave one byte
    // for the body. With a single index byte the marker has already been consumed when read_u16
    // fails, and the rewind must bring back all 11 bytes.
    const versioned_case cases[] = {
        {"94 F6 FF FF FF FF FF FF FF 01 01 00 AA", 1, {}, 1},
        {"94 F6 FF FF FF FF FF FF FF 01 00 00 AA", 0, {}, 1},
        {"94 F6 FF FF FF FF FF FF FF 01 02 00 AA", -1, make_error(serialization_error::unsupported_type), 0},
        // Not the marker, or a marker without its format index: format 0 from the first byte.
        {"07 AA", 0, {}, 2},
        {"94 F6 FF FF FF FF FF FF FF 01 01", 0, {}, 11},
        {"94 F6 FF", 0, {}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wire);
        const bytes wire = hex(c.wire);
        input_stream in(wire.data(), wire.size());
        int format_read = -1;
        std::uint32_t left_at_body = 0;
        const error_code ec = read_versioned_record(
            in,
            [&](input_stream& s) {
                format_read = 0;
                left_at_body = s.left;
                return error_code{};
            },
            [&](input_stream& s) {
                format_read = 1;
                left_at_body = s.left;
                return error_code{};
            });
        EXPECT_EQ(ec, c.expected);
        EXPECT_EQ(format_read, c.format_read);
        if (c.format_read >= 0) {
            EXPECT_EQ(left_at_body, c.left_at_body);
        }
    }
}

TEST(RecordReader, StopsAtFirstFailure) {
    // The failed varint32 leaves 80 unread, so a u8 read would succeed if the chain went on. That
    // `c` keeps 42 therefore proves the stop, not a lack of input.
    const bytes wire = hex("05 80");  // a varint64, then a truncated varint32, then a byte
    input_stream in(wire.data(), wire.size());
    std::uint64_t a = 0;
    std::uint32_t b = 99;
    std::uint8_t c = 42;
    error_code ec;
    read_next(ec, in, a);
    read_next(ec, in, b);
    read_next(ec, in, c);
    bool ran = false;
    read_next(ec, [&] {
        ran = true;
        return error_code{};
    });
    EXPECT_EQ(ec, make_error(serialization_error::unexpected_end));
    EXPECT_EQ(a, 5u);
    EXPECT_EQ(b, 99u);
    EXPECT_EQ(c, 42);
    EXPECT_FALSE(ran);
}

TEST(GatherList, MergesContiguousPieces) {
    std::uint8_t bytes_[8] = {};
    output_buffers out;
    out.append(bytes_, 3);
    out.append(bytes_ + 3, 2);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].data(), bytes_);
    EXPECT_EQ(out[0].size(), 5u);
    // An empty piece is dropped even though its address does not follow the last piece. The next
    // append starts at offset 6, one byte past the end of the merged piece at 5, and so opens a
    // second piece.
    out.append(bytes_ + 7, 0);
    EXPECT_EQ(out.size(), 1u);
    out.append(bytes_ + 6, 1);
    EXPECT_EQ(out.size(), 2u);
    EXPECT_EQ(out.total_length(), 6u);
}

// Fifty separate pieces exceed the 16 that output_buffers keeps inline, so its storage has to grow
// while keeping count and total length right.
TEST(GatherList, GrowableFormsGrowPastTheirInlinePieces) {
    const char bytes_[100] = {};
    output_buffers inline_first;
    vector_output_buffers vector_form;
    for (int i = 0; i < 100; i += 2) {
        inline_first.append(bytes_ + i, 1);  // every other byte: nothing merges
        vector_form.append(bytes_ + i, 1);
    }
    EXPECT_EQ(inline_first.size(), 50u);
    EXPECT_EQ(vector_form.size(), 50u);
    EXPECT_EQ(inline_first.total_length(), 50u);
}

TEST(GatherList, FixedCapacityThrowsWhenFull) {
    std::uint8_t scratch[16] = {};
    const char a = 'a';
    static_output_buffers<4> out;
    write_cursor cur(scratch, sizeof scratch);
    write_u8(out, cur, 1);
    // The blob's length byte still merges with the first write; it is the referenced `a`, outside
    // the scratch, that opens the second piece. The next scratch write then starts the third.
    write_blob(out, cur, &a, 1);  // breaks the run: 3 pieces
    write_u8(out, cur, 2);
    write_u8(out, cur, 3);  // merges with the previous scratch write
    EXPECT_EQ(out.size(), 3u);
    out.append(&a, 1);  // the fourth piece
    // The byte does not continue the last piece, so it would need a fifth slot. The capacity check
    // comes before the insertion, so the four pieces stay intact; a contiguous append would still
    // merge into a full list.
    EXPECT_THROW(out.append(scratch + 15, 1), std::bad_alloc);
    EXPECT_EQ(out.size(), 4u);
    EXPECT_EQ(to_hex(testing::flatten(out)), "01 01 61 02 03 61");
}

TEST(WriteCursor, AdvancesByTheWidthAndCountsDownToZero) {
    // The count runs out before the bytes do (as it does past 4 GiB): the writes must still follow
    // one another and merge into one piece instead of landing on the bytes already written.
    std::uint8_t scratch[6] = {};
    output_buffers out;
    // The cursor is told 3 bytes although the array has 6. Writes of 2 take the count from 3 to 1
    // and then to 0, where a plain subtraction would wrap, while the pointer goes on to 2, 4 and
    // 6.
    write_cursor cur(scratch, 3);
    write_u16(out, cur, 0x0201);
    EXPECT_EQ(cur.left, 1u);
    EXPECT_EQ(cur.next, scratch + 2);
    write_u16(out, cur, 0x0403);
    EXPECT_EQ(cur.left, 0u);
    EXPECT_EQ(cur.next, scratch + 4);
    write_u16(out, cur, 0x0605);
    EXPECT_EQ(cur.left, 0u);
    EXPECT_EQ(cur.next, scratch + 6);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(to_hex(testing::flatten(out)), "01 02 03 04 05 06");
}

}  // namespace
}  // namespace mvl::serialization
