// What the stand-in's carrier handlers share in reading a request: the option bit that stages a
// write in the request's transaction, the error of a request cut short and a text field (its
// bytes, less one trailing NUL the sender may add).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "runtime/serialization/primitives.h"

namespace mvl::testing {

inline constexpr std::uint16_t transactional_option = 0x20;

inline serialization::error_code malformed() {
    return serialization::make_error(serialization::serialization_error::unexpected_end);
}

inline serialization::error_code read_text(serialization::input_stream& in, std::string& text) {
    std::span<const std::uint8_t> bytes;
    if (serialization::error_code ec = serialization::read_span(in, bytes)) return ec;
    if (!bytes.empty() && bytes.back() == 0) bytes = bytes.first(bytes.size() - 1);
    text.assign(bytes.begin(), bytes.end());
    return {};
}

}  // namespace mvl::testing
