#include "runtime/time/range_generator.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "runtime/time/civil_days.h"

namespace mvl::time {

namespace {

constexpr std::uint8_t all_weekdays = 0x7F;

struct year_month {
    int year;
    int month;
};

// The days of the base range, both ends included, and the range itself for clipping.
struct span_of_days {
    interval range;
    std::int32_t first;
    std::int32_t last;
};

// The day number of 1 January of any year: the calendar repeats every 400 years (146,097 days),
// so a year far outside the civil dates' range is counted from its place in the cycle.
std::int64_t new_year_day(std::int64_t year) {
    const std::int64_t cycles = floor_div(year, 400);
    return days_from_civil(static_cast<int>(year - cycles * 400), 1, 1) + cycles * 146'097;
}

timespec midnight(std::int32_t day) {
    return {static_cast<std::int64_t>(day) * seconds_per_day, 0};
}

interval clip(const interval& candidate, const interval& r) {
    const timespec end = std::min(candidate.end, r.end);
    return {std::min(std::max(candidate.begin, r.begin), end), end};
}

bool relation_holds(relationship rel, int x, int v) {
    switch (rel) {
        case relationship::equal:
            return x == v;
        case relationship::not_equal:
            return x != v;
        case relationship::less:
            return x < v;
        case relationship::less_equal:
            return x <= v;
        case relationship::greater:
            return x > v;
        case relationship::greater_equal:
            return x >= v;
    }
    return false;
}

// The months of `mask` between the months of the first and the last day, in order.
std::vector<year_month> month_list(std::uint16_t mask, std::int32_t first, std::int32_t last) {
    std::vector<year_month> list;
    if (first > last) return list;
    const civil_date d0 = civil_from_days(first);
    const civil_date d1 = civil_from_days(last);
    for (int y = d0.year; y <= d1.year; ++y) {
        for (int m = 1; m <= 12; ++m) {
            if ((mask >> m & 1u) == 0) continue;
            const bool after_start = y > d0.year || (y == d0.year && m >= d0.month);
            const bool before_end = y < d1.year || (y == d1.year && m <= d1.month);
            if (after_start && before_end) list.push_back({y, m});
        }
    }
    return list;
}

std::vector<std::int32_t> days_of(const std::vector<year_month>& months, std::uint8_t weekdays,
                                  std::int32_t first, std::int32_t last) {
    std::vector<std::int32_t> days;
    for (const auto& ym : months) {
        const std::int32_t start = days_from_civil(ym.year, ym.month, 1);
        const auto length =
            static_cast<std::int32_t>(last_day_of_month(ym.year, static_cast<unsigned>(ym.month)));
        for (std::int32_t d = std::max(start, first); d < start + length && d <= last; ++d) {
            if ((weekdays >> weekday_of_days(d) & 1u) != 0) days.push_back(d);
        }
    }
    return days;
}

// Appends a piece unless the list already holds `limit`: a filter over a long range would
// otherwise ask for gigabytes before anything could refuse it.
void keep(std::vector<interval>& out, const interval& piece, std::size_t limit) {
    if (out.size() >= limit)
        throw too_many_intervals("the calendar filters make more than " + std::to_string(limit) +
                                 " time ranges; narrow the time range or the filters");
    out.push_back(piece);
}

// Appends pieces, letting one that starts where the previous ended extend it.
class merger {
public:
    explicit merger(std::size_t limit) : limit_(limit) {}
    void add(const interval& piece) {
        if (open_ && piece.begin == current_.end) {
            current_.end = piece.end;
            return;
        }
        if (open_) keep(out_, current_, limit_);
        current_ = piece;
        open_ = true;
    }
    std::vector<interval> finish() {
        if (open_ && current_.begin != current_.end) keep(out_, current_, limit_);
        return std::move(out_);
    }

private:
    std::size_t limit_;
    std::vector<interval> out_;
    interval current_{};
    bool open_{false};
};

std::vector<interval> whole_months(const std::vector<year_month>& months, const interval& r,
                                   std::size_t limit) {
    merger m(limit);
    for (const auto& ym : months) {
        const std::int32_t start = days_from_civil(ym.year, ym.month, 1);
        const std::int32_t next = days_from_civil(ym.year, ym.month + 1, 1);  // December carries into January
        m.add(clip({midnight(start), midnight(next)}, r));
    }
    return m.finish();
}

std::vector<interval> whole_days(const std::vector<std::int32_t>& days, const interval& r,
                                 std::size_t limit) {
    merger m(limit);
    for (std::int32_t d : days) m.add(clip({midnight(d), midnight(d + 1)}, r));
    return m.finish();
}

// A time of day that ends before it starts is the night: the day's part after its start and the
// part before its end, as a month range that wraps over the year end.
std::vector<interval> time_of_day_pieces(const std::vector<std::int32_t>& days,
                                         const std::vector<time_of_day_interval>& times, const interval& r,
                                         std::size_t limit) {
    constexpr std::int64_t day_ns = std::int64_t{seconds_per_day} * 1'000'000'000;
    std::vector<interval> out;
    std::vector<interval> day_pieces;
    for (std::int32_t d : days) {
        const auto piece_of = [&](std::int64_t a, std::int64_t b) {
            timespec begin = midnight(d);
            begin.add_nanoseconds(a);
            timespec end = midnight(d);
            end.add_nanoseconds(b);
            day_pieces.push_back(clip({begin, end}, r));
        };
        day_pieces.clear();
        for (const auto& [a, b] : times) {
            if (b < a && a >= 0 && a < day_ns && b >= 0) {
                piece_of(0, b);
                piece_of(a, day_ns);
            } else {
                piece_of(a, b);
            }
        }
        std::stable_sort(day_pieces.begin(), day_pieces.end(),
                         [](const interval& x, const interval& y) { return x.begin < y.begin; });
        for (const interval& piece : day_pieces)
            if (timespec::minus_duration(piece.end, piece.begin) != timespec{}) keep(out, piece, limit);
    }
    return out;
}

// Keeps the first run of consecutive pieces that lie inside the base range.
std::vector<interval> first_run_inside(std::vector<interval> pieces, const interval& r) {
    const auto inside = [&](const interval& p) { return r.begin <= p.begin && p.end <= r.end; };
    const auto first = std::find_if(pieces.begin(), pieces.end(), inside);
    const auto last = std::find_if_not(first, pieces.end(), inside);
    return {first, last};
}

}  // namespace

range_generator::range_generator(const std::vector<month_range>& months,
                                 const std::vector<weekday_range>& weekdays,
                                 std::vector<time_of_day_interval> times_of_day, datepart_spec condition)
    : times_of_day_(std::move(times_of_day)), condition_(condition) {
    for (const auto& [first, last] : months) {
        if (first < 1 || first > 12 || last < 1 || last > 12) continue;
        for (int m = first;; m = m == 12 ? 1 : m + 1) {
            months_ = static_cast<std::uint16_t>(months_ | (1u << m));
            if (m == last) break;
        }
    }
    for (const auto& [first, last] : weekdays) {
        if (first < 0 || first > 6 || last < 0 || last > 6) continue;
        for (int w = first;; w = w == 6 ? 0 : w + 1) {
            weekdays_ = static_cast<std::uint8_t>(weekdays_ | (1u << w));
            if (w == last) break;
        }
    }
}

std::vector<interval> range_generator::generate(const interval& r, std::size_t limit) const {
    // Civil dates keep their year in 16 bits (the date library's years run from -32767 to 32767)
    // and the pieces are built from 32-bit day numbers: a day outside those years would come back
    // as the wrong year, or as no year at all. The last year's end is the first day of the next.
    static const std::int64_t first_day = days_from_civil(first_calendar_year, 1, 1);
    static const std::int64_t last_day = days_from_civil(last_calendar_year, 12, 31);
    const std::int64_t wide_first = floor_div(r.begin.seconds, seconds_per_day);
    const std::int64_t wide_last = floor_div(r.end.seconds, seconds_per_day);
    if (wide_first < first_day || wide_last > last_day || wide_first > last_day || wide_last < first_day)
        throw std::out_of_range("the time range lies outside the years the calendar can represent");
    auto first = static_cast<std::int32_t>(wide_first);
    auto last = static_cast<std::int32_t>(wide_last);
    const bool with_times = !times_of_day_.empty();
    const int v = condition_.value;
    std::vector<interval> pieces;

    switch (condition_.part) {
        case datepart::none: {
            const auto months = month_list(months_, first, last);
            if (!with_times) {
                pieces = weekdays_ == all_weekdays
                             ? whole_months(months, r, limit)
                             : whole_days(days_of(months, weekdays_, first, last), r, limit);
            } else {
                pieces = time_of_day_pieces(days_of(months, weekdays_, first, last), times_of_day_, r, limit);
            }
            break;
        }
        case datepart::year: {
            // Narrowed in 64 bits: any 32-bit year value, and v + 1, has a day number there.
            std::int64_t lo = first, hi = last;
            switch (condition_.rel) {
                case relationship::equal:
                    lo = std::max(lo, new_year_day(v));
                    hi = std::min(hi, new_year_day(std::int64_t{v} + 1) - 1);
                    break;
                case relationship::less:
                    hi = std::min(hi, new_year_day(v) - 1);
                    break;
                case relationship::less_equal:
                    hi = std::min(hi, new_year_day(std::int64_t{v} + 1) - 1);
                    break;
                case relationship::greater:
                    lo = std::max(lo, new_year_day(std::int64_t{v} + 1));
                    break;
                case relationship::greater_equal:
                    lo = std::max(lo, new_year_day(v));
                    break;
                case relationship::not_equal:
                    break;
            }
            if (lo > hi) break;
            // Narrowing only shrinks [first, last], so both still fit in 32 bits.
            first = static_cast<std::int32_t>(lo);
            last = static_cast<std::int32_t>(hi);
            auto months = month_list(months_, first, last);
            // "Every year but v": the range keeps its days, the months of year v are left out.
            if (condition_.rel == relationship::not_equal) {
                std::erase_if(months, [v](const year_month& ym) { return ym.year == v; });
            }
            pieces = with_times ? time_of_day_pieces(days_of(months, weekdays_, first, last), times_of_day_,
                                                     r, limit)
                                : whole_months(months, r, limit);
            break;
        }
        case datepart::month: {
            std::uint16_t set = 0;
            for (int m = 1; m <= 12; ++m) {
                if (relation_holds(condition_.rel, m, v)) set = static_cast<std::uint16_t>(set | (1u << m));
            }
            const auto months = month_list(set, first, last);
            if (months.empty()) break;
            pieces = with_times ? time_of_day_pieces(days_of(months, weekdays_, first, last), times_of_day_,
                                                     r, limit)
                                : whole_months(months, r, limit);
            break;
        }
        case datepart::day: {
            const auto months = month_list(months_, first, last);
            std::vector<std::int32_t> days;
            for (const auto& ym : months) {
                const auto length =
                    static_cast<int>(last_day_of_month(ym.year, static_cast<unsigned>(ym.month)));
                for (int d = 1; d <= 31; ++d) {
                    if (!relation_holds(condition_.rel, d, v) || d > length) continue;
                    const std::int32_t day = days_from_civil(ym.year, ym.month, d);
                    if (day >= first && day <= last) days.push_back(day);
                }
            }
            pieces =
                with_times ? time_of_day_pieces(days, times_of_day_, r, limit) : whole_days(days, r, limit);
            break;
        }
        case datepart::weekday: {
            // The value counts Monday 1 to Sunday 7 (8 is the day after Sunday); stored Sunday 0.
            // The grammar writes Sunday as 0: the same day as 7, the last of the week.
            const int day = v == 0 ? 7 : v;
            std::uint8_t set = 0;
            for (int n = 1; n <= 7; ++n) {
                if (relation_holds(condition_.rel, n, day))
                    set = static_cast<std::uint8_t>(set | (1u << (n % 7)));
            }
            const auto days = days_of(month_list(months_, first, last), set, first, last);
            pieces =
                with_times ? time_of_day_pieces(days, times_of_day_, r, limit) : whole_days(days, r, limit);
            break;
        }
        default:
            break;
    }
    return first_run_inside(std::move(pieces), r);
}

}  // namespace mvl::time
