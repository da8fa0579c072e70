// The join description of a SELECT with an ASOF join, filled by its planning and read by the
// execution and the result shaping.
//
// - join_plan: the join kind, interpolation and look-back as written; per side the tables (a copy
//   of the resolved FROM side) and the timeline, ascending: the driving side's timestamps read
//   within the statement's ranges, or for an "asof right time" join the begin of every range of
//   the join's interval, on the right side (equal points kept).
// - An empty timeline means nothing was read: the sides are the same tables, the WHERE depends on
//   the rows, or the kind does not drive from that side.
// Plain values.
#pragma once

#include <vector>

#include "query/planning/from_tables.h"
#include "query/tree/join_kinds.h"
#include "runtime/time/calendar.h"
#include "runtime/time/time_point.h"

namespace mvl::query {

struct join_side {
    identifier_set tables;
    std::vector<mvl::timespec> timeline;
};

struct join_plan {
    join_type kind{join_type::none};
    interpolation_spec interpolation;
    time::duration lookback;
    join_side left;
    join_side right;
};

}  // namespace mvl::query
