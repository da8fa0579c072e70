#include "persistence/storage_text.h"

#include <fmt/format.h>

#include "runtime/util/format_scaled.h"

namespace mvl::persistence {

std::string size_text(std::uint64_t bytes) {
    return util::format_scaled(bytes, 1024.0, "B");
}

std::string iso_time_text(std::int64_t seconds_since_epoch) {
    // The stored times come from disk and may be anything: floor division and the civil calendar
    // on 64-bit days keep every count exact, where the chrono conversions overflow near the ends.
    std::int64_t days = seconds_since_epoch / 86400;
    std::int64_t second_of_day = seconds_since_epoch % 86400;
    if (second_of_day < 0) {
        second_of_day += 86400;
        --days;
    }
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t day_of_era = z - era * 146097;
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
    const std::int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:09d}", year, month, day,
                       second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60, 0);
}

}  // namespace mvl::persistence
