// Test support: the content of a timestamp reply, a count and the raw (seconds, nanoseconds)
// words of each stamp (fewer than 128 stamps).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/time/time_point.h"

namespace mvl::client::testing {

inline std::vector<std::uint8_t> stamp_array(const std::vector<mvl::timespec>& stamps) {
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(stamps.size())};
    for (const auto& t : stamps) {
        std::uint8_t raw[16];
        std::memcpy(raw, &t.seconds, 8);
        std::memcpy(raw + 8, &t.nanoseconds, 8);
        out.insert(out.end(), raw, raw + 16);
    }
    return out;
}

}  // namespace mvl::client::testing
