// Aggregation states: the partial result of one aggregation that a node computed over its share
// of the rows, merged across nodes and then finalized into one value.
//
// - On the wire a state is one tag byte and the payload of that alternative. Tags 0 to 30 select
//   the alternative afresh (default values); tag 31 keeps the alternative the destination holds
//   and reads the payload into it (a distinct map then gains entries); a larger tag is
//   "inconsistent result" and leaves the state unchanged.
// - Payload fields are read one after the other; the first failure ends the read and leaves the
//   later fields as they were. "u64 LE" fields are 8 raw little-endian bytes, counts and the
//   timestamps of 14, 15 to 20 and 30 are varint64 (two's complement for signed values).
// - Every time read is normalised (nanoseconds from 0 to 999,999,999; the null time kept): a node
//   may split a time before 1970 truncating toward zero.
// - Presence markers: the point states (3, 7, 8) mark a present value with 0x80; the optional
//   buffers of 9, 12, 13, 15 and 27 mark an absent one with 0x80.
// - Distinct maps keep the first value of a repeated key; their entry count is refused unless it
//   is at most 10 times the bytes left.
// States are plain values: no shared mutable parts except the immutable shared buffers.
#pragma once

#include <tsl/robin_map.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <variant>

#include "client/wire/aggregation_type.h"
#include "runtime/memory/buffer.h"
#include "runtime/serialization/primitives.h"
#include "runtime/time/time_point.h"

namespace mvl::query {

using state_buffer = std::shared_ptr<mvl::buffer>;

inline constexpr double quiet_nan = std::numeric_limits<double>::quiet_NaN();
inline constexpr std::int64_t int64_null = std::numeric_limits<std::int64_t>::min();

// 0: nothing was aggregated. 2: a value that no aggregation accepts.
struct no_partial_result {};
struct unaggregable_value {};

// 1
struct count_state {
    std::uint64_t count = 0;
};

// 3, 7, 8: one selected byte-string point (first, last, min, max, ...).
template <std::size_t Index>
struct byte_string_point {
    mvl::timespec timestamp{};
    state_buffer value;
    std::uint64_t count = 0;
};
using blob_point = byte_string_point<3>;
using string_point = byte_string_point<7>;
using symbol_point = byte_string_point<8>;

// 4
struct double_point {
    mvl::timespec timestamp{};
    double value = 0;
    std::uint64_t count = 0;
};

// 5
struct int64_point {
    mvl::timespec timestamp{};
    std::int64_t value = 0;
    std::uint64_t count = 0;
};

// 6
struct timestamp_point {
    mvl::timespec timestamp{};
    mvl::timespec value{};
    std::uint64_t count = 0;
};

// 9, 12, 13: counts that carry a byte string along.
template <std::size_t Index>
struct counted_buffer {
    std::uint64_t count = 0;
    state_buffer buffer;
};

// 10
struct double_sum {
    std::uint64_t count = 0;
    double accumulator = 0;
};

// 11: the integer sum and, beside it, the same sum kept in floating point.
struct int64_sum {
    std::uint64_t count = 0;
    double double_accumulator = 0;
    std::int64_t int_accumulator = 0;
};

// 14
struct counted_timestamp {
    std::uint64_t count = 0;
    mvl::timespec value{};
};

// 15 to 18: the two values and the timestamp serve the merge across nodes; `result` is what the
// finalizer reports.
template <class Value, std::size_t Index>
struct adjacency {
    std::uint64_t count = 0;
    Value first_value = unset();
    Value last_value = unset();
    mvl::timespec timestamp{};
    std::uint64_t result = 0;

    static Value unset() noexcept {
        if constexpr (std::is_same_v<Value, double>)
            return quiet_nan;
        else if constexpr (std::is_same_v<Value, std::int64_t>)
            return int64_null;
        else if constexpr (std::is_same_v<Value, mvl::timespec>)
            return mvl::timespec::null();
        else
            return Value{};
    }
};
using blob_adjacency = adjacency<state_buffer, 15>;
using double_adjacency = adjacency<double, 16>;
using int64_adjacency = adjacency<std::int64_t, 17>;
using timestamp_adjacency = adjacency<mvl::timespec, 18>;

// 19, 20
template <class Value>
struct changes {
    std::uint64_t count = 0;
    Value first_value = adjacency<Value, 0>::unset();
    Value last_value = adjacency<Value, 0>::unset();
    mvl::timespec timestamp{};
    Value result = 0;
};
using double_changes = changes<double>;
using int64_changes = changes<std::int64_t>;

// 21: the product kept as a mantissa and a power of two, so that long runs do not overflow.
struct geometric_state {
    std::uint64_t count = 0;
    double product = 1.0;
    std::int64_t exponent = 0;
};

// 22, 23
template <class Point>
struct spread_state {
    std::uint64_t count = 0;
    Point minimum;
    Point maximum;
};
using double_spread = spread_state<double_point>;
using int64_spread = spread_state<int64_point>;

// 24 to 26: sums of x, x^2, ... x^N.
template <std::size_t N>
struct power_sums {
    std::uint64_t count = 0;
    std::array<double, N> sums{};
};
using second_moments = power_sums<2>;
using third_moments = power_sums<3>;
using fourth_moments = power_sums<4>;

// Keys of the distinct maps. Byte strings compare by their bytes (an absent buffer is the empty
// string); doubles by value, with every NaN one key; timestamps by both fields.
struct buffer_key_hash {
    std::size_t operator()(const state_buffer& key) const noexcept;
};
struct buffer_key_equal {
    bool operator()(const state_buffer& a, const state_buffer& b) const noexcept;
};
struct double_key_hash {
    std::size_t operator()(double key) const noexcept;
};
struct double_key_equal {
    bool operator()(double a, double b) const noexcept { return a == b || (std::isnan(a) && std::isnan(b)); }
};
struct int64_key_hash {
    std::size_t operator()(std::int64_t key) const noexcept;
};
struct timestamp_key_hash {
    std::size_t operator()(const mvl::timespec& key) const noexcept;
};

// 27 to 30: value -> how many times it was seen. Robin-hood maps at 80 % maximum load.
template <class Key, class Hash, class Equal, std::size_t Index>
struct distinct_values {
    using map_type = tsl::robin_map<Key, std::uint64_t, Hash, Equal>;
    map_type values;

