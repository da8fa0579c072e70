// The encodings every message and payload is built from, with their writers and readers.
//
// - Fixed-width integers are little-endian: u8, u16, u64; ids are 32 raw bytes in memory order.
// - Varints are unsigned LEB128: 7 bits a byte, least significant group first, the high bit set
//   on every byte but the last; at most 5 bytes for 32 bits, 10 for 64. A reader that finds no
//   last byte within that limit or the input fails with "unexpected end" and consumes nothing;
//   bits beyond the width are dropped.
// - Booleans are the byte 128 (true) or 4 (false); any other byte is "unexpected byte".
// - Byte strings (blobs, strings, spans) are a varint64 length, then the bytes. Writers append
//   the caller's bytes by reference; spans read back view the received buffer.
// - Vectors are a varint64 count, then the elements (their readers: counted_vectors.h).
// - Time points are two varint64 fields, seconds then nanoseconds, as 64-bit two's complement.
// - Error codes are a varint32 value and the u8 registry id of the category.
// Writers never fail (the caller sized the scratch); readers never throw on malformed input and
// return the first failure as a serialization error; only allocation failure throws.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "runtime/errors/layer_categories.h"
#include "runtime/memory/buffer.h"
#include "runtime/serialization/input_stream.h"
#include "runtime/serialization/output_buffers.h"
#include "runtime/time/time_point.h"

namespace mvl::serialization {

static_assert(std::endian::native == std::endian::little, "the wire readers load little-endian words");

using error_code = boost::system::error_code;

inline error_code unexpected_byte() noexcept {
    return make_error(serialization_error::unexpected_byte);
}
inline error_code unexpected_end() noexcept {
    return make_error(serialization_error::unexpected_end);
}
inline error_code inconsistent_result() noexcept {
    return make_error(serialization_error::inconsistent_result);
}
inline error_code unsupported_type() noexcept {
    return make_error(serialization_error::unsupported_type);
}

inline constexpr std::uint8_t wire_true = 128;
inline constexpr std::uint8_t wire_false = 4;

// The marker of a versioned record: -1260 as a signed 64-bit number.
inline constexpr std::uint64_t versioned_record_marker = 0xFFFFFFFFFFFFFB14ull;

// Anything of exactly 32 plain bytes is an identifier on the wire.
template <class Id>
concept id_like = sizeof(Id) == 32 && std::is_trivially_copyable_v<Id>;

// ---------------------------------------------------------------------------------------------
// Sizes

constexpr std::size_t varint_size(std::uint64_t value) noexcept {
    std::size_t n = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++n;
    }
    return n;
}

// ---------------------------------------------------------------------------------------------
// Writers: store at the cursor, append the piece, advance.

template <class Out>
void write_u8(Out& out, write_cursor& cur, std::uint8_t value) {
    *cur.next = value;
    cur.commit(out, 1);
}

template <class Out>
void write_u16(Out& out, write_cursor& cur, std::uint16_t value) {
    cur.next[0] = static_cast<std::uint8_t>(value);
    cur.next[1] = static_cast<std::uint8_t>(value >> 8);
    cur.commit(out, 2);
}

template <class Out>
void write_u32(Out& out, write_cursor& cur, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) cur.next[i] = static_cast<std::uint8_t>(value >> (8 * i));
    cur.commit(out, 4);
}

template <class Out>
void write_u64(Out& out, write_cursor& cur, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) cur.next[i] = static_cast<std::uint8_t>(value >> (8 * i));
    cur.commit(out, 8);
}

template <class Out>
void write_id(Out& out, write_cursor& cur, const void* id32) {
    std::memcpy(cur.next, id32, 32);
    cur.commit(out, 32);
}

template <class Out, id_like Id>
void write_id(Out& out, write_cursor& cur, const Id& id) {
    write_id(out, cur, static_cast<const void*>(&id));
}

template <class Out>
void write_bool(Out& out, write_cursor& cur, bool value) {
    write_u8(out, cur, value ? wire_true : wire_false);
}

