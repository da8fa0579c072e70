// The small enumerations that syntax-tree nodes carry: column types, cast targets and aggregation
// kinds (the last shared with the wire format). Their numeric values are contracts (they go on
// the wire and are switched on by the planner and the evaluator); a value without a name here is
// carried through unchanged.
#pragma once

#include <cstdint>

// mvl::aggregation_type: one byte, 21 means "no aggregation" (shared with the wire format).
#include "client/wire/aggregation_type.h"

namespace mvl::kernel {

// One signed byte.
enum class column_type : std::int8_t {
    uninitialized = -1,
    double_ = 0,
    blob = 1,
    int64 = 2,
    timestamp = 3,
    string = 4,
    symbol = 5,
    unknown = 6,
};

}  // namespace mvl::kernel

namespace mvl::query {

// 32 bits; 0 has no name.
enum class cast_type : std::int32_t { none = 0, epoch_ns = 1, epoch_us = 2, epoch_ms = 3, epoch_s = 4 };

}  // namespace mvl::query
