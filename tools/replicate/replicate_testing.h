// Test support shared by the replication program's unit tests.
#pragma once

#include <cstdint>
#include <limits>

namespace mvl::replicate::testing {

// The largest seconds and nanoseconds: the end of the whole time line.
inline constexpr std::int64_t max64 = std::numeric_limits<std::int64_t>::max();

}  // namespace mvl::replicate::testing