    distinct_values() { values.max_load_factor(0.8f); }
};
using blob_distinct = distinct_values<state_buffer, buffer_key_hash, buffer_key_equal, 27>;
using double_distinct = distinct_values<double, double_key_hash, double_key_equal, 28>;
using int64_distinct = distinct_values<std::int64_t, int64_key_hash, std::equal_to<std::int64_t>, 29>;
using timestamp_distinct =
    distinct_values<mvl::timespec, timestamp_key_hash, std::equal_to<mvl::timespec>, 30>;

// The alternative index is the wire tag: the order below is a contract.
using aggregation_state = std::variant<no_partial_result,    // 0
                                       count_state,          // 1
                                       unaggregable_value,   // 2
                                       blob_point,           // 3
                                       double_point,         // 4
                                       int64_point,          // 5
                                       timestamp_point,      // 6
                                       string_point,         // 7
                                       symbol_point,         // 8
                                       counted_buffer<9>,    // 9
                                       double_sum,           // 10
                                       int64_sum,            // 11
                                       counted_buffer<12>,   // 12
                                       counted_buffer<13>,   // 13
                                       counted_timestamp,    // 14
                                       blob_adjacency,       // 15
                                       double_adjacency,     // 16
                                       int64_adjacency,      // 17
                                       timestamp_adjacency,  // 18
                                       double_changes,       // 19
                                       int64_changes,        // 20
                                       geometric_state,      // 21
                                       double_spread,        // 22
                                       int64_spread,         // 23
                                       second_moments,       // 24
                                       third_moments,        // 25
                                       fourth_moments,       // 26
                                       blob_distinct,        // 27
                                       double_distinct,      // 28
                                       int64_distinct,       // 29
                                       timestamp_distinct>;  // 30

inline constexpr std::size_t aggregation_state_alternatives = 31;
// The tag that keeps the current alternative.
inline constexpr std::uint8_t keep_current_state = 31;

static_assert(std::variant_size_v<aggregation_state> == aggregation_state_alternatives);

template <std::size_t Index, class Alternative>
inline constexpr bool state_alternative_is =
    std::is_same_v<std::variant_alternative_t<Index, aggregation_state>, Alternative>;
static_assert(state_alternative_is<0, no_partial_result> && state_alternative_is<1, count_state> &&
              state_alternative_is<2, unaggregable_value> && state_alternative_is<3, blob_point> &&
              state_alternative_is<4, double_point> && state_alternative_is<5, int64_point> &&
              state_alternative_is<6, timestamp_point> && state_alternative_is<7, string_point> &&
              state_alternative_is<8, symbol_point> && state_alternative_is<9, counted_buffer<9>> &&
              state_alternative_is<10, double_sum> && state_alternative_is<11, int64_sum> &&
              state_alternative_is<12, counted_buffer<12>> && state_alternative_is<13, counted_buffer<13>> &&
              state_alternative_is<14, counted_timestamp> && state_alternative_is<15, blob_adjacency> &&
              state_alternative_is<16, double_adjacency> && state_alternative_is<17, int64_adjacency> &&
              state_alternative_is<18, timestamp_adjacency> && state_alternative_is<19, double_changes> &&
              state_alternative_is<20, int64_changes> && state_alternative_is<21, geometric_state> &&
              state_alternative_is<22, double_spread> && state_alternative_is<23, int64_spread> &&
              state_alternative_is<24, second_moments> && state_alternative_is<25, third_moments> &&
              state_alternative_is<26, fourth_moments> && state_alternative_is<27, blob_distinct> &&
              state_alternative_is<28, double_distinct> && state_alternative_is<29, int64_distinct> &&
              state_alternative_is<30, timestamp_distinct>);

// Selects alternative `index` (0 to 30) with its default value, replacing what the state held.
void reset_state(aggregation_state& state, std::size_t index);

// Whether the state can be finalized as `code`: the state's own codes; 0 and 2 accept every code.
bool aggregation_accepts(aggregation_type code, const aggregation_state& state) noexcept;

}  // namespace mvl::query

namespace mvl::serialization {

error_code read_tagged_value(input_stream& in, query::aggregation_state& state);
// The payload of the state's current alternative only.
error_code read_state_payload(input_stream& in, query::aggregation_state& state);

// Point fields in wire order: seconds, nanoseconds, count, value (each 8 bytes LE).
error_code read_double_point(input_stream& in, query::double_point& point);
error_code read_int64_point(input_stream& in, query::int64_point& point);

error_code read_blob_distinct(input_stream& in, query::blob_distinct& state);
error_code read_double_distinct(input_stream& in, query::double_distinct& state);
error_code read_int64_distinct(input_stream& in, query::int64_distinct& state);
error_code read_timestamp_distinct(input_stream& in, query::timestamp_distinct& state);

}  // namespace mvl::serialization
