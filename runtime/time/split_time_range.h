// The cutting of a half-open time range into calendar steps. Pure function, any thread.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "runtime/time/calendar.h"
#include "runtime/time/range_generator.h"

namespace mvl::query {

// Cuts [begin, end) into pieces of one calendar step each, every step taken from the end of the
// piece before; the last piece is clipped to end. A zero step gives the range itself. A step
// that does not move the time point forward ends the split with the rest of the range as one
// piece, so every instant of the range is covered exactly once.
//
// More than `limit` pieces throw boost::system::system_error of the query category (malformed
// query) whose text names time::max_generated_intervals, the cap of all the pieces a statement
// may cut: a tiny step over a long range would otherwise take gigabytes and minutes. A range
// whose length alone shows that the cap cannot hold is refused before anything is allocated.
std::vector<time::interval> split_time_range(const time::interval& range, const time::duration& step,
                                             std::size_t limit = time::max_generated_intervals);

// Every range of `ranges` cut by split_time_range, in order, under one cap for them all, so that
// many ranges cannot add up past it either.
std::vector<time::interval> split_time_ranges(std::span<const time::interval> ranges,
                                              const time::duration& step);

// Throws as split_time_ranges does, without making the pieces, past `limit` pieces: the check
// of a GROUP BY step before anything (the buckets of a result, the nodes' groups) is made per step.
// Answers the number of pieces.
std::size_t check_time_range_pieces(std::span<const time::interval> ranges, const time::duration& step,
                                    std::size_t limit = time::max_generated_intervals);

}  // namespace mvl::query
