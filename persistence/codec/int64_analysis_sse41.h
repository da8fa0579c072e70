// analyze_int64 with SSE4.1, four values a step: the same scratch and the same result. Call it
// only where the processor has reported SSE4.1 (the SSE4.1 kernel set is chosen then).
#pragma once

#include <cstddef>
#include <cstdint>

#include "persistence/codec/int64_codec.h"

namespace mvl::codec {

int64_analysis analyze_int64_sse41(const std::int64_t* values, std::size_t n,
                                   std::uint32_t* scratch) noexcept;

}  // namespace mvl::codec
