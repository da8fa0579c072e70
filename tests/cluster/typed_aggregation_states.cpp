/*
 * Turns the typed cells of a column into one summary and writes aggregation states from it without
 * going back to the rows. summarise_column() checks that the spans share a value type, and
 * summarise() then collects picks and folds in a single pass. put_summarised_state() chooses the
 * parts a code needs and appends the state to the output. A light summary leaves out the magnitude
 * picks and the folds past the sum, so summary_answers() decides whether a code may use it. A null
 * summary or a false result means no state was written, and the output is as before.
 */
#include "tests/cluster/typed_aggregation_states.h"

#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

#include "tests/cluster/aggregation_state_writer.h"

namespace mvl::testing {

// Named, not anonymous: column_summary holds them.
namespace typed_states {

// One chosen row, its time and value. The default contents mean nothing until a row has been kept,
// so readers look at the summary's `n` first.
template <class T>
struct picked {
    mvl::timespec at;
    T value{};
};

// A double fold over every value and, for int64 columns, its wrapping int64 twin.
struct fold {
    double real = 0;
    std::int64_t whole = 0;
};

// What every typed code needs of one column's rows. The generic road's picks: the first row for
// first, the last for last, min_element (the first least) and max_element (the first greatest)
// for the others; spread is the plain least and greatest. The folds add in row order, as the
// answer's bytes depend on that order.
template <class T>
struct typed_summary {
    bool full = false;  // the magnitude picks and the folds past the sum kept too
    std::uint64_t n = 0;
    picked<T> first, last, least, greatest, least_magnitude, greatest_magnitude;
    // The product starts from 1 in both twins and the others from 0, so the first row needs no
    // special case in the folds.
    fold sum, sum_of_abs, sum_of_squares, product{1, 1}, reciprocals;
};

}  // namespace typed_states

namespace {

using typed_states::fold;
using typed_states::picked;
using typed_states::typed_summary;

namespace agg = aggregation_code;

// The smallest int64 marks a null, so such a cell is skipped by the summary even if it is flagged
// present.
bool is_null_value(std::int64_t v) {
    return v == std::numeric_limits<std::int64_t>::min();
}
// NaN marks a null. Skipping it also keeps it out of the comparisons, where it would be neither
// less nor greater than anything.
bool is_null_value(double v) {
    return std::isnan(v);
}
bool is_null_value(const mvl::timespec& v) {
    return v.is_null();
}

// 128 bits are needed: seconds beyond about 9.2 billion would overflow an int64 once multiplied by
// a billion.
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
    // Negation in unsigned arithmetic, so -5 gives 5 and even the smallest int64 has a magnitude,
    // 2^63, without signed overflow.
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
    // A time point before the epoch counts by its distance from it: -3 s is greater than 2 s here.
    return (x < 0 ? -x : x) < (y < 0 ? -y : y);
}

// Keeps the low 64 bits, so results wrap modulo 2^64: the greatest int64 plus 1 becomes the
// smallest. The folds work in unsigned types for this reason, as signed overflow would be
// undefined.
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

// The tag in front of a point state tells the reader the value's type: 4 double, 5 int64, 6 time
// point.
template <class T>
constexpr std::uint8_t point_tag = std::is_same_v<T, double>         ? 4
                                   : std::is_same_v<T, std::int64_t> ? 5
                                                                     : 6;

// A pick's row and value replaced when `take`, by selects rather than branches.
template <class T>
void take_if(bool take, T& value, const mvl::timespec*& at, const T& v, const mvl::timespec* t) {
    value = take ? v : value;
    at = take ? t : at;
}

// One pass over the present, non-null rows of the spans, in order.
template <class T, bool full>
typed_summary<T> summarise(std::span<const column_span> spans) {
    constexpr bool numbers = !std::is_same_v<T, mvl::timespec>;
    constexpr bool integers = std::is_same_v<T, std::int64_t>;
    typed_summary<T> s;
    s.full = full;
    // The picks' rows by address while the pass runs: selecting a pointer stays branch-free.
    const mvl::timespec *first_at = nullptr, *last_at = nullptr, *least_at = nullptr, *greatest_at = nullptr,
                        *least_magnitude_at = nullptr, *greatest_magnitude_at = nullptr;
    T first{}, last{}, least{}, greatest{}, least_magnitude{}, greatest_magnitude{};
    // Copied from the summary, so the product's starting 1 comes along. The pass works on these
    // locals and writes them back at the end.
    fold sum = s.sum, sum_of_abs = s.sum_of_abs, sum_of_squares = s.sum_of_squares, product = s.product,
         reciprocals = s.reciprocals;
    std::uint64_t n = 0;
    for (const column_span& span : spans) {
        // std::get throws when the cells hold another type; summarise_column() has compared the
        // types of the spans before it gets here.
        const T* values = std::get<std::vector<T>>(span.cells->values).data();
        const std::uint8_t* present = span.cells->present.data();
        for (std::size_t k = span.first; k < span.last; ++k) {
            // Read before the presence flag is looked at, so the vector needs a cell for absent
            // rows as well.
            const T v = values[k];
            if (present[k] == 0 || is_null_value(v)) continue;
            // Times are indexed like the cells, from the start of the arrays and not from
            // span.first.
            const mvl::timespec* t = span.times + k;
            // The first kept row seeds every pick, so no artificial least or greatest value is
            // needed.
            if (n == 0) {
                first = last = least = greatest = least_magnitude = greatest_magnitude = v;
                first_at = last_at = least_at = greatest_at = least_magnitude_at = greatest_magnitude_at = t;
            } else {
                // The comparisons are strict, so on a tie the earlier row stays: for 3, 1, 1 the
                // least is the second row, with its time. Using <= would change the time written
                // in the answer.
                take_if(less_plain(v, least), least, least_at, v, t);
                take_if(less_plain(greatest, v), greatest, greatest_at, v, t);
                if constexpr (full) {
                    take_if(less_magnitude(v, least_magnitude), least_magnitude, least_magnitude_at, v, t);
                    take_if(less_magnitude(greatest_magnitude, v), greatest_magnitude, greatest_magnitude_at,
                            v, t);
                }
                last = v;
                last_at = t;
            }
            if constexpr (numbers) {
                const auto x = static_cast<double>(v);
                sum.real = sum.real + x;
                // A negative value is widened as a large unsigned number, and the low 64 bits
                // still come out right: 2 plus -5 gives -3. The double beside it rounds int64
                // values beyond 2^53; this twin does not.
                if constexpr (integers)
                    sum.whole = wrapped_sum(static_cast<unsigned __int128>(sum.whole) + v);
                if constexpr (full) {
                    sum_of_abs.real = sum_of_abs.real + std::fabs(x);
                    sum_of_squares.real = sum_of_squares.real + x * x;
                    product.real = product.real * x;
                    // A zero cell adds an infinity, which stays in the accumulator. The int64 twin
                    // of this fold is not maintained, and put_state() does not write it.
                    reciprocals.real = reciprocals.real + 1 / x;
                }
                if constexpr (integers && full) {
                    // Squares and products need no sign handling modulo 2^64: -3 taken as unsigned
                    // and multiplied by itself leaves 9 in the low 64 bits.
                    const auto u = static_cast<std::uint64_t>(v);
                    sum_of_abs.whole =
                        wrapped_sum(static_cast<unsigned __int128>(sum_of_abs.whole) + magnitude(v));
                    sum_of_squares.whole =
                        wrapped_sum(static_cast<unsigned __int128>(sum_of_squares.whole) + u * u);
                    product.whole = wrapped_sum(
                        static_cast<unsigned __int128>(static_cast<std::uint64_t>(product.whole)) * u);
                }
            }
            ++n;
        }
    }
    s.n = n;
    // Without a kept row the time pointers are still null, so this return must come before they
    // are followed.
    if (n == 0) return s;
    // The times are copied out here, so the finished summary holds no pointer into the rows.
    s.first = {*first_at, first};
    s.last = {*last_at, last};
    s.least = {*least_at, least};
    s.greatest = {*greatest_at, greatest};
    if constexpr (full) {
        s.least_magnitude = {*least_magnitude_at, least_magnitude};
        s.greatest_magnitude = {*greatest_magnitude_at, greatest_magnitude};
    }
    s.sum = sum;
    s.sum_of_abs = sum_of_abs;
    s.sum_of_squares = sum_of_squares;
    s.product = product;
    s.reciprocals = reciprocals;
    return s;
}

// The state of put_sum(): the count, the double accumulator and, when asked, the int64 one.
void put_fold(state_writer& w, std::uint64_t n, const fold& f, bool whole_too) {
    // No rows gives the empty state, a single 0 byte, and not a fold with count 0.
    if (n == 0) {
        w.u8(0);
        return;
    }
    w.u8(whole_too ? 11 : 10);
    w.varint(n);
    w.real(f.real);
    if (whole_too) w.le(static_cast<std::uint64_t>(f.whole));
}

// A point's row time, how many rows it stands for and its value (its tag before it, if any).
template <class T>
void put_point(state_writer& w, const picked<T>& p, std::uint64_t standing_for) {
    w.fixed_time(p.at);
    w.le(standing_for);
    put_value(w, p.value);
}

// Writes the state for one code, or returns false when the code does not apply to this value type.
// It trusts that the summary holds the parts it reads; put_summarised_state() checks that
// beforehand.
template <class T>
bool put_state(state_writer& w, std::uint8_t code, const typed_summary<T>& s) {
    constexpr bool numbers = !std::is_same_v<T, mvl::timespec>;
    switch (code) {
        // A count has no empty state: zero rows are written as tag 1 and count 0.
        case agg::count:
            w.u8(1);
            w.varint(s.n);
            return true;
        case agg::first:
        case agg::last:
        case agg::min:
        case agg::max:
        case agg::abs_min:
        case agg::abs_max: {
            if (s.n == 0) {
                w.u8(0);
                return true;
            }
            const picked<T>& p = code == agg::first     ? s.first
                                 : code == agg::last    ? s.last
                                 : code == agg::min     ? s.least
                                 : code == agg::max     ? s.greatest
                                 : code == agg::abs_min ? s.least_magnitude
                                                        : s.greatest_magnitude;
            w.u8(point_tag<T>);
            // First and last stand for one row, the other picks for the rows they were chosen
            // from: with five rows kept, max writes 5 and first writes 1.
            put_point(w, p, code == agg::first || code == agg::last ? 1 : s.n);
            return true;
        }
        default:
            break;
    }
    // Time points have counts and picks here but no folds or spread, so those codes are declined.
    if constexpr (!numbers) {
        return false;
    } else {
        constexpr bool integers = std::is_same_v<T, std::int64_t>;
        switch (code) {
            case agg::sum:
            case agg::mean:
                // Mean shares the state of sum, since the count travels with it: 2, 4 and 9 give
                // count 3 and sum 15, from which a mean of 5 follows.
                put_fold(w, s.n, s.sum, integers);
                return true;
            case agg::sum_of_abs:
                put_fold(w, s.n, s.sum_of_abs, integers);
                return true;
            case agg::sum_of_squares:
            case agg::quadratic_mean:
                put_fold(w, s.n, s.sum_of_squares, integers);
                return true;
            case agg::product:
                put_fold(w, s.n, s.product, integers);
                return true;
            case agg::harmonic_mean:
                // Written without the int64 accumulator for int64 columns too, so the tag is 10
                // for both number types. Cells 2 and 4 give count 2 and 0.75.
                put_fold(w, s.n, s.reciprocals, false);
                return true;
            case agg::spread:
                if (s.n == 0) {
                    w.u8(0);
                    return true;
                }
                // Both ends follow the count as points without tags, least first, and each stands
                // for one row.
                w.u8(integers ? 23 : 22);
                w.varint(s.n);
                put_point(w, s.least, 1);
                put_point(w, s.greatest, 1);
                return true;
            default:
                return false;
        }
    }
}

}  // namespace

