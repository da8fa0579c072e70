#include "persistence/storage_text.h"

#include <chrono>

#include <fmt/format.h>

#include "runtime/format_scaled.h"

namespace mvl::persistence {

std::string size_text(std::uint64_t bytes) { return util::format_scaled(bytes, 1024.0, "B"); }

std::string iso_time_text(std::int64_t seconds_since_epoch) {
    using namespace std::chrono;
    const sys_seconds point{seconds{seconds_since_epoch}};
    const sys_days day = floor<days>(point);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{point - day};
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:09d}", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                       time.minutes().count(), time.seconds().count(), 0);
}

}  // namespace mvl::persistence
