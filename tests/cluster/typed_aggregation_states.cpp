#include "tests/cluster/typed_aggregation_states.h"

#include <cmath>
#include <limits>
#include <type_traits>

#include "tests/cluster/aggregation_state_writer.h"

namespace mvl::testing {

namespace {

namespace agg = aggregation_code;

bool is_null_value(std::int64_t v) {
    return v == std::numeric_limits<std::int64_t>::min();
}
bool is_null_value(double v) {
    return std::isnan(v);
}
bool is_null_value(const mvl::timespec& v) {
    return v.is_null();
}

__int128 nanoseconds_of(const mvl::timespec& t) {
    return static_cast<__int128>(t.seconds) * 1'000'000'000 + t.nanoseconds;
}

// The orders of the generic road: plain, or by magnitude (the magnitude of a whole time point).
bool less_plain(std::int64_t a, std::int64_t b) {
    return a < b;
}
bool less_plain(double a, double b) {
    return a < b;
}
bool less_plain(const mvl::timespec& a, const mvl::timespec& b) {
    return nanoseconds_of(a) < nanoseconds_of(b);
}
std::uint64_t magnitude(std::int64_t v) {
    const auto u = static_cast<std::uint64_t>(v);
    return v < 0 ? 0 - u : u;
}
bool less_magnitude(std::int64_t a, std::int64_t b) {
    return magnitude(a) < magnitude(b);
}
bool less_magnitude(double a, double b) {
    return std::fabs(a) < std::fabs(b);
}
bool less_magnitude(const mvl::timespec& a, const mvl::timespec& b) {
    const __int128 x = nanoseconds_of(a), y = nanoseconds_of(b);
    return (x < 0 ? -x : x) < (y < 0 ? -y : y);
}

std::int64_t wrapped_sum(unsigned __int128 v) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(v));
}

template <class T>
void put_value(state_writer& w, const T& v) {
    if constexpr (std::is_same_v<T, mvl::timespec>)
        w.fixed_time(v);
    else if constexpr (std::is_same_v<T, double>)
        w.real(v);
    else
        w.le(static_cast<std::uint64_t>(v));
}

template <class T>
constexpr std::uint8_t point_tag = std::is_same_v<T, double>         ? 4
                                   : std::is_same_v<T, std::int64_t> ? 5
                                                                     : 6;

// Calls f(time, value) for each present, non-null row of the spans, in order.
template <class T, class F>
void for_each_row(std::span<const column_span> spans, F&& f) {
    for (const column_span& s : spans) {
        const std::vector<T>& values = std::get<std::vector<T>>(s.cells->values);
        const std::uint8_t* present = s.cells->present.data();
        for (std::size_t k = s.first; k < s.last; ++k)
            if (present[k] != 0 && !is_null_value(values[k])) f(s.times[k], values[k]);
    }
}

// The accumulators of put_sum(): a double fold over every value, an int64 fold for int64 columns.
template <class T, class Real, class Whole>
void put_fold(state_writer& w, std::span<const column_span> spans, bool whole_too, double real_start,
              std::int64_t whole_start, Real fold_real, Whole fold_whole) {
    double real = real_start;
    std::int64_t whole = whole_start;
    std::uint64_t n = 0;
    for_each_row<T>(spans, [&](const mvl::timespec&, const T& v) {
        real = fold_real(real, static_cast<double>(v));
        if constexpr (std::is_same_v<T, std::int64_t>) whole = fold_whole(whole, v);
        ++n;
    });
    if (n == 0) {
        w.u8(0);
        return;
    }
    w.u8(whole_too ? 11 : 10);
    w.varint(n);
    w.real(real);
    if (whole_too) w.le(static_cast<std::uint64_t>(whole));
}

