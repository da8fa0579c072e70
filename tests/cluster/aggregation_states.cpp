/*
 * Turns a bucket's stored rows into the bytes of one aggregation's state, appended to the caller's
 * buffer through state_writer. put_aggregation_state is the way in: it drops null values, refuses
 * codes and value kinds that have no state, answers empty input itself and then hands the rows to
 * one of the put_ helpers. The helpers rely on that order, as they expect rows of a single fitting
 * kind, and several read the first row unasked. A state opens with a byte for its layout, which
 * often depends on the kind of value.
 */
#include "tests/cluster/aggregation_states.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <variant>

#include "runtime/serialization/primitives.h"
#include "tests/cluster/aggregation_state_writer.h"

namespace mvl::testing {

namespace {

namespace code = aggregation_code;

// The kinds of values: the alternative index of row_value.
constexpr std::size_t int64_values = 0, double_values = 1, text_values = 2, time_values = 3;

// For numbers only: std::get throws on a text or a time. An int64 beyond 2^53 may be rounded.
double as_double(const row_value& v) {
    return std::holds_alternative<double>(v) ? std::get<double>(v)
                                             : static_cast<double>(std::get<std::int64_t>(v));
}

// 128 bits, because 64-bit seconds times a billion can exceed 64 bits.
__int128 time_ns(const mvl::timespec& t) {
    return static_cast<__int128>(t.seconds) * 1'000'000'000 + t.nanoseconds;
}

// Orders values of one kind, by magnitude when asked (the magnitude of a whole time point).
bool value_less(const row_value& a, const row_value& b, bool magnitude) {
    // a's kind decides, and b must hold the same kind or std::get throws.
    if (const auto* x = std::get_if<std::int64_t>(&a)) {
        const std::int64_t y = std::get<std::int64_t>(b);
        if (!magnitude) return *x < y;
        // Negates as unsigned, since the lowest int64 has no positive counterpart: it gives 2^63,
        // and -3 gives 3.
        const auto mag = [](std::int64_t v) {
            const auto u = static_cast<std::uint64_t>(v);
            return v < 0 ? 0 - u : u;
        };
        return mag(*x) < mag(y);
    }
    if (const auto* x = std::get_if<double>(&a))
        return magnitude ? std::fabs(*x) < std::fabs(std::get<double>(b)) : *x < std::get<double>(b);
    // Compares the instant as a whole, not its parts: {-1, 250} is -999,999,750 ns, with a
    // magnitude of 999,999,750. A text would throw here; the caller lets only numbers and times
    // through.
    const __int128 x = time_ns(std::get<mvl::timespec>(a)), y = time_ns(std::get<mvl::timespec>(b));
    return magnitude ? (x < 0 ? -x : x) < (y < 0 ? -y : y) : x < y;
}

// A selected point of a number or a time: 4 double, 5 int64, 6 time point.
void put_point(state_writer& w, const stored_row& r, std::uint64_t count) {
    // The layout is kind byte, the row's time, count, then the value at fixed width. A text must
    // not come here, as it would be taken for an int64 and throw.
    const std::size_t kind = r.value.index();
    w.u8(kind == double_values ? 4 : kind == int64_values ? 5 : 6);
    w.fixed_time(r.time);
    w.le(count);
    if (kind == time_values)
        w.fixed_time(std::get<mvl::timespec>(r.value));
    else if (kind == double_values)
        w.real(std::get<double>(r.value));
    else
        w.le(static_cast<std::uint64_t>(std::get<std::int64_t>(r.value)));
}

// 10 for doubles, 11 for int64: the accumulated value over the rows.
void put_sum(state_writer& w, const std::vector<stored_row>& rows, bool integers, double start,
             double (*fold_real)(double, double), std::int64_t (*fold_int)(std::int64_t, std::int64_t),
             std::int64_t int_start) {
    double real = start;
    std::int64_t whole = int_start;
    for (const stored_row& r : rows) {
        // The double is folded for integers too, because their state carries both results. Summing
        // the int64 values 2 and 3 writes 11, the count 2, 5.0 and then 5.
        real = fold_real(real, as_double(r.value));
        if (integers) whole = fold_int(whole, std::get<std::int64_t>(r.value));
    }
    w.u8(integers ? 11 : 10);
    w.varint(rows.size());
    w.real(real);
    if (integers) w.le(static_cast<std::uint64_t>(whole));
}

// Keeps the low 64 bits, so integer results wrap around: the highest int64 plus 1 becomes the
// lowest.
std::int64_t wrapped(unsigned __int128 v) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(v));
}

