// Helpers shared by the wire tests: hex texts to bytes, varints appended to bytes, gather lists to
// bytes, expected outcomes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/errors/layer_categories.h"

namespace mvl::serialization::testing {

using bytes = std::vector<std::uint8_t>;

// "14 0B 30 00" -> {0x14, 0x0B, 0x30, 0x00}; spaces and commas are ignored.
inline bytes hex(std::string_view text) {
    bytes out;
    int high = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

inline std::string to_hex(const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        if (i != 0) out += ' ';
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}
inline std::string to_hex(const bytes& b) {
    return to_hex(b.data(), b.size());
}

// Appends `v` as a varint: seven bits a byte, the lowest first, the high bit set on all but the
// last. Written apart from the runtime's encoder, so that a fault there is not copied here.
inline void put_varint(bytes& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

// Hex pieces joined into one hex text, for golden inputs built from named fields.
inline std::string cat(std::initializer_list<const char*> pieces) {
    std::string out;
    for (const char* p : pieces) (out += p) += ' ';
    return out;
}

// The outcomes reader tests expect.
inline const boost::system::error_code ok{};
inline const boost::system::error_code bad_byte = make_error(serialization_error::unexpected_byte);
inline const boost::system::error_code short_input = make_error(serialization_error::unexpected_end);
inline const boost::system::error_code inconsistent = make_error(serialization_error::inconsistent_result);

template <class Out>
bytes flatten(const Out& out) {
    bytes result(static_cast<std::size_t>(out.total_length()));
    out.flatten(result.data());
    return result;
}

}  // namespace mvl::serialization::testing
