#include "client/wire/packed_content.h"

#include <lz4.h>

#include "runtime/serialization/primitives.h"

namespace mvl::client {

void packed_content::pack() {
    output_ = input_;
    buffer_.reset();
    const std::size_t size = input_.size();
    if (size >= size_limit) return;
    // A raw content that starts like a packed one would be altered by the reader: pack it anyway.
    const bool must_pack = begins_with_magic(input_);
    if (!must_pack && (size < min_packed_input || compression_ == 0)) return;

    const std::size_t bound = size + size / 255 + 16;
    shared_buffer packed = make_shared_buffer(bound + header_size);
    std::uint8_t* out = packed->data();
    out[0] = 0x42;
    out[1] = 0x42;
    for (int i = 0; i < 4; ++i) out[2 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    const int compressed = LZ4_compress_default(reinterpret_cast<const char*>(input_.data()),
                                                reinterpret_cast<char*>(out + header_size),
                                                static_cast<int>(size), static_cast<int>(bound));
    if (compressed <= 0) return;
    if (!must_pack && static_cast<std::size_t>(compressed) >= size) return;
    packed->resize(static_cast<std::size_t>(compressed) + header_size);
    output_ = {packed->data(), packed->size()};
    buffer_ = std::move(packed);
}

packed_content::unpack_outcome packed_content::unpack() {
    output_ = input_;
    buffer_.reset();
    if (input_.size() < header_size || !begins_with_magic(input_)) return unpack_outcome::raw;
    const std::uint32_t stored = serialization::load_u32(input_.data() + 2);
    const std::uint64_t compressed = input_.size() - header_size;
    // The header alone never decides an allocation: the compressed bytes must be able to
    // produce the stored size.
    if (stored == 0 || stored >= size_limit || stored > compressed * max_expansion)
        return unpack_outcome::malformed;
    // Nor can a packed form be longer than the worst case of its content.
    if (compressed > static_cast<std::uint64_t>(LZ4_compressBound(static_cast<int>(stored)))) {
        return unpack_outcome::malformed;
    }

    shared_buffer unpacked = make_shared_buffer(stored);
    const int produced = LZ4_decompress_safe(reinterpret_cast<const char*>(input_.data() + header_size),
                                             reinterpret_cast<char*>(unpacked->data()),
                                             static_cast<int>(compressed), static_cast<int>(stored));
    if (produced < 0 || static_cast<std::uint32_t>(produced) != stored) return unpack_outcome::malformed;
    output_ = {unpacked->data(), unpacked->size()};
    buffer_ = std::move(unpacked);
    return unpack_outcome::unpacked;
}

}  // namespace mvl::client