// Writes the count and the sums of the powers 1 to powers, under byte 24, 25 or 26 for 2, 3 or 4
// powers. The values 1, 2, 3 with two powers give the sums 6 and 14. powers must be at least 2, as
// the subtraction is unsigned.
void put_moments(state_writer& w, const std::vector<stored_row>& rows, std::size_t powers) {
    w.u8(static_cast<std::uint8_t>(24 + (powers - 2)));
    w.varint(rows.size());
    for (std::size_t p = 1; p <= powers; ++p) {
        double sum = 0;
        for (const stored_row& r : rows) sum += std::pow(as_double(r.value), static_cast<double>(p));
        w.real(sum);
    }
}

// Writes each distinct value with the number of times it occurs: 'a', 'b', 'a' gives 2 entries,
// 'a' twice and 'b' once. The map sorts by bytes, so the output doesn't depend on the order of the
// rows.
void put_distinct(state_writer& w, const std::vector<stored_row>& rows, std::size_t kind) {
    // Keyed by the value's bytes in the state, as a string: GCC 12 at -O3 warns falsely on
    // comparing byte vectors.
    std::map<std::string, std::uint64_t> seen;
    for (const stored_row& r : rows) {
        std::vector<std::uint8_t> key;
        state_writer k{key};
        // Writes into key and not into the state, in the very form the state needs, so the key is
        // copied out unchanged below. Doubles are told apart by their bits, which makes 0.0 and
        // -0.0 two values.
        k.value(r.value);
        ++seen[std::string(key.begin(), key.end())];
    }
    w.u8(kind == text_values ? 27 : kind == double_values ? 28 : kind == int64_values ? 29 : 30);
    w.varint(seen.size());
    for (const auto& [key, times] : seen) {
        w.out.insert(w.out.end(), key.begin(), key.end());
        w.varint(times);
    }
}

// Counts the places where a value differs from the one before: 1, 1, 2, 1 has 2 changes, a single
// row none. It compares with ==, so 0.0 next to -0.0 is no change. rows must not be empty.
void put_adjacent(state_writer& w, const std::vector<stored_row>& rows, std::size_t kind) {
    std::uint64_t changes = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) changes += rows[i].value == rows[i - 1].value ? 0 : 1;
    w.u8(kind == text_values ? 15 : kind == double_values ? 16 : kind == int64_values ? 17 : 18);
    w.varint(rows.size());
    w.value(rows.front().value);
    w.value(rows.back().value);
    w.varint_time(rows.front().time);
    w.varint(changes);
}

// Adds up the distances between neighbours, so 5, 2, 9 gives 3 + 7 = 10, and depends on the order
// of the rows. rows must not be empty.
void put_abs_changes(state_writer& w, const std::vector<stored_row>& rows, bool integers) {
    w.u8(integers ? 20 : 19);
    w.varint(rows.size());
    w.value(rows.front().value);
    w.value(rows.back().value);
    w.varint_time(rows.front().time);
    if (integers) {
        std::uint64_t total = 0;
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const std::int64_t a = std::get<std::int64_t>(rows[i - 1].value),
                               b = std::get<std::int64_t>(rows[i].value);
            // Subtracts the smaller from the larger as unsigned, because the distance between two
            // int64 values can reach 2^64 - 1, which a signed difference can't hold.
            total += a < b ? static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a)
                           : static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b);
        }
        w.le(total);
    } else {
        double total = 0;
        for (std::size_t i = 1; i < rows.size(); ++i)
            total += std::fabs(as_double(rows[i].value) - as_double(rows[i - 1].value));
        w.real(total);
    }
}

