// A cursor over the bytes of one stored record and the primitives records are built from.
//
// - u8, u16, u64: fixed width, little-endian; id: 32 raw bytes as four little-endian 64-bit words.
// - varint32 / varint64: unsigned LEB128 of at most 5 / 10 bytes.
// - bool: one byte, 4 false, 128 true (anything else: "unexpected byte").
// - bytes / span: a varint64 length, then that many bytes (copied / viewed in place).
// Every reader checks what it needs against the bytes left before it consumes or allocates
// anything; a short input is "unexpected end". On failure the cursor position is unspecified;
// callers stop at the first error. The stream views bytes it does not own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <boost/system/error_code.hpp>

#include "runtime/errors/layer_categories.h"

namespace mvl::persistence {

using error_code = boost::system::error_code;

inline error_code unexpected_byte() noexcept {
    return serialization::make_error(serialization::serialization_error::unexpected_byte);
}
inline error_code unexpected_end() noexcept {
    return serialization::make_error(serialization::serialization_error::unexpected_end);
}
inline error_code unsupported_type() noexcept {
    return serialization::make_error(serialization::serialization_error::unsupported_type);
}

struct record_stream {
    const std::uint8_t* next = nullptr;
    std::size_t left = 0;

    record_stream() noexcept = default;
    record_stream(const void* data, std::size_t size) noexcept
        : next(static_cast<const std::uint8_t*>(data)), left(size) {}
    explicit record_stream(std::string_view bytes) noexcept : record_stream(bytes.data(), bytes.size()) {}

    void skip(std::size_t n) noexcept {
        next += n;
        left -= n;
    }
};

inline error_code read_u8(record_stream& in, std::uint8_t& value) noexcept {
    if (in.left < 1) return unexpected_end();
    value = *in.next;
    in.skip(1);
    return {};
}

inline error_code read_u16(record_stream& in, std::uint16_t& value) noexcept {
    if (in.left < 2) return unexpected_end();
    value = static_cast<std::uint16_t>(in.next[0] | (in.next[1] << 8));
    in.skip(2);
    return {};
}

inline std::uint64_t load_u64(const std::uint8_t* p) noexcept {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

inline error_code read_u64(record_stream& in, std::uint64_t& value) noexcept {
    if (in.left < 8) return unexpected_end();
    value = load_u64(in.next);
    in.skip(8);
    return {};
}

inline error_code read_varint(record_stream& in, std::uint64_t& value, std::size_t max_bytes) noexcept {
    std::uint64_t result = 0;
    for (std::size_t i = 0; i < max_bytes; ++i) {
        if (i >= in.left) return unexpected_end();
        const std::uint8_t byte = in.next[i];
        if (7 * i < 64) result |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) {
            in.skip(i + 1);
            value = result;
            return {};
        }
    }
    return unexpected_end();
}

inline error_code read_varint64(record_stream& in, std::uint64_t& value) noexcept { return read_varint(in, value, 10); }

inline error_code read_varint32(record_stream& in, std::uint32_t& value) noexcept {
    std::uint64_t wide = 0;
    if (auto ec = read_varint(in, wide, 5)) return ec;
    value = static_cast<std::uint32_t>(wide);
    return {};
}

inline error_code read_bool(record_stream& in, bool& value) noexcept {
    if (in.left < 1) return unexpected_end();
    const std::uint8_t byte = *in.next;
    in.skip(1);
    if (byte == 128) value = true;
    else if (byte == 4) value = false;
    else return unexpected_byte();
    return {};
}

using stored_id = std::array<std::uint64_t, 4>;

inline error_code read_id(record_stream& in, stored_id& id) noexcept {
    if (in.left < 32) return unexpected_end();
    for (std::size_t i = 0; i < 4; ++i) id[i] = load_u64(in.next + 8 * i);
    in.skip(32);
    return {};
}

// A length-prefixed byte string viewed in place; the length is checked before anything is used.
inline error_code read_span(record_stream& in, std::string_view& bytes) noexcept {
    std::uint64_t length = 0;
    if (auto ec = read_varint64(in, length)) return ec;
    if (length > in.left) return unexpected_end();
    bytes = std::string_view(reinterpret_cast<const char*>(in.next), static_cast<std::size_t>(length));
    in.skip(static_cast<std::size_t>(length));
    return {};
}

template <class String>
error_code read_bytes(record_stream& in, String& out) {
    std::string_view bytes;
    if (auto ec = read_span(in, bytes)) return ec;
    out.assign(bytes.data(), bytes.data() + bytes.size());
    return {};
}

}  // namespace mvl::persistence
