/*
 * Writes and reads the framing around a serialized message. A frame writer sizes the scratch once,
 * writes the header with a zero length, adds the body, and then patches the length into the
 * scratch from the growth of the gather list. A reader checks the header and the length first,
 * parses the body from a second stream limited to the frame, and on success moves the caller's
 * stream past the frame.
 */
#include "client/wire/frame.h"

namespace mvl::protocol {

using namespace serialization;

namespace {

// Sizes the scratch and the gather list from the bound; the cursor then covers the scratch.
write_cursor prepare(const message& m, output_buffers& out, buffer& scratch, std::size_t header_bytes,
                     std::size_t header_pieces) {
    const size_bound bound = serialized_size_bound(m);
    out.clear();
    out.reserve(static_cast<std::size_t>(bound.pieces) + header_pieces);
    // The scratch must reach its full size before the cursor and the pieces take addresses in it;
    // a later resize could move them. The extra 1 is the alternative byte.
    scratch.resize(static_cast<std::size_t>(bound.bytes) + header_bytes + 1);
    return write_cursor(scratch.data(), scratch.size());
}

void write_prefix(output_buffers& out, write_cursor& cur) {
    write_u16(out, cur, frame_magic);
    write_u16(out, cur, protocol_version);
}

// Stores the low byte first: a length of 300 becomes 2C 01 and six zeros.
void patch_length(std::uint8_t* placeholder, std::uint64_t length) noexcept {
    for (int i = 0; i < 8; ++i) placeholder[i] = static_cast<std::uint8_t>(length >> (8 * i));
}

}  // namespace

error_code write_frame(const message& m, output_buffers& out, buffer& scratch) {
    write_cursor cur = prepare(m, out, scratch, frame_header_size, 3);
    write_prefix(out, cur);
    // Taken before write_u64 moves the cursor on; the real length is known once the body is
    // serialized.
    std::uint8_t* const placeholder = cur.next;
    write_u64(out, cur, 0);
    // Counted from after the length field, so a ping, with the alternative byte alone, has length
    // 1.
    const std::uint64_t t0 = out.total_length();
    write_u8(out, cur, static_cast<std::uint8_t>(m.index()));
    serialize_message(out, cur, m);
    patch_length(placeholder, out.total_length() - t0);
    return {};
}

error_code serialize_message_plaintext(const message& m, output_buffers& out, buffer& scratch) {
    write_cursor cur = prepare(m, out, scratch, frame_header_size, 3);
    write_u8(out, cur, static_cast<std::uint8_t>(m.index()));
    serialize_message(out, cur, m);
    return {};
}

error_code write_encrypted_frame(std::span<const std::uint8_t> sealed, output_buffers& out, buffer& scratch) {
    out.clear();
    out.reserve(4);
    // Magic and version, the length, and a varint64 size of at most ten bytes; the sealed bytes
    // need no room here.
    scratch.resize(4 + 8 + 10);
    write_cursor cur(scratch.data(), scratch.size());
    write_prefix(out, cur);
    std::uint8_t* const placeholder = cur.next;
    write_u64(out, cur, 0);
    const std::uint64_t t0 = out.total_length();
    write_blob(out, cur, sealed);
    patch_length(placeholder, out.total_length() - t0);
    return {};
}

error_code read_header(input_stream& in) noexcept {
    const error_code invalid_header = make_error(protocol_error::invalid_header);
    // Exactly four bytes already fail, since no length could follow the version.
    if (in.left <= 4) return invalid_header;
    std::uint16_t magic = 0;
    std::uint16_t version = 0;
    read_u16(in, magic);
    read_u16(in, version);
    if (magic != frame_magic) return invalid_header;
    if (version == protocol_version) return {};
    if (version >= 20 && version <= 255) {
        // A peer of another protocol generation: recognisable when a length follows.
        input_stream probe = in;
        // The read moves the copy, so in stays right after the version.
        std::uint64_t length = 0;
        return read_u64(probe, length) ? invalid_header : make_error(protocol_error::invalid_version);
    }
    return invalid_header;
}

error_code read_frame_length(input_stream& in, std::uint64_t& length_plus_8) noexcept {
    std::uint64_t length = 0;
    if (read_u64(in, length)) {
        length_plus_8 = 0;
        return make_error(protocol_error::invalid_header);
    }
    // Unsigned, so near 2^64 the sum wraps: 2^64 - 1 gives 7, and the subtraction of 8 in
    // open_frame restores the value.
    length_plus_8 = length + 8;
    return {};
}

namespace {

// Header and length checks; on success `body` covers exactly the frame's bytes after the length.
error_code open_frame(input_stream& in, input_stream& body) noexcept {
    if (error_code ec = read_header(in)) return ec;
    std::uint64_t length_plus_8 = 0;
    if (error_code ec = read_frame_length(in, length_plus_8)) return ec;
    const std::uint64_t length = length_plus_8 - 8;
    if (length == 0) return make_error(protocol_error::invalid_header);
    // Compared as 64 bits before the cast below, so a huge length cannot be cut down to a small
    // one.
    if (length > in.left) return unexpected_end();
    // The body may not reach into whatever follows the frame.
    body = input_stream(in.next, static_cast<std::size_t>(length));
    return {};
}

}  // namespace

error_code read_message(input_stream& in, message& m) {
    input_stream body;
    if (error_code ec = open_frame(in, body)) return ec;
    // Saved now because parsing consumes body. The skip then covers the whole frame, even when the
    // parser left bytes of it unread.
    const std::uint32_t length = body.left;
    if (error_code ec = read_message_body(body, m)) return ec;
    in.skip(length);
    return {};
}

error_code read_encrypted_frame(input_stream& in, std::span<const std::uint8_t>& sealed) {
    input_stream body;
    if (error_code ec = open_frame(in, body)) return ec;
    const std::uint32_t length = body.left;
    if (error_code ec = read_span(body, sealed)) return ec;
    in.skip(length);
    return {};
}

}  // namespace mvl::protocol