inline std::size_t encode_varint(std::uint8_t* at, std::uint64_t value) noexcept {
    // Counts, ids and lengths mostly take one or two bytes.
    if (value < 0x80) {
        at[0] = static_cast<std::uint8_t>(value);
        return 1;
    }
    if (value < 0x4000) {
        at[0] = static_cast<std::uint8_t>(value | 0x80);
        at[1] = static_cast<std::uint8_t>(value >> 7);
        return 2;
    }
    std::size_t n = 0;
    while (value >= 0x80) {
        at[n++] = static_cast<std::uint8_t>(value | 0x80);
        value >>= 7;
    }
    at[n++] = static_cast<std::uint8_t>(value);
    return n;
}

template <class Out>
void write_varint64(Out& out, write_cursor& cur, std::uint64_t value) {
    cur.commit(out, encode_varint(cur.next, value));
}

template <class Out>
void write_varint32(Out& out, write_cursor& cur, std::uint32_t value) {
    cur.commit(out, encode_varint(cur.next, value));
}

template <class Out>
void write_count(Out& out, write_cursor& cur, std::uint64_t count) {
    write_varint64(out, cur, count);
}

// The length, then the caller's bytes by reference; they must outlive the gather list.
template <class Out>
void write_blob(Out& out, write_cursor& cur, const void* data, std::size_t length) {
    write_varint64(out, cur, length);
    out.append(data, length);
}

template <class Out>
void write_blob(Out& out, write_cursor& cur, std::span<const std::uint8_t> bytes) {
    write_blob(out, cur, bytes.data(), bytes.size());
}

// Copies the bytes into the scratch instead of referencing them (for short-lived sources).
template <class Out>
void write_copied_bytes(Out& out, write_cursor& cur, const void* data, std::size_t length) {
    if (length == 0) return;
    std::memcpy(cur.next, data, length);
    cur.commit(out, length);
}

// A time point as two's-complement varints: seconds, then nanoseconds.
template <class Out>
void write_timespec(Out& out, write_cursor& cur, std::int64_t seconds, std::int64_t nanoseconds) {
    write_varint64(out, cur, static_cast<std::uint64_t>(seconds));
    write_varint64(out, cur, static_cast<std::uint64_t>(nanoseconds));
}

template <class Out>
void write_timespec(Out& out, write_cursor& cur, const mvl::timespec& t) {
    write_timespec(out, cur, t.seconds, t.nanoseconds);
}

// The error-code field: the Boost value as a varint32, then the category's registry id.
struct error_code_field {
    std::uint32_t value;
    std::uint8_t category_id;
};
error_code_field to_error_code_field(const error_code& ec) noexcept;
error_code from_error_code_field(std::uint32_t value, std::uint8_t category_id) noexcept;

template <class Out>
void write_error_code(Out& out, write_cursor& cur, const error_code& ec) {
    const error_code_field field = to_error_code_field(ec);
    write_varint32(out, cur, field.value);
    write_u8(out, cur, field.category_id);
}

// ---------------------------------------------------------------------------------------------
// Little-endian loads of bytes already known to be there (the caller checked the count).

