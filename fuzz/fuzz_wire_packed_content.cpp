// Received contents: unpacking must not crash, throw or allocate from a header alone, and every
// content must come back unchanged from pack() then unpack(), whatever bytes it begins with.
//
// Allocation bound: 64 KiB + 264 bytes per input byte (an unpacked content is at most 255 times its
// packed bytes).
// libFuzzer options: -max_len=16384
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/wire/packed_content.h"
#include "fuzz/allocation_bound.h"

using mvl::client::packed_content;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const mvl::fuzz::allocation_bound bound((64u << 10) + 264 * size);
    const std::vector<std::uint8_t> input(data, data + size);

    packed_content received(input, 1);
    if (received.unpack() == packed_content::unpack_outcome::unpacked) {
        if (received.output().size() >
            (input.size() - packed_content::header_size) * packed_content::max_expansion)
            std::abort();
    } else if (received.output().data() != input.data() || received.output().size() != input.size()) {
        std::abort();
    }

    for (int compression : {0, 1}) {
        packed_content sent(input, compression);
        sent.pack();
        const std::vector<std::uint8_t> wire(sent.output().begin(), sent.output().end());
        packed_content back(wire, 1);
        back.unpack();
        if (back.output().size() != input.size() ||
            (size != 0 && std::memcmp(back.output().data(), input.data(), size) != 0))
            std::abort();
    }
    return 0;
}
