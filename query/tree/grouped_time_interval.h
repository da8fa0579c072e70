// mvl::query::grouped_time_interval: the IN range of an ORDERBOOK statement, a range with the
// width of its groups. The ends are kept as written (end may lie before begin); a zero step
// stands for "$timestamp", one group per timestamp.
#pragma once

#include "runtime/time/calendar.h"

namespace mvl::query {

struct grouped_time_interval {
    timespec begin;
    timespec end;
    time::duration step;
    friend bool operator==(const grouped_time_interval&, const grouped_time_interval&) = default;
};

}  // namespace mvl::query
