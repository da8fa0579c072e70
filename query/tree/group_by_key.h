// One key of GROUP BY: a duration (time buckets) or a column reference, in this index order.
#pragma once

#include <variant>
#include <vector>

#include "query/tree/identifier.h"
#include "runtime/time/calendar.h"

namespace mvl::query {

using group_by_key = std::variant<time::duration, identifier>;
using group_by_keys = std::vector<group_by_key>;

static_assert(std::is_same_v<std::variant_alternative_t<0, group_by_key>, time::duration>);
static_assert(std::is_same_v<std::variant_alternative_t<1, group_by_key>, identifier>);

}  // namespace mvl::query
