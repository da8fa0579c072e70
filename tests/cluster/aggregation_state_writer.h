// The byte writer of the aggregation states a stand-in node answers (aggregation_states.h): the
// generic road over stored rows and the typed road over a bucket's columns write through it, so
// both lay out a state alike.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/serialization/primitives.h"
#include "runtime/time/time_point.h"
#include "tests/cluster/column_rows.h"

namespace mvl::testing {

// Set: every time a state holds goes out split as a node may split a time before 1970, truncating
// toward zero ({0, -999,999,750} for {-1, 250}); the client reads such a pair as the same instant.
// Set between statements only (the nodes' I/O threads read it).
inline std::atomic<bool> truncating_time_split{false};

struct state_writer {
    std::vector<std::uint8_t>& out;

    void u8(std::uint8_t v) { out.push_back(v); }
    void le(std::uint64_t v) {
        std::uint8_t bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
        out.insert(out.end(), bytes, bytes + 8);
    }
    void varint(std::uint64_t v) {
        while (v >= 0x80) {
            out.push_back(static_cast<std::uint8_t>(v | 0x80));
            v >>= 7;
        }
        out.push_back(static_cast<std::uint8_t>(v));
    }
    void real(double d) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &d, 8);
        le(bits);
    }
    static mvl::timespec as_sent(const mvl::timespec& t) {
        if (!truncating_time_split.load(std::memory_order_relaxed) || t.is_null()) return t;
        const __int128 ns = static_cast<__int128>(t.seconds) * 1'000'000'000 + t.nanoseconds;
        return {static_cast<std::int64_t>(ns / 1'000'000'000), static_cast<std::int64_t>(ns % 1'000'000'000)};
    }
    void fixed_time(const mvl::timespec& t) {
        const mvl::timespec sent = as_sent(t);
        le(static_cast<std::uint64_t>(sent.seconds));
        le(static_cast<std::uint64_t>(sent.nanoseconds));
    }
    void varint_time(const mvl::timespec& t) {
        const mvl::timespec sent = as_sent(t);
        varint(static_cast<std::uint64_t>(sent.seconds));
        varint(static_cast<std::uint64_t>(sent.nanoseconds));
    }
    void bytes(const std::string& s) {
        varint(s.size());
        out.insert(out.end(), s.begin(), s.end());
    }
    // An optional buffer: the absent one is marked, a present one follows its marker.
    void optional_bytes(const std::string& s) {
        u8(serialization::wire_false);
        bytes(s);
    }
    // A value as its own kind writes it in a point or a pair of values.
    void value(const row_value& v) {
        if (const auto* i = std::get_if<std::int64_t>(&v))
            le(static_cast<std::uint64_t>(*i));
        else if (const auto* d = std::get_if<double>(&v))
            real(*d);
        else if (const auto* t = std::get_if<mvl::timespec>(&v))
            varint_time(*t);
        else
            optional_bytes(std::get<std::string>(v));
    }
};

// The codes of the aggregations a node answers a state for.
namespace aggregation_code {
constexpr std::uint8_t first = 0, last = 1, min = 2, max = 3, mean = 4, harmonic_mean = 5, geometric_mean = 6,
                       quadratic_mean = 7, count = 8, sum = 9, sum_of_squares = 10, spread = 11,
                       sample_variance = 12, population_stddev = 15, abs_min = 16, abs_max = 17, product = 18,
                       skewness = 19, kurtosis = 20, none = 21, distinct_count = 22, adjacent_count = 29,
                       sum_of_abs = 32, sum_of_abs_changes = 33;
}  // namespace aggregation_code

}  // namespace mvl::testing
