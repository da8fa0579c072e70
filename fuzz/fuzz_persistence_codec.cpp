// Decodes arbitrary bytes as an int64 codec block with every kernel set; the sets must agree,
// and no decoder may read past the block or write past the output (ASan watches both).
// Input: two bytes of value count (little-endian, below 4096), then the block. The same bytes
// taken as values must also survive an encode and decode round trip.
//
// Allocation bound: 256 KiB + 16 bytes per input byte (the decoded values are below 4096, the round
// trip holds about four copies of the block).
// libFuzzer options: -max_len=65536
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/allocation_bound.h"
#include "persistence/codec/int64_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const mvl::fuzz::allocation_bound bound((256u << 10) + 16 * size);
    using namespace mvl::codec;
    if (size < 2) return 0;
    const std::size_t n = (data[0] | static_cast<std::size_t>(data[1]) << 8) % 4096;
    const std::size_t block_size = size - 2;
    const std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[block_size]);
    std::memcpy(block.get(), data + 2, block_size);

    const int64_kernels* sets[] = {&portable_kernels(), sse41_kernels()};
    std::vector<std::int64_t> first;
    boost::system::error_code first_error;
    bool have_first = false;
    for (const auto* k : sets) {
        if (!k) continue;
        const std::unique_ptr<std::int64_t[]> out(new std::int64_t[n]);
        const auto error = k->decode(block.get(), block_size, out.get(), n * sizeof(std::int64_t));
        std::vector<std::int64_t> got(out.get(), out.get() + (error ? 0 : n));
        if (!have_first) {
            first = std::move(got);
            first_error = error;
            have_first = true;
        } else if (error != first_error || got != first) {
            __builtin_trap();
        }
    }

    const std::size_t count = block_size / sizeof(std::int64_t);
    if (count > 0) {
        std::vector<std::int64_t> values(count);
        std::memcpy(values.data(), block.get(), count * sizeof(std::int64_t));
        std::vector<std::uint8_t> encoded(int64_block_bound(count));
        encoded.resize(encode_int64(encoded.data(), values.data(), count * sizeof(std::int64_t)));
        std::vector<std::int64_t> decoded(count);
        if (decode_int64(encoded.data(), encoded.size(), decoded.data(), count * sizeof(std::int64_t)) ||
            decoded != values)
            __builtin_trap();
    }
    return 0;
}