// The product kept as a mantissa and a power of two, so that long runs neither overflow nor
// vanish.
void put_geometric(state_writer& w, const std::vector<stored_row>& rows) {
    double product = 1.0;
    std::int64_t exponent = 0;
    for (const stored_row& r : rows) {
        int e = 0;
        // frexp brings the product back to a mantissa from 0.5 to below 1 and the exponents add
        // up. For 4 and 8 both steps give 0.5 with exponent 3, so the state holds 0.5 and 6: 0.5 x
        // 2^6 = 32.
        product = std::frexp(product * as_double(r.value), &e);
        exponent += e;
    }
    w.u8(21);
    w.varint(rows.size());
    w.real(product);
    w.le(static_cast<std::uint64_t>(exponent));
}

}  // namespace

// Returns true once a state is appended; on false nothing has been written to out. The rows are
// used in the order given, which first, last and the functions over neighbours depend on.
bool put_aggregation_state(std::vector<std::uint8_t>& out, std::uint8_t kind,
                           const std::vector<stored_row>& stored) {
    state_writer w{out};
    if (kind == code::none) {
        w.u8(0);
        return true;
    }
    // The rows without null values: a copy only when there are nulls to leave out.
    const auto is_null = [](const stored_row& r) { return holds_null_marker(r.value); };
    std::vector<stored_row> without_nulls;
    const bool nulls = std::any_of(stored.begin(), stored.end(), is_null);
    // rows below refers to either vector without copying, so without_nulls has to live as long as
    // the function.
    if (nulls) std::remove_copy_if(stored.begin(), stored.end(), std::back_inserter(without_nulls), is_null);
    const std::vector<stored_row>& rows = nulls ? without_nulls : stored;
    // Answered before the checks on kinds, since counting doesn't look at the values. Without rows
    // it still writes its own layout with a 0, not the empty state used further down.
    if (kind == code::count) {
        w.u8(1);
        w.varint(rows.size());
        return true;
    }
    // The windowed and two-column functions have no state of a node's own.
    const bool stateful = kind <= code::distinct_count || kind == code::adjacent_count ||
                          kind == code::sum_of_abs || kind == code::sum_of_abs_changes;
    if (!stateful) return false;
    // No rows pass as doubles, a kind that the checks below accept for each stateful code, so they
    // reach the empty state.
    const std::size_t values = rows.empty() ? double_values : rows.front().value.index();
    // Mixed kinds are refused here because the helpers read each value as the kind of the first
    // and would throw.
    if (!std::all_of(rows.begin(), rows.end(),
                     [&](const stored_row& r) { return r.value.index() == values; }))
        return false;
    const bool numbers = values == int64_values || values == double_values;
    const bool integers = values == int64_values;
    const bool ordered = numbers || values == time_values;
    // What each code takes: every kind, ordered values (numbers and times), or numbers only.
    switch (kind) {
        case code::first:
        case code::last:
        case code::distinct_count:
        case code::adjacent_count:
            break;
        case code::min:
        case code::max:
        case code::abs_min:
        case code::abs_max:
            if (!ordered) return false;
            break;
        default:
            if (!numbers) return false;
    }
    // Has to come before the second switch, where front(), back() and the dereferenced min_element
    // need at least one row.
    if (rows.empty()) {
        w.u8(0);
        return true;
    }
    switch (kind) {
        case code::first:
        case code::last: {
            const stored_row& r = kind == code::first ? rows.front() : rows.back();
            // A number or a time goes out with the count 1, while the text layout below carries
            // the number of rows.
            if (values != text_values) {
                put_point(w, r, 1);
                return true;
            }
            // A byte-string point: its time, the row count, the present marker and the text.
            w.u8(3);
            w.fixed_time(r.time);
            w.le(rows.size());
            // A present text is marked wire_true here but wire_false in optional_bytes, so that
            // method can't stand in for these two lines.
            w.u8(serialization::wire_true);
            w.bytes(std::get<std::string>(r.value));
            return true;
        }
        case code::min:
        case code::max:
        case code::abs_min:
        case code::abs_max: {
            const bool magnitude = kind == code::abs_min || kind == code::abs_max;
            const auto less = [&](const stored_row& a, const stored_row& b) {
                return value_less(a.value, b.value, magnitude);
            };
            const bool least = kind == code::min || kind == code::abs_min;
            // Among equal values both algorithms return the first, so the point has the time of
            // the earliest such row given: abs_max over -7, 7 selects -7.
            put_point(w,
                      least ? *std::min_element(rows.begin(), rows.end(), less)
                            : *std::max_element(rows.begin(), rows.end(), less),
                      rows.size());
            return true;
        }
        // One state serves both, since it holds the count beside the sum.
        case code::sum:
        case code::mean:
            put_sum(
                w, rows, integers, 0, [](double a, double x) { return a + x; },
                [](std::int64_t a, std::int64_t x) { return wrapped(static_cast<unsigned __int128>(a) + x); },
                0);
            return true;
        case code::sum_of_abs:
            put_sum(
                w, rows, integers, 0, [](double a, double x) { return a + std::fabs(x); },
                [](std::int64_t a, std::int64_t x) {
                    // Takes the magnitude as unsigned, so the lowest int64 doesn't overflow on
                    // negation.
                    const auto u = static_cast<std::uint64_t>(x);
                    return wrapped(static_cast<unsigned __int128>(a) + (x < 0 ? 0 - u : u));
                },
                0);
            return true;
        case code::sum_of_squares:
        case code::quadratic_mean:
            put_sum(
                w, rows, integers, 0, [](double a, double x) { return a + x * x; },
                [](std::int64_t a, std::int64_t x) {
                    // The low 64 bits of a square are the same for signed and unsigned factors: -3
                    // still gives 9, and overflow wraps instead of being undefined.
                    const auto u = static_cast<std::uint64_t>(x);
                    return wrapped(static_cast<unsigned __int128>(a) + u * u);
                },
                0);
            return true;
        case code::product:
            // Starts from 1, the neutral value of a product, in both the double and the integer
            // fold.
            put_sum(
                w, rows, integers, 1, [](double a, double x) { return a * x; },
                [](std::int64_t a, std::int64_t x) {
                    return wrapped(static_cast<unsigned __int128>(static_cast<std::uint64_t>(a)) *
                                   static_cast<std::uint64_t>(x));
                },
                1);
            return true;
        case code::harmonic_mean:
            // Passes false even for int64 rows, because reciprocals are fractions: the state is
            // always the double one and the integer fold is never called. The values 2 and 4 give
            // 0.75 with the count 2.
            put_sum(
                w, rows, false, 0, [](double a, double x) { return a + 1 / x; },
                [](std::int64_t a, std::int64_t) { return a; }, 0);
            return true;
        case code::geometric_mean:
            put_geometric(w, rows);
            return true;
        case code::spread: {
            const auto less = [](const stored_row& a, const stored_row& b) {
                return value_less(a.value, b.value, false);
            };
            const stored_row& least = *std::min_element(rows.begin(), rows.end(), less);
            const stored_row& greatest = *std::max_element(rows.begin(), rows.end(), less);
            w.u8(integers ? 23 : 22);
            w.varint(rows.size());
            // Both ends are written with their own time and a count of 1; the number of rows
            // stands once, ahead of them.
            for (const stored_row* r : {&least, &greatest}) {
                w.fixed_time(r->time);
                w.le(1);
                if (integers)
                    w.le(static_cast<std::uint64_t>(std::get<std::int64_t>(r->value)));
                else
                    w.real(std::get<double>(r->value));
            }
            return true;
        }
        case code::skewness:
            put_moments(w, rows, 3);
            return true;
        case code::kurtosis:
            put_moments(w, rows, 4);
            return true;
        case code::distinct_count:
            put_distinct(w, rows, values);
            return true;
        case code::adjacent_count:
            put_adjacent(w, rows, values);
            return true;
        case code::sum_of_abs_changes:
            put_abs_changes(w, rows, integers);
            return true;
        default:
            // The codes 12 to 15 share one state of count, sum and sum of squares.
            if (kind >= code::sample_variance && kind <= code::population_stddev) {
                put_moments(w, rows, 2);
                return true;
            }
            return false;
    }
}

}  // namespace mvl::testing
