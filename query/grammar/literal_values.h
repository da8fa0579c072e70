// Values of the domain literals IP(a.b.c.d) and GEOHASH64(latitude, longitude).
//
// - make_ipv4: the first written octet is the most significant byte.
// - encode_geohash64: quantises both coordinates to 32-bit cells within their bounds (both
//   inclusive; a cell of 2^32 or more saturates at 4294967295) and interleaves them, latitude bit
//   i at code bit 2i, longitude bit i at 2i+1. Returns 0, or -1 without a code when the output is
//   null, the precision is 0 or above 32, or a coordinate is out of bounds (then code 0 and the
//   precision are written). encode_geohash64_point uses the whole earth and 32 bits per axis.
// Pure functions, any thread.
#pragma once

#include <cstdint>

namespace mvl::query {

constexpr std::uint32_t make_ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) noexcept {
    return (std::uint32_t{a} << 24) | (std::uint32_t{b} << 16) | (std::uint32_t{c} << 8) | std::uint32_t{d};
}

struct geohash64_value {
    std::uint64_t code{0};
    std::uint8_t precision{0};
};

std::int32_t encode_geohash64(double lat_max, double lat_min, double lon_max, double lon_min, double lat,
                              double lon, std::uint8_t precision, geohash64_value* out) noexcept;

std::uint64_t encode_geohash64_point(double latitude, double longitude) noexcept;

}  // namespace mvl::query
