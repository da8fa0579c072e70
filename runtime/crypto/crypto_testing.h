// Test support: byte vectors written as hexadecimal texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mvl::crypto::testing {

using bytes = std::vector<std::uint8_t>;

// "0a1b" -> {0x0a, 0x1b}; a trailing odd digit is ignored.
inline bytes from_hex(std::string_view h) {
    bytes out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    return out;
}

}  // namespace mvl::crypto::testing