// Holds the summary of whichever value type the column has; std::visit brings the type back when a
// state is written.
struct column_summary {
    std::variant<typed_states::typed_summary<std::int64_t>, typed_states::typed_summary<double>,
                 typed_states::typed_summary<mvl::timespec>>
        of;
};

namespace {

template <class T>
std::shared_ptr<const column_summary> summary_of(std::span<const column_span> spans, bool full) {
    // The runtime flag picks one of two compiled passes, so the row loop does not test it.
    return std::make_shared<const column_summary>(
        column_summary{full ? summarise<T, true>(spans) : summarise<T, false>(spans)});
}

}  // namespace

// Null for no spans, for spans of differing value types and for a type outside the three below.
// Spans whose rows are all absent or null still give a summary, with n at 0, from which the empty
// states are written.
std::shared_ptr<const column_summary> summarise_column(std::span<const column_span> spans, bool full) {
    if (spans.empty()) return nullptr;
    const std::size_t kind = spans.front().cells->values.index();
    for (const column_span& s : spans)
        if (s.cells->values.index() != kind) return nullptr;
    const shard_values& values = spans.front().cells->values;
    if (std::holds_alternative<std::vector<std::int64_t>>(values))
        return summary_of<std::int64_t>(spans, full);
    if (std::holds_alternative<std::vector<double>>(values)) return summary_of<double>(spans, full);
    if (std::holds_alternative<std::vector<mvl::timespec>>(values))
        return summary_of<mvl::timespec>(spans, full);
    return nullptr;
}

