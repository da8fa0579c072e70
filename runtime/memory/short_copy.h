// Copying the short byte runs that records are made of (a field run, a payload, a piece of log
// text) inline, in a few overlapping word moves, instead of through a library call per run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mvl {

// Every move stays inside the n bytes; GCC, not knowing n, warns of the wider moves' paths when
// the source is a short array (a piece of a literal format), so those warnings are off here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
inline void copy_short(void* destination, const void* source, std::size_t n) noexcept {
    auto* out = static_cast<std::uint8_t*>(destination);
    const auto* from = static_cast<const std::uint8_t*>(source);
    if (n > 128) {
        std::memcpy(out, from, n);
    } else if (n >= 16) {
        for (std::size_t i = 0; i + 16 < n; i += 16) std::memcpy(out + i, from + i, 16);
        std::memcpy(out + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(out, from, 8);
        std::memcpy(out + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(out, from, 4);
        std::memcpy(out + n - 4, from + n - 4, 4);
    } else {
        for (std::size_t i = 0; i < n; ++i) out[i] = from[i];
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace mvl
