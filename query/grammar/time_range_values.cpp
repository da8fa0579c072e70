/*
 * Orders and splits time intervals once their ends are known. Lists are sorted and then stripped
 * of equal neighbours, and generate_intervals cuts a range into consecutive pieces of one step,
 * throwing refused_query_text when the step or the number of pieces is unacceptable.
 */
#include <algorithm>
#include <string>

#include "query/grammar/parse_error.h"
#include "query/grammar/time_range_parsers.h"
#include "query/grammar/time_ranges_clause_parsers.h"
#include "runtime/time/duration_arithmetic.h"

namespace mvl::query {
namespace {

// std::unique drops only adjacent equals, so less must place elements that compare equal with ==
// next to each other.
template <class T, class Less>
void sort_unique(std::vector<T>& list, Less less) {
    std::sort(list.begin(), list.end(), less);
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

}  // namespace

time::interval make_interval(const timespec& a, const timespec& b) noexcept {
    return b < a ? time::interval{b, a} : time::interval{a, b};
}

void normalise_range_list(std::vector<time::interval>& list) {
    sort_unique(list, [](const time::interval& x, const time::interval& y) {
        return x.begin != y.begin ? x.begin < y.begin : x.end < y.end;
    });
}

void normalise_range_list(std::vector<std::pair<int, int>>& list) {
    sort_unique(list, std::less<>());
}

void normalise_range_list(std::vector<std::pair<std::int64_t, std::int64_t>>& list) {
    sort_unique(list, std::less<>());
}

// The ends may come in either order. The where text is passed on to the errors.
std::vector<time::interval> generate_intervals(const timespec& a, const timespec& b,
                                               const time::duration& step, const char* where) {
    const time::interval range = make_interval(a, b);
    std::vector<time::interval> pieces;
    // Tested before the step, so an empty range gives no pieces even with a zero step.
    if (range.begin == range.end) return pieces;
    // A zero step cannot advance, so it stands for the whole range as one piece.
    if (!step.has_calendar_part() && !step.has_clock_part()) {
        pieces.push_back(range);
        return pieces;
    }
    // Checked on every step, not only the first: a step of mixed signs (1mon -30d) can advance
    // from one date and go back from the next.
    for (timespec current = range.begin; current < range.end;) {
        // Steps build on the previous result, not on the begin: 1mon from 2021-01-31 gives
        // 2021-03-03, then 2021-04-03.
        const timespec next = time::add_duration(current, step);
        if (!(current < next))
            throw refused_query_text(where, "the step of a range generator must move time forward");
        // Tested before the push, so exactly max_generated_ranges pieces are still allowed.
        if (pieces.size() == max_generated_ranges) {
            throw refused_query_text(where, "a range generator makes at most " +
                                                std::to_string(max_generated_ranges) +
                                                " ranges; use a longer step");
        }
        // The last piece is cut at the end of the range: 10:00 to 12:30 by 1h closes with 12:00 to
        // 12:30.
        pieces.push_back({current, std::min(next, range.end)});
        current = next;
    }
    return pieces;
}

}  // namespace mvl::query
