// Human-readable sizes with binary prefixes, for log and error texts: 1,536 with base 1024 and
// unit "B" is "1.5 KiB". Pure function, any thread.
#pragma once

#include <cstdint>
#include <string>

namespace mvl::util {

// value divided by base as long as it stays at or above base (at most eight times, up to the
// " Yi" prefix), in Karma's default double form (fixed with at most three fractional digits from
// 0.001 below 100,000, scientific otherwise), then the prefix (" ", " Ki", " Mi", ...) and unit.
// A unit longer than 25 characters or a failed generation gives the empty string.
std::string format_scaled(std::uint64_t value, double base, const char* unit);

}  // namespace mvl::util