template <class T>
bool put_typed(state_writer& w, std::uint8_t code, std::span<const column_span> spans) {
    constexpr bool numbers = !std::is_same_v<T, mvl::timespec>;
    switch (code) {
        case agg::count: {
            std::uint64_t n = 0;
            for_each_row<T>(spans, [&](const mvl::timespec&, const T&) { ++n; });
            w.u8(1);
            w.varint(n);
            return true;
        }
        case agg::first:
        case agg::last:
        case agg::min:
        case agg::max:
        case agg::abs_min:
        case agg::abs_max: {
            // The generic road's pick: the first row for first, min_element (the first least) and
            // max_element (the first greatest) for the others.
            const bool magnitude_order = code == agg::abs_min || code == agg::abs_max;
            const bool least = code == agg::min || code == agg::abs_min;
            std::uint64_t n = 0;
            mvl::timespec at;
            T best{};
            for_each_row<T>(spans, [&](const mvl::timespec& t, const T& v) {
                bool take = n == 0 || code == agg::last;
                if (!take && code != agg::first) {
                    const bool below = magnitude_order ? less_magnitude(v, best) : less_plain(v, best);
                    const bool above = magnitude_order ? less_magnitude(best, v) : less_plain(best, v);
                    take = least ? below : above;
                }
                if (take) {
                    at = t;
                    best = v;
                }
                ++n;
            });
            if (n == 0) {
                w.u8(0);
                return true;
            }
            w.u8(point_tag<T>);
            w.fixed_time(at);
            w.le(code == agg::first || code == agg::last ? 1 : n);
            put_value(w, best);
            return true;
        }
        default:
            break;
    }
    if constexpr (!numbers) {
        return false;
    } else {
        constexpr bool integers = std::is_same_v<T, std::int64_t>;
        switch (code) {
            case agg::sum:
            case agg::mean:
                put_fold<T>(
                    w, spans, integers, 0, 0, [](double a, double x) { return a + x; },
                    [](std::int64_t a, std::int64_t x) {
                        return wrapped_sum(static_cast<unsigned __int128>(a) + x);
                    });
                return true;
            case agg::sum_of_abs:
                put_fold<T>(
                    w, spans, integers, 0, 0, [](double a, double x) { return a + std::fabs(x); },
                    [](std::int64_t a, std::int64_t x) {
                        return wrapped_sum(static_cast<unsigned __int128>(a) + magnitude(x));
                    });
                return true;
            case agg::sum_of_squares:
            case agg::quadratic_mean:
                put_fold<T>(
                    w, spans, integers, 0, 0, [](double a, double x) { return a + x * x; },
                    [](std::int64_t a, std::int64_t x) {
                        const auto u = static_cast<std::uint64_t>(x);
                        return wrapped_sum(static_cast<unsigned __int128>(a) + u * u);
                    });
                return true;
            case agg::product:
                put_fold<T>(
                    w, spans, integers, 1, 1, [](double a, double x) { return a * x; },
                    [](std::int64_t a, std::int64_t x) {
                        return wrapped_sum(static_cast<unsigned __int128>(static_cast<std::uint64_t>(a)) *
                                           static_cast<std::uint64_t>(x));
                    });
                return true;
            case agg::harmonic_mean:
                put_fold<T>(
                    w, spans, false, 0, 0, [](double a, double x) { return a + 1 / x; },
                    [](std::int64_t a, std::int64_t) { return a; });
                return true;
            case agg::spread: {
                std::uint64_t n = 0;
                mvl::timespec least_at, greatest_at;
                T least{}, greatest{};
                for_each_row<T>(spans, [&](const mvl::timespec& t, const T& v) {
                    if (n == 0 || v < least) {
                        least = v;
                        least_at = t;
                    }
                    if (n == 0 || greatest < v) {
                        greatest = v;
                        greatest_at = t;
                    }
                    ++n;
                });
                if (n == 0) {
                    w.u8(0);
                    return true;
                }
                w.u8(integers ? 23 : 22);
                w.varint(n);
                w.fixed_time(least_at);
                w.le(1);
                put_value(w, least);
                w.fixed_time(greatest_at);
                w.le(1);
                put_value(w, greatest);
                return true;
            }
            default:
                return false;
        }
    }
}

}  // namespace

bool put_typed_aggregation_state(std::vector<std::uint8_t>& out, std::uint8_t code,
                                 std::span<const column_span> spans) {
    if (spans.empty()) return false;
    const std::size_t kind = spans.front().cells->values.index();
    for (const column_span& s : spans)
        if (s.cells->values.index() != kind) return false;
    state_writer w{out};
    const std::size_t before = out.size();
    bool written = false;
    if (std::holds_alternative<std::vector<std::int64_t>>(spans.front().cells->values))
        written = put_typed<std::int64_t>(w, code, spans);
    else if (std::holds_alternative<std::vector<double>>(spans.front().cells->values))
        written = put_typed<double>(w, code, spans);
    else if (std::holds_alternative<std::vector<mvl::timespec>>(spans.front().cells->values))
        written = put_typed<mvl::timespec>(w, code, spans);
    if (!written) out.resize(before);
    return written;
}

}  // namespace mvl::testing
