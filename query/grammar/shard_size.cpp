#include "query/grammar/shard_size.h"

namespace mvl::query {

std::optional<std::int64_t> shard_size_from_duration(const time::duration& d) noexcept {
    constexpr std::int64_t month_seconds = 2'629'746;
    constexpr std::int64_t day_seconds = 86'400;
    // 12 x years + months and days x 86,400 fit in 64 bits for any 32-bit fields; the products
    // and sums after them may not.
    const std::int64_t months = 12 * static_cast<std::int64_t>(d.years) + d.months;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    if (__builtin_mul_overflow(months, month_seconds, &seconds) ||
        __builtin_add_overflow(seconds, static_cast<std::int64_t>(d.days) * day_seconds, &seconds) ||
        __builtin_add_overflow(seconds, d.seconds, &seconds) ||
        __builtin_mul_overflow(seconds, std::int64_t{1'000'000'000}, &nanoseconds) ||
        __builtin_add_overflow(nanoseconds, d.nanoseconds, &nanoseconds))
        return std::nullopt;
    const std::int64_t milliseconds = nanoseconds / 1'000'000;
    if (milliseconds < 1) return std::nullopt;
    return milliseconds;
}

}  // namespace mvl::query