// Judges the code alone. A listed code can still be declined for a time column, as sum is, so the
// result of the put call has to be checked as well. The list has to match the cases of
// put_state().
bool typed_road_takes(std::uint8_t code) {
    namespace agg = aggregation_code;
    switch (code) {
        case agg::count:
        case agg::first:
        case agg::last:
        case agg::min:
        case agg::max:
        case agg::abs_min:
        case agg::abs_max:
        case agg::sum:
        case agg::mean:
        case agg::sum_of_abs:
        case agg::sum_of_squares:
        case agg::quadratic_mean:
        case agg::product:
        case agg::harmonic_mean:
        case agg::spread:
            return true;
        default:
            return false;
    }
}

// Names the codes whose parts are filled in by the full pass alone. A new code that reads such a
// part must be added here, or a light summary would answer it with starting values.
bool needs_full_summary(std::uint8_t code) {
    namespace agg = aggregation_code;
    return code == agg::abs_min || code == agg::abs_max || code == agg::sum_of_abs ||
           code == agg::sum_of_squares || code == agg::quadratic_mean || code == agg::product ||
           code == agg::harmonic_mean;
}

bool summary_answers(const column_summary& summary, std::uint8_t code) {
    // A full summary passes for every code and a light one for those outside needs_full_summary().
    // Unknown codes pass too and are declined later by put_state().
    return !needs_full_summary(code) || std::visit([](const auto& s) { return s.full; }, summary.of);
}

bool put_summarised_state(std::vector<std::uint8_t>& out, std::uint8_t code, const column_summary& summary) {
    if (!summary_answers(summary, code)) return false;
    state_writer w{out};
    const std::size_t before = out.size();
    const bool written = std::visit([&](const auto& s) { return put_state(w, code, s); }, summary.of);
    // Cuts the output back to its earlier length, so a declined code leaves no partial state.
    if (!written) out.resize(before);
    return written;
}

bool put_typed_aggregation_state(std::vector<std::uint8_t>& out, std::uint8_t code,
                                 std::span<const column_span> spans) {
    // Summarises for this one code, with the full pass only when the code needs it. For several
    // codes over the same spans, one summary can be kept and given to put_summarised_state()
    // instead.
    const std::shared_ptr<const column_summary> summary = summarise_column(spans, needs_full_summary(code));
    return summary != nullptr && put_summarised_state(out, code, *summary);
}

}  // namespace mvl::testing
