// The hash of a map key made of a time range and a run of 64-bit values (group-by indexes,
// bitmap words): FNV-1a over the range's four fields, then the values in order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mvl::client {

template <class Range, class Values>
std::size_t hash_range_and_values(const Range& range, const Values& values) noexcept {
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 0x100000001b3ull; };
    mix(static_cast<std::uint64_t>(range.begin.seconds));
    mix(static_cast<std::uint64_t>(range.begin.nanoseconds));
    mix(static_cast<std::uint64_t>(range.end.seconds));
    mix(static_cast<std::uint64_t>(range.end.nanoseconds));
    for (const std::uint64_t v : values) mix(v);
    return static_cast<std::size_t>(h);
}

}  // namespace mvl::client
