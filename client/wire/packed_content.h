// mvl::client::packed_content: the form in which a blob content travels.
//
// A content is sent either as its raw bytes or packed: u16 magic 0x4242 (bytes 42 42), u32
// unpacked size (little-endian), then the content compressed in the LZ4 block format.
// - pack(): contents of 64 bytes or more are packed when the compression setting allows it and
//   the packed form is smaller. A content that itself begins with 42 42 is always packed, whatever
//   its size and the setting, so that a reader never mistakes it for a packed one.
// - unpack(): a content that begins with the magic and a plausible size is decompressed. The size
//   is checked against what the compressed bytes can produce (LZ4 expands at most 255 times)
//   before anything is allocated. Anything that does not unpack exactly is handed on as received.
// Neither reports an error; unpack() tells what it found. One thread uses a holder; the output
// views the input or the holder's own buffer, so the holder must outlive every use of it.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/memory/buffer.h"

namespace mvl::client {

class packed_content {
public:
    static constexpr std::uint16_t magic = 0x4242;
    static constexpr std::size_t header_size = 6;
    static constexpr std::size_t min_packed_input = 64;
    static constexpr std::uint64_t size_limit = 0x7E000000;  // LZ4's largest input
    static constexpr std::uint64_t max_expansion = 255;

    enum class unpack_outcome { raw, unpacked, malformed };

    packed_content(std::span<const std::uint8_t> input, int compression) noexcept
        : input_(input), output_(input), compression_(compression) {}

    void pack();
    unpack_outcome unpack();

    std::span<const std::uint8_t> input() const noexcept { return input_; }
    std::span<const std::uint8_t> output() const noexcept { return output_; }
    // The buffer holding the packed or unpacked bytes, when there are any.
    const shared_buffer& buffer() const noexcept { return buffer_; }

    static bool begins_with_magic(std::span<const std::uint8_t> bytes) noexcept {
        return bytes.size() >= 2 && bytes[0] == 0x42 && bytes[1] == 0x42;
    }

private:
    std::span<const std::uint8_t> input_;
    std::span<const std::uint8_t> output_;
    int compression_;
    shared_buffer buffer_;
};

}  // namespace mvl::client
