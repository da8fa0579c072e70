// The message frame around one message variant value.
//
// Plain frame: u16 magic 0x0B14, u16 protocol version 48, u64 length of what follows the length
// field (the alternative byte and the body), the alternative byte, the body; all little-endian.
// A ping is 14 0B 30 00 01 00 00 00 00 00 00 00 00.
// Encrypted frame: magic, version, u64 length, then the sealed bytes of (alternative byte, body)
// as a varint64 size and the bytes; sealing belongs to the secure session.
// Writers fill a gather list whose pieces point into the given scratch buffer and into the
// message's payloads and contents: all of them must outlive the send. Readers never read past the
// stream and report protocol error 1 ("invalid protocol version") for a version from 20 to 255
// followed by a length, protocol error 3 ("the packet header is invalid") for any other bad
// header, serialization errors for bodies.
#pragma once

#include <cstdint>
#include <span>

#include "client/wire/message.h"

namespace mvl::protocol {

inline constexpr std::uint16_t frame_magic = 0x0B14;
inline constexpr std::uint16_t protocol_version = 48;
inline constexpr std::size_t frame_header_size = 12;

error_code write_frame(const message& m, serialization::output_buffers& out, buffer& scratch);
error_code serialize_message_plaintext(const message& m, serialization::output_buffers& out, buffer& scratch);
error_code write_encrypted_frame(std::span<const std::uint8_t> sealed, serialization::output_buffers& out,
                                 buffer& scratch);

// On success the stream stands after magic and version.
error_code read_header(serialization::input_stream& in) noexcept;
// Consumes the length field and gives its value plus 8 (the bytes from the length field on).
error_code read_frame_length(serialization::input_stream& in, std::uint64_t& length_plus_8) noexcept;
// Header, length checks, then the body, which is read within the frame's length; on success the
// stream stands after the frame.
error_code read_message(serialization::input_stream& in, message& m);
// The same header and length checks for an encrypted frame, then a view of its sealed bytes
// inside the stream's buffer; opening them is the secure session's.
error_code read_encrypted_frame(serialization::input_stream& in, std::span<const std::uint8_t>& sealed);

}  // namespace mvl::protocol
