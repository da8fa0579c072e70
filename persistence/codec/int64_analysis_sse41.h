// analyze_int64 with SSE4.1, four values a step: the same scratch and the same result. Call it
// only where the processor has reported SSE4.1 (the SSE4.1 kernel set is chosen then).
#pragma once

#include <cstddef>
#include <cstdint>

#include "persistence/codec/int64_codec.h"

namespace mvl::codec {

// The two 32-bit halves of a value, which the analysis and the block writer take apart alike.
inline std::uint32_t high_half(std::int64_t v) noexcept {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32);
}
inline std::uint32_t low_half(std::int64_t v) noexcept {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v));
}

int64_analysis analyze_int64_sse41(const std::int64_t* values, std::size_t n,
                                   std::uint32_t* scratch) noexcept;

}  // namespace mvl::codec
