// The search for the best entry of a moving window: given the window's row positions (indexes into
// the column's values, oldest first) it returns the entry whose value is the largest (or
// smallest) valid one.
//
// - The scan starts at the newest entry and walks to the oldest; an older entry replaces the best
//   only when improves() says so, so among equal values the newest entry wins, and a window of
//   nulls only gives its newest entry.
// - An empty range gives `last`.
// The moving maximum and minimum kernels answer the same question for every row from a queue of
// candidates kept in this order (moving_windows.h); this scan is the rule they are held to.
// Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

#include "query/execution/column_values.h"

namespace mvl::query {

template <extremum_kind Kind, class Value, class PositionIterator>
PositionIterator find_window_extremum(PositionIterator first, PositionIterator last,
                                      std::span<const Value> values) {
    if (first == last) return last;
    PositionIterator best = last;
    --best;
    for (PositionIterator it = best; it != first;) {
        --it;
        if (improves<Kind>(values[*it], values[*best])) best = it;
    }
    return best;
}

using window_positions = std::deque<std::size_t>;

inline window_positions::const_iterator find_window_maximum(const window_positions& window,
                                                            std::span<const double> values) {
    return find_window_extremum<extremum_kind::maximum>(window.begin(), window.end(), values);
}
inline window_positions::const_iterator find_window_minimum(const window_positions& window,
                                                            std::span<const double> values) {
    return find_window_extremum<extremum_kind::minimum>(window.begin(), window.end(), values);
}
inline window_positions::const_iterator find_window_maximum(const window_positions& window,
                                                            std::span<const std::int64_t> values) {
    return find_window_extremum<extremum_kind::maximum>(window.begin(), window.end(), values);
}
inline window_positions::const_iterator find_window_minimum(const window_positions& window,
                                                            std::span<const std::int64_t> values) {
    return find_window_extremum<extremum_kind::minimum>(window.begin(), window.end(), values);
}

}  // namespace mvl::query
