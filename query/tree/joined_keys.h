// The FROM clause of a SELECT: its left tables and at most one ASOF join.
//
// - joined_table: the join as written: kind (none when no join is written); the right tables
//   (typed joins only); the time ranges (the time join only, else the empty specification);
//   the interpolation (CONSTANT/FORWARD unless INTERPOLATE(...) was written; always so for the
//   time join); the lookback (zero without WITH LOOKBACK).
// - joined_keys: the left tables together with copies of the join's fields.
// - The lookback is stored exactly as written, calendar and clock parts apart and unconverted. A
//   zero or negative lookback is not refused here: SELECT planning refuses it, since only there
//   is it known whether the join needs one. The shapes of the two table lists (how many tables,
//   whether they exist) are planning's too.
// Plain values; copies are deep.
#pragma once

#include <utility>

#include "query/tree/join_kinds.h"
#include "query/tree/table_source.h"
#include "query/tree/time_ranges_spec.h"
#include "runtime/time/calendar.h"

namespace mvl::query {

struct joined_table {
    join_type kind{join_type::none};
    from_list right_tables;
    time_ranges_spec time_ranges;
    interpolation_spec interpolation;
    time::duration lookback;

    joined_table() = default;
    joined_table(join_type kind_, from_list right, interpolation_spec interpolation_,
                 time::duration lookback_)
        : kind(kind_), right_tables(std::move(right)), interpolation(interpolation_), lookback(lookback_) {}
    joined_table(join_type kind_, time_ranges_spec ranges, time::duration lookback_)
        : kind(kind_), time_ranges(std::move(ranges)), lookback(lookback_) {}
    friend bool operator==(const joined_table&, const joined_table&) = default;
};

struct joined_keys {
    join_type kind{join_type::none};
    from_list left_tables;
    from_list right_tables;
    time_ranges_spec time_ranges;
    interpolation_spec interpolation;
    time::duration lookback;

    joined_keys() = default;
    joined_keys(from_list left, const joined_table& join)
        : kind(join.kind),
          left_tables(std::move(left)),
          right_tables(join.right_tables),
          time_ranges(join.time_ranges),
          interpolation(join.interpolation),
          lookback(join.lookback) {}
    friend bool operator==(const joined_keys&, const joined_keys&) = default;
};

}  // namespace mvl::query
