/*
 * Derives an id from bytes with a 256-bit Skein hash, and formats an id as text.
 */
#include "runtime/names/entry_id.h"

#include <fmt/format.h>

#include "runtime/crypto/skein256.h"

namespace mvl::chord {

entry_id make_id(const void* bytes, std::size_t count) noexcept {
    entry_id id{};
    util::skein256::state s;
    util::skein256::init(s, 256);
    util::skein256::update(s, bytes, count);
    util::skein256::final(s, id.data());
    return id;
}

std::string id_to_string(const entry_id& id) {
    std::uint64_t words[4];
    for (int w = 0; w < 4; ++w) {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | id[static_cast<std::size_t>(8 * w + i)];
        words[w] = v;
    }
    // The highest word comes first and nothing is zero-padded: an id with only id[0] = 1 set gives
    // 0-0-0-1.
    return fmt::format("{:x}-{:x}-{:x}-{:x}", words[3], words[2], words[1], words[0]);
}

}  // namespace mvl::chord
