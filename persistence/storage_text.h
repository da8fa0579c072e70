// Texts of the storage layer's messages: byte sizes scaled by 1024 with the unit "B"
// ("0 B", "1.5 KiB", "32 MiB": at most three fractional digits, trailing zeros dropped) and
// second counts as UTC ISO timestamps with nine zero fraction digits
// ("1970-01-01T00:00:00.000000000").
#pragma once

#include <cstdint>
#include <string>

namespace mvl::persistence {

std::string size_text(std::uint64_t bytes);
std::string iso_time_text(std::int64_t seconds_since_epoch);

}  // namespace mvl::persistence
