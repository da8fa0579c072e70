/*
 * Folds CLOCK_REALTIME's seconds and nanoseconds into one tick count, dropping any remainder under
 * 100 nanoseconds.
 */
#include "runtime/platform/system_time.h"

#include <time.h>

namespace mvl::sys {

std::int64_t system_time_ticks() noexcept {
    ::timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 10'000'000 + ts.tv_nsec / 100;
}

}  // namespace mvl::sys
