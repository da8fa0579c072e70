/*
 * Turns a coordinate pair into a geohash code by scaling each coordinate to its share of its
 * interval, truncating that to a cell number and interleaving the bits of the two cells.
 */
#include "query/grammar/literal_values.h"

#include <cmath>

namespace mvl::query {
namespace {

// Truncation toward zero, saturating at the 32-bit maximum (the cell of a coordinate equal to its
// upper bound is 2^precision).
std::uint32_t to_cell(double scaled) noexcept {
    // Written as a negation so that a NaN returns here and never reaches the cast, where it would
    // be undefined behaviour.
    if (!(scaled < 4294967296.0)) return 4294967295u;
    if (!(scaled > 0.0)) return 0;
    return static_cast<std::uint32_t>(scaled);
}

}  // namespace

std::int32_t encode_geohash64(double lat_max, double lat_min, double lon_max, double lon_min, double lat,
                              double lon, std::uint8_t precision, geohash64_value* out) noexcept {
    if (out == nullptr || precision == 0 || precision > 32) return -1;
    out->code = 0;
    out->precision = precision;
    if (lat < lat_min || lat > lat_max || lon < lon_min || lon > lon_max) return -1;
    // At precision 32 latitude 0 gives 90 / 180 * 2^32 = 2147483648: only cell bit 31 is set,
    // which lands at code bit 62.
    double steps = std::ldexp(1.0, precision);
    std::uint32_t a = to_cell(((lat - lat_min) / (lat_max - lat_min)) * steps);
    std::uint32_t b = to_cell(((lon - lon_min) / (lon_max - lon_min)) * steps);
    std::uint64_t code = 0;
    for (int i = 0; i < 32; ++i) {
        code |= std::uint64_t{(a >> i) & 1u} << (2 * i);
        code |= std::uint64_t{(b >> i) & 1u} << (2 * i + 1);
    }
    out->code = code;
    return 0;
}

std::uint64_t encode_geohash64_point(double latitude, double longitude) noexcept {
    geohash64_value value;
    // The status is dropped: a point out of bounds yields code 0, as does latitude -90 with
    // longitude -180.
    encode_geohash64(90.0, -90.0, 180.0, -180.0, latitude, longitude, 32, &value);
    return value.code;
}

}  // namespace mvl::query
