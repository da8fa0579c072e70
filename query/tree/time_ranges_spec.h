// mvl::query::time_ranges_spec: the time restriction of a statement as written after IN (or
// built by a range generator): the ranges, then the calendar filters that planning applies to
// them. An empty filter list means no filter of that kind; a datepart of part none means no
// DATEPART condition. A value type; copies are deep.
#pragma once

#include <vector>

#include "runtime/time/calendar.h"
#include "runtime/time/range_generator.h"

namespace mvl::query {

struct time_ranges_spec {
    std::vector<time::interval> ranges;             // ascending, exact duplicates removed (generated: as cut)
    std::vector<time::month_range> months;          // as written, (first, last) months 1 to 12
    std::vector<time::weekday_range> weekdays;      // as written, Sunday 0 to Saturday 6
    std::vector<time::time_of_day_interval> hours;  // nanoseconds after midnight; second < first: the night
    time::datepart_spec datepart;
    friend bool operator==(const time_ranges_spec&, const time_ranges_spec&) = default;
};

// What a statement written without IN covers: the one range [1970-01-01T00:00:00Z,
// 5000-01-01T00:00:00Z) and no filter.
inline time_ranges_spec default_time_ranges() {
    time_ranges_spec spec;
    spec.ranges.push_back({timespec{0, 0}, timespec{95'617'584'000, 0}});
    return spec;
}

}  // namespace mvl::query
