/*
 * Checks the value array decoders against small payloads built by hand or with the LZ4 library.
 * Helpers append little-endian pieces to a byte vector, array_of puts the identifier and count in
 * front, and decode runs the result through a dispatch table. Row tables cover good arrays for
 * each kind of table and malformed ones with the exact error expected. The remaining tests cover
 * log lines, registration rules and, in a child process, a failing allocation.
 */
#include "persistence/value_encodings.h"

#include <gtest/gtest.h>
#include <lz4.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>

#include "persistence/log_recorder_testing.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/memory/heap_block.h"

namespace mvl::kernel {
namespace {

using bytes = std::vector<std::uint8_t>;
using serialization::serialization_error;

// Hand-built payload pieces, little-endian.
void varint(bytes& out, std::uint64_t v) {
    // The body runs before the test, so 0 still produces its one byte.
    do {
        std::uint8_t b = v & 0x7F;
        v >>= 7;
        out.push_back(v ? (b | 0x80) : b);
    } while (v);
}
void u64(bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void raw(bytes& out, std::initializer_list<std::uint8_t> b) {
    out.insert(out.end(), b);
}
void words32(bytes& out, std::initializer_list<std::uint32_t> ws) {
    for (const auto w : ws)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
}
// An LZ4 block made by the library itself, the writer's reference.
void lz4_block(bytes& out, const bytes& plain) {
    // The bound is the worst case for this input, which gives the compressor room for data that
    // does not shrink. Only the bytes really produced are appended, after their u64 length.
    std::vector<char> block(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(plain.size()))));
    const int size = LZ4_compress_default(reinterpret_cast<const char*>(plain.data()), block.data(),
                                          static_cast<int>(plain.size()), static_cast<int>(block.size()));
    u64(out, static_cast<std::uint64_t>(size));
    out.insert(out.end(), block.begin(), block.begin() + size);
}

// The count is written as given and not compared with the payload; the malformed rows rely on that
// to claim more elements than they carry.
bytes array_of(std::uint32_t identifier, std::uint64_t count, const bytes& payload) {
    bytes out;
    varint(out, identifier);
    varint(out, count);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

template <class T>
error_code decode(const dispatch_table<T>& table, const bytes& in, std::vector<T>& out) {
    // The copy is exactly as long as the input, so a read past the end leaves the allocation and
    // an address sanitizer can report it. The vector itself might have spare capacity that hides
    // such a read.
    const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[in.size()]);
    std::copy(in.begin(), in.end(), exact.get());
    record_stream stream(exact.get(), in.size());
    return decode_value_array(table, stream, out);
}

bytes plain_words(std::initializer_list<std::uint32_t> ws) {
    bytes b;
    words32(b, ws);
    return b;
}
bytes lz4_of(const bytes& plain) {
    bytes b;
    lz4_block(b, plain);
    return b;
}
bytes u64s(std::initializer_list<std::uint64_t> vs) {
    bytes b;
    for (auto v : vs) u64(b, v);
    return b;
}
// Bit streams carry a varint length, while codec and LZ4 blocks carry a u64 one, hence the
// separate helpers.
bytes span_of(std::initializer_list<std::uint8_t> bits) {
    bytes b;
    varint(b, bits.size());
    raw(b, bits);
    return b;
}
bytes codec_block(std::initializer_list<std::uint8_t> block) {
    bytes b;
    u64(b, block.size());
    raw(b, block);
    return b;
}

// Holds the table by reference, which works because the tables are static objects that outlive the
// rows.
struct int64_row {
    const char* name;
    const dispatch_table<std::int64_t>& table;
    bytes array;
    std::vector<std::int64_t> expected;
};

// Every identifier of both int64 tables decodes its golden payload.
TEST(ValueEncodings, Int64TablesDecodeEveryIdentifier) {
    const auto& offsets = time_offsets_table();
    const auto& values = int64_values_table();
    const std::vector<std::int64_t> three{7, -1, 1LL << 40};
    // In 0x82 0x80 the prefix 10 announces seven bits holding +5, and each following 0 bit repeats
    // that delta: 5, 10, 15, 20. Seven padding bits remain, which is why a count of 8 also
    // decodes. The other stream has a nine-bit field holding -3, a 0 bit, then a twelve-bit field
    // holding +10, so the deltas are -3, -3, 7 and the values -3, -6, 1. In the wrapping row the
    // second word becomes 0xFFFFFFFE modulo 2^32.
    const int64_row rows[] = {
        {"offsets raw", offsets, array_of(0, 3, u64s({7, static_cast<std::uint64_t>(-1), 1ULL << 40})),
         three},
        {"values raw", values, array_of(0, 3, u64s({7, static_cast<std::uint64_t>(-1), 1ULL << 40})), three},
        {"offsets delta of delta", offsets, array_of(5, 4, span_of({0x82, 0x80})), {5, 10, 15, 20}},
        {"values delta of delta", values, array_of(5, 3, span_of({0xD0, 0x37, 0x00, 0x50})), {-3, -6, 1}},
        {"delta of delta padding bits repeat",
         values,
         array_of(5, 8, span_of({0x82, 0x80})),
         {5, 10, 15, 20, 25, 30, 35, 40}},
        {"offsets lanes with running sum",
         offsets,
         array_of(8, 2, lz4_of(plain_words({1, 1, 5, 2}))),
         {(1LL << 32) + 7, (2LL << 32) + 9}},
        {"values lanes with running sum",
         values,
         array_of(8, 2, lz4_of(plain_words({1, 1, 5, 2}))),
         {(1LL << 32) + 7, (2LL << 32) + 9}},
        {"values lanes, one value", values, array_of(7, 1, lz4_of(plain_words({1, 2}))), {(1LL << 32) + 2}},
        {"values lanes wrap",
         values,
         array_of(8, 1, lz4_of(plain_words({0xFFFFFFFF, 0xFFFFFFFF}))),
         {static_cast<std::int64_t>(0xFFFFFFFF'FFFFFFFEull)}},
        {"values compressed", values,
         array_of(1, 3, lz4_of(u64s({7, static_cast<std::uint64_t>(-1), 1ULL << 40}))), three},
        {"offsets integer codec",
         offsets,
         array_of(9, 3, codec_block({0x80, 0x00, 0x00, 0x0A, 0x00, 0x0A, 0x00, 0x03, 0x00})),
         {10, 20, 30}},
        {"values integer codec",
         values,
         array_of(9, 3, codec_block({0x80, 0x00, 0x00, 0x0A, 0x00, 0x0A, 0x00, 0x03, 0x00})),
         {10, 20, 30}},
        {"empty", values, array_of(1, 0, {}), {}},
    };
    for (const auto& r : rows) {
        // Starts with old contents, so the rows show that decoding replaces them, and the empty
        // row that a count of 0 clears them.
        std::vector<std::int64_t> out{99, 98};
        const auto ec = decode(r.table, r.array, out);
        EXPECT_FALSE(ec) << r.name << ": " << ec.message();
        EXPECT_EQ(out, r.expected) << r.name;
    }
}

TEST(ValueEncodings, DoubleTableDecodesEveryIdentifier) {
    const auto& table = double_values_table();
    // Copies the double's bit pattern; a cast would convert the number instead.
    const auto bits_of = [](double d) {
        std::uint64_t b;
        std::memcpy(&b, &d, 8);
        return b;
    };
    struct row {
        const char* name;
        bytes array;
        std::vector<double> expected;
    };
    // The XOR row passes through each branch. A new window gives 1.0, a 0 bit repeats it, and a
    // second window (lead 1, eleven bits) turns 0x3FF into 0x400 in the top bits, giving 2.0. The
    // last value reuses that window, 64 - 52 - 1 = 11 bits, and cancels the remaining bit to reach
    // 0.0.
    const row rows[] = {
        {"raw", array_of(0, 2, u64s({bits_of(1.5), bits_of(-2.25)})), {1.5, -2.25}},
        {"compressed", array_of(1, 2, lz4_of(u64s({bits_of(1.5), bits_of(-2.25)}))), {1.5, -2.25}},
        {"lanes", array_of(7, 1, lz4_of(plain_words({0x3FF80000, 0}))), {1.5}},
        {"xor",
         array_of(6, 4, span_of({0xC2, 0x27, 0xFF, 0x60, 0x95, 0xFF, 0xE8, 0x00})),
         {1.0, 1.0, 2.0, 0.0}},
    };
    for (const auto& r : rows) {
        std::vector<double> out;
        const auto ec = decode(table, r.array, out);
        EXPECT_FALSE(ec) << r.name << ": " << ec.message();
        EXPECT_EQ(out, r.expected) << r.name;
    }
}

TEST(ValueEncodings, TimestampForms) {
    struct row {
        const char* name;
        bytes array;
        std::vector<time_point> expected;
    };
    // The versioned header takes 13 bytes: one for the 0, ten for the marker as a varint and two
    // for the version.
    bytes versioned;
    varint(versioned, 0);
    varint(versioned, 0xFFFFFFFFFFFFFFFFull);
    raw(versioned, {0x01, 0x00});
    const auto versioned_of = [&](const bytes& inner) {
        bytes b = versioned;
        b.insert(b.end(), inner.begin(), inner.end());
        return b;
    };
    const bytes raw_one = array_of(0, 1, u64s({1700000000, 5}));
    const bytes codec_one =
        array_of(9, 1, codec_block({0x80, 0x00, 0x00, 0x05, 0x00, 0x02, 0x00, 0x02, 0x00}));
    // The running sums are 10, 10, 13, 17. With two 64-bit values per timestamp, the seconds pair
    // words 0 and 2 and the nanoseconds words 1 and 3.
    const bytes lanes_one = array_of(8, 1, lz4_of(plain_words({10, 0, 3, 4})));
    const row rows[] = {
        {"plain raw", raw_one, {{1700000000, 5}}},
        {"plain codec", codec_one, {{5, 7}}},
        {"plain lanes with running sum", lanes_one, {{(10LL << 32) + 13, (10LL << 32) + 17}}},
        {"versioned raw", versioned_of(raw_one), {{1700000000, 5}}},
        {"versioned codec", versioned_of(codec_one), {{5, 7}}},
        {"versioned lanes", versioned_of(lanes_one), {{(10LL << 32) + 13, (10LL << 32) + 17}}},
    };
    for (const auto& r : rows) {
        std::vector<time_point> out;
        record_stream in(r.array.data(), r.array.size());
        const auto ec = decode_timestamp_array(in, out);
        EXPECT_FALSE(ec) << r.name << ": " << ec.message();
        EXPECT_EQ(out, r.expected) << r.name;
        // Nothing may be left over: the header, the identifier and the payload are all consumed,
        // in both forms.
        EXPECT_EQ(in.left, 0u) << r.name;
    }
    bytes wrong_first;
    varint(wrong_first, 1);
    varint(wrong_first, 0xFFFFFFFFFFFFFFFFull);
    raw(wrong_first, {0x01, 0x00});
    bytes wrong_version = versioned;
    // The version is little-endian, so the byte before the last is its low one and this makes it
    // version 2.
    wrong_version[wrong_version.size() - 2] = 2;
    for (const bytes* b : {&wrong_first, &wrong_version}) {
        bytes full = *b;
        // A valid array follows the bad header, so the error can come only from the header.
        full.insert(full.end(), raw_one.begin(), raw_one.end());
        std::vector<time_point> out;
        record_stream in(full.data(), full.size());
        EXPECT_EQ(decode_timestamp_array(in, out),
                  serialization::make_error(serialization_error::unsupported_type));
    }

    // 16-byte elements: the raw limit is 2^28 and each element needs 16 bytes; the codec block
    // holds two values (seconds, nanoseconds) per element.
    struct bad_row {
        const char* name;
        bytes array;
        serialization_error error;
    };
    // The codec row claims two timestamps, four values, over the same block that decoded to a
    // single one above. The row without its version drops only the last byte: the marker is still
    // recognised, so the read of the version fails and the plain form is not tried.
    const bad_row bad[] = {
        {"raw count at the limit", array_of(0, 1ull << 28, {}), serialization_error::unexpected_end},
        {"raw element short", array_of(0, 1, u64s({1700000000})), serialization_error::unexpected_end},
        {"codec block of one value per element",
         array_of(9, 2, codec_block({0x80, 0x00, 0x00, 0x05, 0x00, 0x02, 0x00, 0x02, 0x00})),
         serialization_error::inconsistent_result},
        {"versioned header without its version", bytes(versioned.begin(), versioned.end() - 1),
         serialization_error::unexpected_end},
        {"nothing", {}, serialization_error::unexpected_end},
    };
    for (const auto& r : bad) {
        // For the empty row this is a zero-length array: its pointer is valid to hold but has no
        // byte to read.
        const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[r.array.size()]);
        std::copy(r.array.begin(), r.array.end(), exact.get());
        std::vector<time_point> out;
        record_stream in(exact.get(), r.array.size());
        EXPECT_EQ(decode_timestamp_array(in, out), serialization::make_error(r.error)) << r.name;
    }
}

TEST(ValueEncodings, MalformedArrays) {
    struct row {
        const char* name;
        bytes array;
        serialization_error error;
    };
    // Each row breaks one check. Sixteen decompressed bytes cannot fill three elements, and the
    // two huge counts fail the expansion bound before memory is requested. With two bytes of bits,
    // a count of 9 passes the one-bit-per-element check and runs dry on the last element, while 17
    // is refused at once. 0xF0 announces a 64-bit field with only four bits left.
    const row rows[] = {
        {"raw short", array_of(0, 3, u64s({1, 2})), serialization_error::unexpected_end},
        {"raw count at the limit", array_of(0, 1ull << 29, {}), serialization_error::unexpected_end},
        {"count missing", bytes{0x00}, serialization_error::unexpected_end},
        {"compressed length beyond input", array_of(1, 1, u64s({100})), serialization_error::unexpected_end},
        {"compressed garbage", array_of(1, 2, codec_block({0xFF, 0xFF, 0xFF})),
         serialization_error::unexpected_byte},
        {"compressed to fewer bytes", array_of(1, 3, lz4_of(u64s({1, 2}))),
         serialization_error::unexpected_byte},
        {"compressed huge count, tiny block", array_of(1, (1ull << 29) - 1, lz4_of(u64s({1}))),
         serialization_error::unexpected_byte},
        {"lanes huge count", array_of(8, (1ull << 29) - 1, lz4_of(u64s({1}))),
         serialization_error::unexpected_byte},
        {"codec count disagrees",
         array_of(9, 4, codec_block({0x80, 0x00, 0x00, 0x0A, 0x00, 0x0A, 0x00, 0x03, 0x00})),
         serialization_error::inconsistent_result},
        {"codec block short", array_of(9, 3, codec_block({0x40, 0x00, 0x00, 0x00, 0x03, 0x00, 0x20})),
         serialization_error::unexpected_end},
        {"codec length beyond input", array_of(9, 3, u64s({50})), serialization_error::unexpected_end},
        {"delta of delta out of bits", array_of(5, 9, span_of({0x82, 0x80})),
         serialization_error::unexpected_end},
        {"delta of delta count above bits", array_of(5, 17, span_of({0x82, 0x80})),
         serialization_error::unexpected_end},
        {"delta of delta field cut", array_of(5, 1, span_of({0xF0})), serialization_error::unexpected_end},
    };
    for (const auto& r : rows) {
        std::vector<std::int64_t> out;
        // Identifiers below 128 take a single varint byte, so the first byte of the array is the
        // whole identifier.
        EXPECT_EQ(decode(int64_values_table().holds(r.array[0]) ? int64_values_table() : time_offsets_table(),
                         r.array, out),
                  serialization::make_error(r.error))
            << r.name;
    }
    struct double_row {
        const char* name;
        bytes array;
        serialization_error error;
    };
    // 0x80 sets the control bit and then asks for the old window before there is one. Three bytes
    // of ones give lead 63 and length 63, whose sum 126 exceeds 63. 0xC2 0x27 spends 14 bits on
    // the header of a ten-bit window, which leaves two.
    const double_row doubles[] = {
        {"xor reuses a window it never had", array_of(6, 1, span_of({0x80, 0x00})),
         serialization_error::unexpected_byte},
        {"xor window leaves the word", array_of(6, 1, span_of({0xFF, 0xFF, 0xFF})),
         serialization_error::unexpected_byte},
        {"xor out of bits", array_of(6, 2, span_of({0xC2, 0x27})), serialization_error::unexpected_end},
    };
    for (const auto& r : doubles) {
        std::vector<double> out;
        EXPECT_EQ(decode(double_values_table(), r.array, out), serialization::make_error(r.error)) << r.name;
    }
}

TEST(ValueEncodings, UnknownIdentifiers) {
    struct row {
        std::uint32_t identifier;
        const char* line;
    };
    // Identifier 5 has a decoder in the int64 tables but none for doubles, so it is refused here:
    // slots belong to one table. 12 lies beyond the slots and gets a different message.
    const row rows[] = {
        {3, "dispatch identifier 3 unknown or not supported"},
        {5, "dispatch identifier 5 unknown or not supported"},
        {12, "dispatch identifier 12 is out of range (10)"},
    };
    for (const auto& r : rows) {
        // A new recorder for each row keeps the count of lines at exactly one.
        persistence::log_recorder recorder;
        std::vector<double> out;
        EXPECT_EQ(decode(double_values_table(), array_of(r.identifier, 1, u64s({0})), out),
                  serialization::make_error(serialization_error::unsupported_type));
        ASSERT_EQ(recorder.lines().size(), 1u);
        EXPECT_EQ(recorder.lines()[0].first, persistence::log_level::error);
        EXPECT_EQ(recorder.lines()[0].second, r.line);
    }
    // The identifiers each table leaves empty.
    const std::pair<const dispatch_table<std::int64_t>*, std::vector<std::uint32_t>> int64_tables[] = {
        {&time_offsets_table(), {1, 2, 3, 4, 6, 7}}, {&int64_values_table(), {2, 3, 4, 6}}};
    for (const auto& [table, empty] : int64_tables)
        for (const auto id : empty) EXPECT_FALSE(table->holds(id)) << id;
    for (const auto id : {1u, 2u, 3u, 4u, 5u, 6u, 7u}) {
        EXPECT_FALSE(timestamp_values_table().holds(id)) << id;
        EXPECT_FALSE(versioned_timestamp_values_table().holds(id)) << id;
    }
}

// In a process whose allocations beyond `headroom` fail: the lanes reader's scratch for a count
// its block may expand to is refused as too large, not thrown out of the reader.
void decode_lanes_with_little_memory(std::size_t headroom) {
#if !MVL_ADDRESS_SANITIZER
    // Memory already mapped has to be added to the limit, because RLIMIT_AS covers the whole
    // address space. VmSize is given in kilobytes, hence the factor 1024.
    std::size_t base = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) base = std::stoull(line.substr(7)) * 1024;
    const rlimit room{base + headroom, base + headroom};
    // The exit codes tell the outcomes apart: 0 is the expected error, 1 another result, 2 an
    // exception and 3 a limit that could not be set.
    if (base == 0 || ::setrlimit(RLIMIT_AS, &room) != 0) std::_Exit(3);
#else
    (void)headroom;
#endif
    // 2^28 values (2 GiB of scratch) from a block of zeros just long enough to expand that far.
    constexpr std::uint64_t count = std::uint64_t{1} << 28;
    bytes payload;
    // Works out to 8421505 bytes, the shortest block that lz4_can_expand_to accepts for 2^31
    // bytes; one byte less would be refused as bad data before the scratch is requested.
    const std::size_t block = (count * 8 - 16) / 255 + 1;
    u64(payload, block);
    payload.resize(payload.size() + block, 0);
    std::vector<std::int64_t> out;
    try {
        const auto ec = decode(int64_values_table(), array_of(7, count, payload), out);
        // Had the scratch been granted, inflate would refuse 2^31 bytes as more than an int holds
        // and return unexpected_byte, so code 0 shows that the allocation itself was refused.
        std::_Exit(ec == serialization::make_error(serialization_error::too_large) ? 0 : 1);
    } catch (...) {
        std::_Exit(2);
    }
}

TEST(ValueEncodingsDeath, LaneScratchBeyondMemoryIsTooLarge) {
    // The threadsafe style starts the test program anew for the child, so a sanitizer there reads
    // the options set below at startup.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The re-executed child runs with an allocator that fails instead of ending the process.
    const char* previous = std::getenv("ASAN_OPTIONS");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string kept = previous != nullptr ? previous : "";
    ::setenv(
        "ASAN_OPTIONS",
        (kept + (kept.empty() ? "" : ":") + "allocator_may_return_null=1:max_allocation_size_mb=512").c_str(),
        1);
    // 512 MiB of headroom is ample for the payload of about 8 MiB and its copies, but far less
    // than the 2 GiB scratch.
    EXPECT_EXIT(decode_lanes_with_little_memory(std::size_t{512} << 20), ::testing::ExitedWithCode(0), "");
    // An unset variable is removed again instead of being left empty, so later tests see the
    // environment as it was.
    if (previous != nullptr)
        ::setenv("ASAN_OPTIONS", kept.c_str(), 1);
    else
        ::unsetenv("ASAN_OPTIONS");
}

TEST(ValueEncodings, Registration) {
    dispatch_table<double> table;
    // The unary plus turns the captureless lambda into the plain function pointer that the table
    // stores.
    const auto f = +[](record_stream&, std::vector<double>&) -> error_code { return {}; };
    persistence::log_recorder recorder;
    EXPECT_EQ(table.register_function(10, f), boost::system::errc::value_too_large);
    EXPECT_EQ(table.register_function(2, nullptr), boost::system::errc::invalid_argument);
    EXPECT_FALSE(table.register_function(2, f));
    // Refusing an identifier out of range or a null function writes no log line; only the occupied
    // slot below does.
    EXPECT_TRUE(recorder.lines().empty());
    EXPECT_EQ(table.register_function(2, f), boost::system::errc::invalid_argument);
    ASSERT_EQ(recorder.lines().size(), 1u);
    EXPECT_EQ(recorder.lines()[0].second, "attempting to register a dispatch function 2 twice");
}

}  // namespace
}  // namespace mvl::kernel
