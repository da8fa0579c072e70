// mvl::query::sub_time_interval: the IN part of a sub-query. Each end is a column of the
// enclosing query or a time point; the end may also be a signed duration left unresolved. The
// ends are not ordered: the sub-select that owns the interval resolves them.
#pragma once

#include <variant>

#include "query/tree/identifier.h"
#include "runtime/time/calendar.h"

namespace mvl::query {

using time_bound = std::variant<identifier, timespec>;
using time_end_bound = std::variant<identifier, timespec, time::duration>;

struct sub_time_interval {
    time_bound begin;
    time_end_bound end;
};

// The interval of a sub-query written without IN: from the epoch to 5000-01-01T00:00:00 UTC, both
// ends held as time points.
inline sub_time_interval default_sub_time_interval() {
    return {timespec{0, 0}, timespec{95617584000, 0}};
}

}  // namespace mvl::query
