/*
 * Turns a time point into one signed count of nanoseconds, then divides it down to the unit the
 * cast type asks for.
 */
#include "query/tree/epoch_cast.h"

#include "query/tree/constant_folding.h"

namespace mvl::query {

std::int64_t timespec_to_epoch(cast_type type, const mvl::timespec& t) {
    const auto n = static_cast<std::int64_t>(static_cast<std::uint64_t>(t.seconds) * 1'000'000'000u +
                                             static_cast<std::uint64_t>(t.nanoseconds));
    switch (type) {
        case cast_type::epoch_ns:
            return n;
        case cast_type::epoch_us:
            return n / 1'000;
        case cast_type::epoch_ms:
            return n / 1'000'000;
        case cast_type::epoch_s:
            // For {-1, 999'000'000} n is -1'000'000, so this gives 0, not -1.
            return n / 1'000'000'000;
        default:
            throw incompatible_type_status;
    }
}

}  // namespace mvl::query
