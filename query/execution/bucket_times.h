// The time buckets of a GROUP BY duration: where a row's bucket starts and where it ends.
//
// - floor_to_duration(): the start of the bucket holding t, always at or before t (before 1970
//   too: 1969-12-31 12:00 lies in the 1-day bucket [1969-12-31, 1970-01-01)). A clock duration
//   floors the time counted in nanoseconds from 1970 to a multiple of its length; days floor the
//   day number; months (and years) floor the month number counted from January of year 0; years
//   alone floor the year. A zero duration returns t. A duration with both parts throws
//   std::runtime_error "cannot handle a duration with both date and time"; a calendar step that
//   mixed signs shrink to nothing throws std::runtime_error as well.
// - bucket_end(): s plus d, calendar first: months and years on the civil date (the day of the
//   month kept), then days (a day beyond the month's end rolls over), then the clock part.
// - range_bucket(): the bucket holding t when the buckets are cut from each time range's begin in
//   steps of d, the last one clipped to the range's end, as the nodes group rows. Ranges sorted
//   by begin; with overlapping ranges the one that begins last wins. A t in no range, or a zero
//   d, falls back to floor_to_duration() and bucket_end().
// - range_holding(): the range range_bucket() cuts t's bucket from, or null for a t in no range.
// Pure functions; int64 arithmetic wraps.
#pragma once

#include <span>

#include "runtime/time/calendar.h"

namespace mvl::query {

mvl::timespec floor_to_duration(const mvl::timespec& t, const time::duration& d);
mvl::timespec bucket_end(const mvl::timespec& start, const time::duration& d);
const time::interval* range_holding(const mvl::timespec& t, std::span<const time::interval> ranges);
time::interval range_bucket(const mvl::timespec& t, std::span<const time::interval> ranges,
                            const time::duration& d);

}  // namespace mvl::query
