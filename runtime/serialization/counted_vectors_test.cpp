#include "runtime/serialization/counted_vectors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/serialization/serialization_testing.h"

namespace mvl::serialization {
namespace {

using testing::bytes;
using testing::hex;

TEST(CountedVector, CountIsBoundedBeforeAnyElement) {
    struct vector_case {
        const char* wire;
        error_code expected;
        int elements_tried;
    };
    const vector_case cases[] = {
        {"0B 05", make_error(serialization_error::unexpected_end), 0},  // 11 > 10 x 1
        {"0A 05", make_error(serialization_error::unexpected_end), 2},  // passes, then runs dry
        {"80 80 80 80 10 00", make_error(serialization_error::unexpected_end), 0},
        {"02 05 06", {}, 2},
        {"00", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wire);
        const bytes wire = hex(c.wire);
        input_stream in(wire.data(), wire.size());
        std::vector<std::uint8_t> values;
        int tried = 0;
        const error_code ec = read_vector(in, values, [&](input_stream& s, std::uint8_t& v) {
            ++tried;
            return read_u8(s, v);
        });
        EXPECT_EQ(ec, c.expected);
        EXPECT_EQ(tried, c.elements_tried);
        if (!ec) {
            EXPECT_EQ(values.size(), static_cast<std::size_t>(wire[0]));
        }
    }
}

TEST(CountedVector, LyingCountDoesNotReserveItsSize) {
    // A count of 50,000 passes the bound with 5,000 bytes left, but only 5,000 elements exist.
    bytes wire = hex("D0 86 03");
    wire.resize(wire.size() + 5000, 7);
    input_stream in(wire.data(), wire.size());
    std::vector<std::uint64_t> values;
    const error_code ec = read_vector(in, values, [](input_stream& s, std::uint64_t& v) {
        std::uint8_t b = 0;
        error_code e = read_u8(s, b);
        v = b;
        return e;
    });
    EXPECT_EQ(ec, make_error(serialization_error::unexpected_end));
    EXPECT_EQ(values.size(), 5001u);  // 5,000 read, then the failing one
    EXPECT_LT(values.capacity(), 50000u);
}

TEST(CountedVector, KeepsExistingElementsToReadInto) {
    const bytes wire = hex("01 09");
    input_stream in(wire.data(), wire.size());
    std::vector<std::vector<int>> values{{1}, {2}, {3}};
    ASSERT_FALSE(read_vector(in, values, [](input_stream& s, std::vector<int>& v) {
        std::uint8_t b = 0;
        error_code e = read_u8(s, b);
        v.push_back(b);
        return e;
    }));
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], (std::vector<int>{1, 9}));
}

struct pod16 {
    std::uint64_t a;
    std::uint64_t b;
};

TEST(PodVector, CopiesWholeBlockOrNothing) {
    bytes wire = hex("02");
    for (int i = 0; i < 32; ++i) wire.push_back(static_cast<std::uint8_t>(i));
    {
        input_stream in(wire.data(), wire.size());
        std::vector<pod16> values;
        ASSERT_FALSE(read_pod_vector(in, values));
        ASSERT_EQ(values.size(), 2u);
        EXPECT_EQ(values[0].a, 0x0706050403020100ull);
        EXPECT_EQ(values[1].b, 0x1F1E1D1C1B1A1918ull);
        EXPECT_EQ(in.left, 0u);
    }
    wire.pop_back();
    {
        input_stream in(wire.data(), wire.size());
        std::vector<pod16> values;
        EXPECT_EQ(read_pod_vector(in, values), make_error(serialization_error::unexpected_end));
        EXPECT_TRUE(values.empty());
        EXPECT_EQ(in.left, wire.size());
    }
}

struct reservable_case {
    std::uint64_t count;
    std::uint32_t left;
    std::uint32_t min_wire_bytes;
    std::size_t element_bytes;
    std::uint64_t expected;
};

TEST(ReservableCount, BoundsByWireSizeAndByMemory) {
    const reservable_case cases[] = {
        {5, 100, 1, 8, 5},            // the count itself fits
        {1'000'000, 100, 1, 8, 100},  // no more than the bytes could encode
        {1'000'000, 100, 4, 8, 25},
        {1'000'000, 100, 1, 120, 8},  // no more than ten times the bytes of memory
        {1'000'000, 4, 4, 120, 1},    // but always one element when one could fit
        {1'000'000, 3, 4, 120, 0},    // and none when not even one fits
        {UINT64_MAX, UINT32_MAX, 1, 16, 10ull * UINT32_MAX / 16},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reservable_count(c.count, c.left, c.min_wire_bytes, c.element_bytes), c.expected)
            << c.count << " " << c.left << " " << c.min_wire_bytes << " " << c.element_bytes;
    }
}

// A record of two u8 fields, read field by field like every record reader.
struct pair_record {
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    friend bool operator==(const pair_record&, const pair_record&) = default;
};

error_code read_pair(input_stream& in, pair_record& r) {
    error_code ec;
    read_next(ec, in, r.first);
    read_next(ec, in, r.second);
    return ec;
}

// What a failed element leaves: the elements before it, and the failing one with the fields
// read before the failure; nothing after it, and earlier contents beyond the count are gone.
TEST(CountedVector, FailingElementStaysAsItsReaderLeftIt) {
    struct failure_case {
        const char* name;
        const char* wire;
        std::vector<pair_record> before;
        error_code expected;
        std::vector<pair_record> after;
    };
    const failure_case cases[] = {
        {"second element cut after its first field",
         "03 01 02 03",
         {},
         testing::short_input,
         {{1, 2}, {3, 0}}},
        {"an element failing on its first field stays default",
         "03 01 02",
         {},
         testing::short_input,
         {{1, 2}, {0, 0}}},
        {"read into held elements, the failing one keeps its old second field",
         "02 01 02 03",
         {{9, 9}, {8, 8}, {7, 7}},
         testing::short_input,
         {{1, 2}, {3, 8}}},
        {"a whole vector shrinks held elements to the count",
         "01 05 06",
         {{9, 9}, {8, 8}},
         testing::ok,
         {{5, 6}}},
        {"a refused count leaves the vector untouched", "0B 01", {{9, 9}}, testing::short_input, {{9, 9}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes wire = hex(c.wire);
        for (std::uint32_t min_bytes : {0u, 2u}) {
            input_stream in(wire.data(), wire.size());
            std::vector<pair_record> values = c.before;
            EXPECT_EQ(read_vector(in, values, read_pair, min_bytes), c.expected);
            EXPECT_EQ(values, c.after);
        }
    }
}

TEST(CountedVector, ReservesWhatTheBytesCanHoldAtTheElementsSmallestSize) {
    // 200 elements of at least 4 bytes pass the count bound with 20 bytes left; 5 could fit.
    bytes wire = hex("C8 01");
    wire.resize(wire.size() + 20, 0);
    input_stream in(wire.data(), wire.size());
    std::vector<std::uint32_t> values;
    EXPECT_EQ(read_vector(
                  in, values, [](input_stream& s, std::uint32_t& v) { return read_u32(s, v); }, 4),
              testing::short_input);
    EXPECT_EQ(values.size(), 6u);  // five read, the sixth failed
    EXPECT_LT(values.capacity(), 200u);
}

}  // namespace
}  // namespace mvl::serialization
