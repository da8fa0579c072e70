// Group keys: the identity of one group of a grouped query, a short list of tagged values.
//
// Layout, every integer little-endian and fixed-width so that a key can be walked in place:
//   u32 total size (this field included) | u8 item count | items
// Each item is a tag byte and its payload: 0 null (nothing), 1 time interval (32 bytes: begin
// seconds, begin nanoseconds, end seconds, end nanoseconds), 2 int64 (8), 3 double (8),
// 4 byte string (u32 length, then the bytes), 5 timestamp (16: seconds, nanoseconds). Tags above
// 5 are malformed.
//
// - A stored key is a pointer to its first byte in an arena owned by whoever holds the key; the
//   size field gives its length. A key without items is stored as the null pointer.
// - Keys are compared and hashed as bytes: every value has one encoding, so equal values give
//   equal bytes.
// - Every operation works on raw bytes with a cursor and a 32-bit count of bytes left, reports
//   malformed input by returning false and never reads past the key's declared bytes.
// Pure functions over caller-owned bytes; arenas are not thread-safe.
#pragma once

#include <boost/container/small_vector.hpp>
#include <cstdint>
#include <memory>
#include <variant>

#include "client/wire/aggregation_state.h"
#include "runtime/memory/buffer.h"
#include "runtime/memory/buffer_arena.h"
#include "runtime/time/calendar.h"
#include "runtime/time/time_point.h"

namespace mvl::query {

// A stored key: its first byte, or null for the key without items.
using group_key = const std::uint8_t*;

inline constexpr std::uint32_t group_key_header_size = 5;

enum class key_tag : std::uint8_t { null = 0, interval = 1, int64 = 2, real = 3, bytes = 4, timestamp = 5 };

// One decoded item; the alternative index is the item's tag.
using key_value = std::variant<std::monostate, mvl::time::interval, std::int64_t, double,
                               std::shared_ptr<mvl::buffer>, mvl::timespec>;
static_assert(std::variant_size_v<key_value> == 6);
static_assert(std::is_same_v<std::variant_alternative_t<1, key_value>, mvl::time::interval> &&
              std::is_same_v<std::variant_alternative_t<2, key_value>, std::int64_t> &&
              std::is_same_v<std::variant_alternative_t<3, key_value>, double> &&
              std::is_same_v<std::variant_alternative_t<4, key_value>, std::shared_ptr<mvl::buffer>> &&
              std::is_same_v<std::variant_alternative_t<5, key_value>, mvl::timespec>);

using decoded_group_key = boost::container::small_vector<key_value, 4>;

// Fixed-width readers over (cursor, bytes left): each fails when fewer bytes are left than it
// needs and consumes its bytes on success.
namespace key_fields {
bool read_u32(const std::uint8_t*& cursor, std::uint32_t& left, std::uint32_t& value) noexcept;
bool read_8(const std::uint8_t*& cursor, std::uint32_t& left, void* value) noexcept;
bool read_16(const std::uint8_t*& cursor, std::uint32_t& left, void* value) noexcept;
bool read_32(const std::uint8_t*& cursor, std::uint32_t& left, void* value) noexcept;
// A u32 length and a view of that many bytes (not a copy).
bool read_bytes(const std::uint8_t*& cursor, std::uint32_t& left, const std::uint8_t*& bytes,
                std::uint32_t& length) noexcept;
}  // namespace key_fields

// The key's size field; 0 for the null key.
std::uint32_t group_key_size(group_key key) noexcept;

// Checks one received key [first, last) and copies it into the arena, every time of its timestamp
// and interval items normalised (nanoseconds from 0 to 999,999,999; the null time kept). A key
// without items gives the null key.
bool validate_and_copy_group_key(mvl::buffer_arena& arena, const std::uint8_t* first,
                                 const std::uint8_t* last, group_key& out);

// A copy of a stored key in `arena` (null stays null).
group_key copy_group_key(mvl::buffer_arena& arena, group_key key);

bool skip_key_item(const std::uint8_t*& cursor, std::uint32_t& left) noexcept;
bool decode_key_item(const std::uint8_t*& cursor, std::uint32_t& left, key_value& out);
// Replaces the list's values with the key's; values decoded before a failure stay.
bool decode_group_key(group_key key, decoded_group_key& out);

// One item as a one-point state, so that a key value can stand beside aggregated columns:
// null -> no partial result; interval -> unaggregable (its payload is not read); int64, double,
// byte string, timestamp -> the matching point with a null timestamp and count 1. On failure the
// state and the cursor are left as they were.
bool decode_key_item_as_state(const std::uint8_t*& cursor, std::uint32_t& left, aggregation_state& state);

// The n-th value of the key that is not a time bucket (an interval item), wherever the bucket
// stands, as decode_key_item_as_state() gives it; no partial result when the key has no such
// value or cannot be walked. A GROUP BY column's value in a group is the one at its rank.
aggregation_state group_key_value_at(group_key key, std::size_t values_before);

// The interval of the key's first interval item; all four fields at INT64_MIN when it has none.
mvl::time::interval group_key_interval(group_key key) noexcept;

// Stored keys as hash-map keys: xxHash over the key's bytes, equal when size and bytes are equal.
struct group_key_hash {
    std::size_t operator()(group_key key) const noexcept;
};
struct group_key_equal {
    bool operator()(group_key a, group_key b) const noexcept;
};

}  // namespace mvl::query