constexpr std::uint32_t load_u32(const std::uint8_t* p) noexcept {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

constexpr std::uint64_t load_u64(const std::uint8_t* p) noexcept {
    return std::uint64_t{load_u32(p)} | std::uint64_t{load_u32(p + 4)} << 32;
}

// ---------------------------------------------------------------------------------------------
// Readers: check, copy, advance; on failure leave the stream as it was (unless stated).

inline error_code read_u8(input_stream& in, std::uint8_t& value) noexcept {
    if (in.left < 1) return unexpected_end();
    value = in.next[0];
    in.skip(1);
    return {};
}

inline error_code read_u16(input_stream& in, std::uint16_t& value) noexcept {
    if (in.left < 2) return unexpected_end();
    value = static_cast<std::uint16_t>(in.next[0] | (in.next[1] << 8));
    in.skip(2);
    return {};
}

inline error_code read_u32(input_stream& in, std::uint32_t& value) noexcept {
    if (in.left < 4) return unexpected_end();
    value = load_u32(in.next);
    in.skip(4);
    return {};
}

inline error_code read_u64(input_stream& in, std::uint64_t& value) noexcept {
    if (in.left < 8) return unexpected_end();
    value = load_u64(in.next);
    in.skip(8);
    return {};
}

inline error_code read_id(input_stream& in, void* id32) noexcept {
    if (in.left < 32) return unexpected_end();
    std::memcpy(id32, in.next, 32);
    in.skip(32);
    return {};
}

template <id_like Id>
error_code read_id(input_stream& in, Id& id) noexcept {
    return read_id(in, static_cast<void*>(&id));
}

// Consumes the byte even when it is neither code point.
inline error_code read_bool(input_stream& in, bool& value) noexcept {
    if (in.left < 1) return unexpected_end();
    const std::uint8_t byte = in.next[0];
    in.skip(1);
    if (byte == wire_true) {
        value = true;
        return {};
    }
    if (byte == wire_false) {
        value = false;
        return {};
    }
    return unexpected_byte();
}

// Packs the 7-bit groups of a little-endian word of varint bytes (high bits of the bytes past
// the last one already cleared) into one number, in three shift-and-mask steps.
constexpr std::uint64_t pack_varint_groups(std::uint64_t x) noexcept {
    x = ((x & 0x7F007F007F007F00ull) >> 1) | (x & 0x007F007F007F007Full);
    x = ((x & 0x3FFF00003FFF0000ull) >> 2) | (x & 0x00003FFF00003FFFull);
    return ((x & 0x0FFFFFFF00000000ull) >> 4) | (x & 0x000000000FFFFFFFull);
}

template <class Unsigned, std::uint32_t MaxBytes>
[[gnu::always_inline]] inline error_code read_varint(input_stream& in, Unsigned& value) noexcept {
    if (in.left >= 10) {
        // Ten bytes are there: length and value come without a branch on the length, so that a
        // mix of widths costs no mispredictions. The first byte without its high bit ends the
        // varint; `stops ^ (stops - 1)` keeps the bytes up to it (all eight when none stops).
        std::uint64_t word;
        std::memcpy(&word, in.next, 8);
        const std::uint64_t stops = ~word & 0x8080808080808080ull;
        std::uint64_t x = pack_varint_groups(word & (stops ^ (stops - 1)));
        // countr_zero(0) is 64: a varint longer than eight bytes reads as nine so far.
        auto length = static_cast<std::uint32_t>(std::countr_zero(stops) / 8 + 1);
        if constexpr (MaxBytes > 8) {
            // Bytes 9 and 10 carry bits 56 to 63; bits beyond the width are dropped.
            const std::uint64_t long_form = std::uint64_t{0} - std::uint64_t{stops == 0};
            const std::uint64_t ninth = in.next[8];
            const std::uint64_t tenth = in.next[9];
            const std::uint64_t ninth_continues = ninth >> 7;
            if ((long_form & ninth_continues & (tenth >> 7)) != 0) return unexpected_end();
            x |= ((ninth & 0x7F) << 56 | ((tenth << 63) & (std::uint64_t{0} - ninth_continues))) & long_form;
            length += static_cast<std::uint32_t>(long_form & ninth_continues);
        } else {
            if (length > MaxBytes) return unexpected_end();
        }
        value = static_cast<Unsigned>(x);
        in.skip(length);
        return {};
    }
    const std::uint32_t limit = std::min(in.left, MaxBytes);
    Unsigned v = 0;
    for (std::uint32_t i = 0; i < limit; ++i) {
        const std::uint8_t byte = in.next[i];
        v |= static_cast<Unsigned>(static_cast<Unsigned>(byte & 0x7F) << (7 * i));
        if ((byte & 0x80) == 0) {
            value = v;
            in.skip(i + 1);
            return {};
        }
    }
    return unexpected_end();
}

inline error_code read_varint32(input_stream& in, std::uint32_t& value) noexcept {
    return read_varint<std::uint32_t, 5>(in, value);
}

inline error_code read_varint64(input_stream& in, std::uint64_t& value) noexcept {
    return read_varint<std::uint64_t, 10>(in, value);
}

// A length and a view of that many bytes; the length stays consumed when it is out of bounds.
inline error_code read_span(input_stream& in, std::span<const std::uint8_t>& view) noexcept {
    std::uint64_t length = 0;
    if (error_code ec = read_varint64(in, length)) return ec;
    if ((length >> 32) != 0 || length > in.left) return unexpected_end();
    view = {in.next, static_cast<std::size_t>(length)};
    in.skip(static_cast<std::uint32_t>(length));
    return {};
}

// The same as a view of characters (text and stored byte strings).
inline error_code read_span(input_stream& in, std::string_view& view) noexcept {
    std::span<const std::uint8_t> bytes;
    if (error_code ec = read_span(in, bytes)) return ec;
    view = {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    return {};
}

inline error_code read_blob(input_stream& in, buffer& destination) {
    std::span<const std::uint8_t> view;
    if (error_code ec = read_span(in, view)) return ec;
    buffer fresh(view.data(), view.size());
    destination = std::move(fresh);
    return {};
}

inline error_code read_string(input_stream& in, std::string& destination) {
    std::span<const std::uint8_t> view;
    if (error_code ec = read_span(in, view)) return ec;
    destination.assign(reinterpret_cast<const char*>(view.data()), view.size());
    return {};
}

inline error_code read_timespec(input_stream& in, std::int64_t& seconds, std::int64_t& nanoseconds) noexcept {
    input_stream probe = in;
    std::uint64_t s = 0;
    std::uint64_t ns = 0;
    if (error_code ec = read_varint64(probe, s)) return ec;
    if (error_code ec = read_varint64(probe, ns)) return ec;
    seconds = static_cast<std::int64_t>(s);
    nanoseconds = static_cast<std::int64_t>(ns);
    in = probe;
    return {};
}

inline error_code read_timespec(input_stream& in, mvl::timespec& t) noexcept {
    return read_timespec(in, t.seconds, t.nanoseconds);
}

error_code read_error_code(input_stream& in, error_code& value) noexcept;

// The chaining step of a record reader: runs `step` only while every earlier step succeeded.
template <class Step>
void read_next(error_code& ec, Step&& step) {
    if (!ec) ec = step();
}
inline void read_next(error_code& ec, input_stream& in, std::uint64_t& value) noexcept {
    if (!ec) ec = read_varint64(in, value);
}
inline void read_next(error_code& ec, input_stream& in, std::uint32_t& value) noexcept {
    if (!ec) ec = read_varint32(in, value);
}
inline void read_next(error_code& ec, input_stream& in, std::uint8_t& value) noexcept {
    if (!ec) ec = read_u8(in, value);
}
// A varint64 taken as a 64-bit two's-complement number.
inline void read_next_signed(error_code& ec, input_stream& in, std::int64_t& value) noexcept {
    std::uint64_t raw = 0;
    read_next(ec, in, raw);
    if (!ec) value = static_cast<std::int64_t>(raw);
}

// A record with an optional format header: the marker varint and a u16 format index. Without a
// complete header the record is read in format 0 from its first byte; formats above 1 are
// unsupported.
template <class Format0Reader, class Format1Reader>
error_code read_versioned_record(input_stream& in, Format0Reader&& read_format0,
                                 Format1Reader&& read_format1) {
    const input_stream start = in;
    std::uint64_t marker = 0;
    std::uint16_t format = 0;
    if (read_varint64(in, marker) || marker != versioned_record_marker || read_u16(in, format)) {
        in = start;
        return read_format0(in);
    }
    if (format == 0) return read_format0(in);
    if (format == 1) return read_format1(in);
    return unsupported_type();
}

}  // namespace mvl::serialization
