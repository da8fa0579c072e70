// The shard size a CREATE TABLE duration gives, in milliseconds.
//
// Calendar parts count fixed lengths whatever the calendar: a month 2,629,746 s (a twelfth of
// 365.2425 days), a year twelve months, a day 86,400 s. The nanosecond total is truncated
// towards zero to milliseconds ("1500us" is 1 ms).
//
// A shard size is what the runner divides row times by, so a duration that gives none is
// refused here: empty when the nanosecond total leaves the signed 64-bit range ("300y") or the
// result is below 1 ms ("0s", "-1d", "999us").
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/time/calendar.h"

namespace mvl::query {

std::optional<std::int64_t> shard_size_from_duration(const time::duration& d) noexcept;

}  // namespace mvl::query
