// A time point as a count from the epoch, the cast of conditions and of their constant folding.
//
// n = seconds x 10^9 + nanoseconds in wrapping 64-bit arithmetic, then by cast type: 1 EPOCH_NS
// n, 2 EPOCH_US n / 10^3, 3 EPOCH_MS n / 10^6, 4 EPOCH_S n / 10^9, each truncating toward zero.
// The null time point gets no special case (EPOCH_NS gives INT64_MIN). Any other type throws
// incompatible_type_status (constant_folding.h), an mvl_error_t.
#pragma once

#include <cstdint>

#include "query/tree/value_kinds.h"
#include "runtime/time/time_point.h"

namespace mvl::query {

std::int64_t timespec_to_epoch(cast_type type, const mvl::timespec& t);

}  // namespace mvl::query
