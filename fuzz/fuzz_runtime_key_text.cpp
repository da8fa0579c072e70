// Key texts come from security files: any text must decode or fail with crypto error 1, and a
// failure must leave the holders as they were.
//
// Allocation bound: 64 KiB + 4 bytes per input byte.
// libFuzzer options: -max_len=65536
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/allocation_bound.h"
#include "runtime/crypto/key_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const mvl::fuzz::allocation_bound bound((64u << 10) + 4 * size);
    static const bool ready = sodium_init() >= 0;
    if (!ready) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    mvl::crypto::key_pair pair;
    pair.secret_key.key.fill(0x11);
    pair.secret_key.present = true;
    if (mvl::crypto::decode_secret_key(pair, text)) {
        if (!pair.secret_key.present || pair.secret_key.key[0] != 0x11) std::abort();
    }
    mvl::crypto::key_holder holder;
    holder.key.fill(0x22);
    if (mvl::crypto::decode_public_key(holder, text)) {
        if (holder.present || holder.key[31] != 0x22) std::abort();
    } else if (!holder.present) {
        std::abort();
    }
    return 0;
}
