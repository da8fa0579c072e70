/*
 * Merges partial aggregation states, two at a time, into one. merge_in_order() folds a list
 * through merge_aggregation_states(), which compares the variant indexes of both sides, asks
 * rule_combines() whether the rule works on that alternative, and lets combine() unpack it for a
 * typed helper. A pair that cannot be merged comes back as the invalid alternative, not as an
 * exception. The alternatives are addressed by number, so a change to their order in
 * aggregation_state must be carried into rule_combines(), combine() and point_values_equal()
 * together.
 */
#include "client/wire/aggregation_merge.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>

#include "runtime/log/log.h"

namespace mvl::query {

namespace {

using state = aggregation_state;

// A default-constructed state holds alternative 0, which is why a fresh aggregation_state serves
// as the empty start of a fold.
constexpr std::size_t empty_index = 0;
constexpr std::size_t invalid_index = 2;

state invalid() {
    return state(std::in_place_index<invalid_index>);
}

// Stricter than bytes_equal_by_content(): an absent buffer equals another absent one but not a
// present buffer of length zero.
bool same_bytes(const state_buffer& a, const state_buffer& b) noexcept {
    if (!a || !b) return !a && !b;
    return a->size() == b->size() && (a->size() == 0 || std::memcmp(a->data(), b->data(), a->size()) == 0);
}

// Treats an absent buffer as zero bytes long. The length test comes before memcmp so that no null
// pointer is dereferenced or passed to it.
bool bytes_equal_by_content(const state_buffer& a, const state_buffer& b) noexcept {
    const std::size_t na = a ? a->size() : 0;
    const std::size_t nb = b ? b->size() : 0;
    return na == nb && (na == 0 || std::memcmp(a->data(), b->data(), na) == 0);
}

bool is_null(double v) noexcept {
    return std::isnan(v);
}
bool is_null(std::int64_t v) noexcept {
    return v == int64_null;
}
bool is_null(const mvl::timespec& v) noexcept {
    return v == mvl::timespec::null();
}
bool is_null(const state_buffer& v) noexcept {
    return !v || v->size() == 0;
}

// Seconds decide first, so this orders by time only if nanoseconds stay within one second on both
// sides.
bool before(const mvl::timespec& a, const mvl::timespec& b) noexcept {
    return a.seconds != b.seconds ? a.seconds < b.seconds : a.nanoseconds < b.nanoseconds;
}

// Negates in unsigned arithmetic because negating the smallest int64 overflows as signed. That one
// value has no positive counterpart and comes back unchanged, still negative.
std::int64_t abs_wrapped(std::int64_t v) noexcept {
    const auto u = static_cast<std::uint64_t>(v);
    return static_cast<std::int64_t>(v < 0 ? 0 - u : u);
}

double abs_of(double v) noexcept {
    return std::fabs(v);
}
std::int64_t abs_of(std::int64_t v) noexcept {
    return abs_wrapped(v);
}
// The magnitude of the whole time, not of each field: -0.5 s is {-1, 500,000,000} and must
// come out as {0, 500,000,000}.
mvl::timespec abs_of(const mvl::timespec& v) noexcept {
    constexpr std::int64_t giga = 1'000'000'000;
    // Division and remainder truncate toward zero, so ns keeps the sign of the input here. The
    // borrow below then brings it into 0 to 999,999,999: {1, -250,000,000} becomes {0,
    // 750,000,000}.
    std::int64_t ns = v.nanoseconds % giga;
    std::uint64_t s =
        static_cast<std::uint64_t>(v.seconds) + static_cast<std::uint64_t>(v.nanoseconds / giga);
    if (ns < 0) {
        ns += giga;
        s -= 1;
    }
    if (static_cast<std::int64_t>(s) >= 0) return {static_cast<std::int64_t>(s), ns};
    // Whole negative seconds need their own branch: {-3, 0} gives {3, 0}, where the formula below
    // would give {2, 1,000,000,000}, with nanoseconds out of range.
    if (ns == 0) return {static_cast<std::int64_t>(0 - s), 0};
    // The fraction counts upward from the negative second, so it is turned round and one second is
    // given up: {-2, 250,000,000}, which is -1.75 s, gives {1, 750,000,000}.
    return {static_cast<std::int64_t>(0 - s - 1), giga - ns};
}

bool less(double a, double b) noexcept {
    return a < b;
}
bool less(std::int64_t a, std::int64_t b) noexcept {
    return a < b;
}
bool less(const mvl::timespec& a, const mvl::timespec& b) noexcept {
    return before(a, b);
}

// Goes through unsigned so that overflow wraps modulo 2^64 instead of being undefined behaviour.
std::int64_t wrapped_add(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t wrapped_mul(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
// Returned unsigned because the distance can exceed int64: between the smallest and the largest
// value it is 2^64 - 1.
std::uint64_t abs_difference(std::int64_t a, std::int64_t b) noexcept {
    return a < b ? static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a)
                 : static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b);
}

// min, max, abs_min, abs_max over one point alternative.
template <class Point>
state select_point(merge_rule rule, const Point& l, const Point& r) {
    // Nulls and zero counts must go before any comparison: a NaN is neither less nor greater and
    // would pass for a tie. The other side is returned whole, with its own count.
    if (is_null(l.value)) return state(r);
    if (is_null(r.value)) return state(l);
    if (l.count == 0) return state(r);
    if (r.count == 0) return state(l);
    // Whether the right value wins, and whether the two tie.
    bool right_wins = false;
    bool tie = false;
    switch (rule) {
        case merge_rule::min:
        case merge_rule::max: {
            const bool right_less = less(r.value, l.value);
            const bool left_less = less(l.value, r.value);
            right_wins = rule == merge_rule::min ? right_less : left_less;
            tie = !right_less && !left_less;
            break;
        }
        default: {  // abs_min, abs_max
            // Only the comparison uses magnitudes. The winner is copied with its sign, so abs_min
            // of -2 and 3 gives -2, while -2 and 2 tie and the timestamps decide.
            const auto ls = abs_of(l.value);
            const auto rs = abs_of(r.value);
            const bool right_less = less(rs, ls);
            const bool left_less = less(ls, rs);
            right_wins = rule == merge_rule::abs_min ? right_less : left_less;
            tie = !right_less && !left_less;
            break;
        }
    }
    // Within one fold a tie keeps the row met first, which is the earlier one; states of other
    // ranges arrive in any order, so a tie goes to the earlier row, and equal times to the left.
    if (tie) right_wins = before(r.timestamp, l.timestamp);
    Point out = right_wins ? r : l;
    out.count = l.count + r.count;
    return state(out);
}

template <class Point>
state first_or_last(merge_rule rule, const Point& l, const Point& r) {
    if (is_null(l.value)) return state(r);
    if (is_null(r.value)) return state(l);
    // On equal times first keeps the left side and last takes the right, so the argument order
    // settles the tie for both rules.
    const bool right_wins =
        rule == merge_rule::first ? before(r.timestamp, l.timestamp) : !before(r.timestamp, l.timestamp);
    Point out = right_wins ? r : l;
    // Unlike select_point(), the counts are not added: a merge of two non-null points stands for a
    // single row.
    out.count = 1;
    return state(out);
}

state floating(merge_rule rule, const double_sum& l, const double_sum& r) {
    // A side without rows is left out entirely, so its accumulator cannot affect the total; a zero
    // there would wipe out a product.
    if (l.count == 0) return state(r);
    if (r.count == 0) return state(l);
    double_sum out;
    out.count = l.count + r.count;
    // A NaN total was made by the arithmetic (+inf + -inf, inf * 0), not a null: it stays.
    out.accumulator =
        rule == merge_rule::product ? l.accumulator * r.accumulator : l.accumulator + r.accumulator;
    return state(out);
}

// Carries two totals side by side, one in double and one in wrapping int64. Adding 2^62 to 2^62
// turns the integer total into -2^63, while the double total holds 2^63.
state integral(merge_rule rule, const int64_sum& l, const int64_sum& r) {
    if (l.count == 0) return state(r);
    if (r.count == 0) return state(l);
    int64_sum out;
    out.count = l.count + r.count;
    // As for doubles, a NaN total stays; the exact total is never swapped for the other side's.
    if (rule == merge_rule::product) {
        out.double_accumulator = l.double_accumulator * r.double_accumulator;
        out.int_accumulator = wrapped_mul(l.int_accumulator, r.int_accumulator);
    } else {
        out.double_accumulator = l.double_accumulator + r.double_accumulator;
        out.int_accumulator = wrapped_add(l.int_accumulator, r.int_accumulator);
    }
    return state(out);
}

// Sums over separate rows can be added slot by slot, so variance, skewness and kurtosis share this
// code and differ just in N. The final statistic cannot be merged this way, which is why the sums
// are kept.
template <std::size_t N>
state moments(const power_sums<N>& l, const power_sums<N>& r) {
    if (l.count == 0) return state(r);
    if (r.count == 0) return state(l);
    power_sums<N> out;
    out.count = l.count + r.count;
    for (std::size_t i = 0; i < N; ++i) out.sums[i] = l.sums[i] + r.sums[i];
    return state(out);
}

// The running product is held in two parts, so merging multiplies the products and adds the
// exponents: exponents 3 and 4 give 7.
state geometric(const geometric_state& l, const geometric_state& r) {
    if (l.count == 0) return state(r);
    if (r.count == 0) return state(l);
    geometric_state out;
    out.count = l.count + r.count;
    out.product = l.product * r.product;
    out.exponent = wrapped_add(l.exponent, r.exponent);
    return state(out);
}

template <class Point>
state spread(const spread_state<Point>& l, const spread_state<Point>& r) {
    // A side is skipped as null only if both its ends are null. Otherwise each end is chosen
    // separately: 2 to 9 merged with 1 to 5 gives 1 to 9, with the minimum from the right and the
    // maximum from the left.
    if (is_null(l.minimum.value) && is_null(l.maximum.value)) return state(r);
    if (is_null(r.minimum.value) && is_null(r.maximum.value)) return state(l);
    if (l.count == 0) return state(r);
    if (r.count == 0) return state(l);
    spread_state<Point> out;
    out.count = l.count + r.count;
    out.minimum = less(r.minimum.value, l.minimum.value) ? r.minimum : l.minimum;
    out.maximum = less(l.maximum.value, r.maximum.value) ? r.maximum : l.maximum;
    return state(out);
}

template <class Value>
state abs_changes(const changes<Value>& l, const changes<Value>& r) {
    // A side that saw no row has no boundary value to join (its values are null).
    if (l.count == 0) return state(r);
    if (r.count == 0) return state(l);
    // Nodes answer in any order: the step between the ranges runs from the earlier one's last
    // value to the later one's first.
    const bool right_first = before(r.timestamp, l.timestamp);
    const auto& earlier = right_first ? r : l;
    const auto& later = right_first ? l : r;
    // The result keeps the outer boundaries so that it can be joined again. Rows 1, 4 (result 3)
    // followed by 6, 2 (result 4) add the step from 4 to 6, giving 3 + 4 + 2 = 9, with first value
    // 1 and last value 2.
    changes<Value> out;
    out.count = l.count + r.count;
    out.first_value = earlier.first_value;
    out.timestamp = earlier.timestamp;
    out.last_value = later.last_value;
    if constexpr (std::is_same_v<Value, double>) {
        out.result = earlier.result + later.result + std::fabs(earlier.last_value - later.first_value);
    } else {
        // Summed as unsigned because the step itself may not fit in int64; the total wraps on
        // overflow.
        out.result = static_cast<std::int64_t>(static_cast<std::uint64_t>(earlier.result) +
                                               static_cast<std::uint64_t>(later.result) +
                                               abs_difference(earlier.last_value, later.first_value));
    }
    return state(out);
}

template <class Value>
bool adjacent_values_equal(const Value& a, const Value& b) noexcept {
    if constexpr (std::is_same_v<Value, state_buffer>)
        return bytes_equal_by_content(a, b);
    else
        return a == b;
}

// Each side has counted the changes within its own rows, so just the join between them is left to
// judge. Results 2 and 3 give 5 if the earlier range ends on the value the later one starts with,
// and 6 if not.
template <class Value, std::size_t Index>
state adjacent(const adjacency<Value, Index>& l, const adjacency<Value, Index>& r) {
    const bool right_first = before(r.timestamp, l.timestamp);
    const auto& earlier = right_first ? r : l;
    const auto& later = right_first ? l : r;
    adjacency<Value, Index> out;
    out.count = l.count + r.count;
    out.first_value = earlier.first_value;
    out.timestamp = earlier.timestamp;
    out.last_value = later.last_value;
    out.result = l.result + r.result + (adjacent_values_equal(earlier.last_value, later.first_value) ? 0 : 1);
    return state(out);
}

template <class Distinct>
state distinct(const Distinct& l, const Distinct& r) {
    // Copies the larger map and inserts the smaller one, which keeps the number of insertions
    // down.
    const bool left_larger = l.values.size() >= r.values.size();
    Distinct out = left_larger ? l : r;
    const Distinct& other = left_larger ? r : l;
    for (const auto& [value, count] : other.values) {
        // try_emplace leaves an existing entry as it is, so a value known to both sides needs its
        // count added by hand: {a: 2, b: 1} with {b: 3} gives {a: 2, b: 4}.
        auto [it, fresh] = out.values.try_emplace(value, count);
        if (!fresh) it.value() += count;
    }
    return state(std::move(out));
}

// Compares values alone, not timestamps or counts. Both states must hold the same alternative,
// from 3 to 8: std::get throws on a mismatch, and in a noexcept function that ends the program.
bool point_values_equal(const state& l, const state& r) noexcept {
    switch (l.index()) {
        case 3:
            return same_bytes(std::get<3>(l).value, std::get<3>(r).value);
        case 4:
            return std::get<4>(l).value == std::get<4>(r).value;
        case 5:
            return std::get<5>(l).value == std::get<5>(r).value;
        case 6:
            return std::get<6>(l).value == std::get<6>(r).value;
        case 7:
            return same_bytes(std::get<7>(l).value, std::get<7>(r).value);
        default:
            return same_bytes(std::get<8>(l).value, std::get<8>(r).value);
    }
}

// Both states hold `rule_combines` alternative l.index().
state combine(merge_rule rule, const state& l, const state& r) {
    // The last return in a case takes whatever index the tests before it left over. An alternative
    // added to rule_combines() therefore needs its own test here, or std::get throws
    // std::bad_variant_access.
    const std::size_t i = l.index();
    switch (rule) {
        case merge_rule::abs_min:
        case merge_rule::abs_max:
        case merge_rule::min:
        case merge_rule::max:
            if (i == 4) return select_point(rule, std::get<4>(l), std::get<4>(r));
            if (i == 5) return select_point(rule, std::get<5>(l), std::get<5>(r));
            return select_point(rule, std::get<6>(l), std::get<6>(r));
        case merge_rule::first:
        case merge_rule::last:
            if (i == 3) return first_or_last(rule, std::get<3>(l), std::get<3>(r));
            if (i == 4) return first_or_last(rule, std::get<4>(l), std::get<4>(r));
            if (i == 5) return first_or_last(rule, std::get<5>(l), std::get<5>(r));
            return first_or_last(rule, std::get<6>(l), std::get<6>(r));
        case merge_rule::count: {
            count_state out;
            out.count = std::get<1>(l).count + std::get<1>(r).count;
            return state(out);
        }
        case merge_rule::sum:
        case merge_rule::sum_of_squares:
        case merge_rule::sum_of_abs:
        case merge_rule::product:
        case merge_rule::harmonic_mean:
            if (i == 10) return floating(rule, std::get<10>(l), std::get<10>(r));
            // harmonic_mean shares these cases but does not get here, because rule_combines()
            // admits it for alternative 10 alone.
            return integral(rule, std::get<11>(l), std::get<11>(r));
        case merge_rule::geometric_mean:
            return geometric(std::get<21>(l), std::get<21>(r));
        case merge_rule::variance:
            return moments(std::get<24>(l), std::get<24>(r));
        case merge_rule::skewness:
            return moments(std::get<25>(l), std::get<25>(r));
        case merge_rule::kurtosis:
            return moments(std::get<26>(l), std::get<26>(r));
        case merge_rule::spread:
            if (i == 22) return spread(std::get<22>(l), std::get<22>(r));
            return spread(std::get<23>(l), std::get<23>(r));
        case merge_rule::sum_of_abs_changes:
            if (i == 19) return abs_changes(std::get<19>(l), std::get<19>(r));
            return abs_changes(std::get<20>(l), std::get<20>(r));
        case merge_rule::adjacent_count:
            if (i == 15) return adjacent(std::get<15>(l), std::get<15>(r));
            if (i == 16) return adjacent(std::get<16>(l), std::get<16>(r));
            if (i == 17) return adjacent(std::get<17>(l), std::get<17>(r));
            return adjacent(std::get<18>(l), std::get<18>(r));
        case merge_rule::distinct_count:
            if (i == 27) return distinct(std::get<27>(l), std::get<27>(r));
            if (i == 28) return distinct(std::get<28>(l), std::get<28>(r));
            if (i == 29) return distinct(std::get<29>(l), std::get<29>(r));
            return distinct(std::get<30>(l), std::get<30>(r));
        case merge_rule::no_aggregation:
            return state{};
        case merge_rule::unsupported:
            break;
    }
    return invalid();
}

}  // namespace

// The gate for combine(): a pair it lets through must have a matching std::get there. Alternatives
// 7 and 8 belong to no rule, so such points can only be compared for equality.
bool rule_combines(merge_rule rule, std::size_t a) noexcept {
    switch (rule) {
        case merge_rule::unsupported:
            // Alternative 2 is the invalid state, so under this rule a merge of two invalid
            // states, or of one with an empty state, stays invalid.
            return a == 2;
        case merge_rule::abs_min:
        case merge_rule::abs_max:
        case merge_rule::max:
        case merge_rule::min:
            return a >= 4 && a <= 6;
        case merge_rule::count:
            return a == 1;
        case merge_rule::distinct_count:
            return a >= 27 && a <= 30;
        case merge_rule::first:
        case merge_rule::last:
            return a >= 3 && a <= 6;
        case merge_rule::geometric_mean:
            return a == 21;
        case merge_rule::harmonic_mean:
            return a == 10;
        case merge_rule::kurtosis:
            return a == 26;
        case merge_rule::no_aggregation:
            return a == 0;
        case merge_rule::product:
        case merge_rule::sum_of_squares:
        case merge_rule::sum:
        case merge_rule::sum_of_abs:
            return a == 10 || a == 11;
        case merge_rule::skewness:
            return a == 25;
        case merge_rule::spread:
            return a == 22 || a == 23;
        case merge_rule::sum_of_abs_changes:
            return a == 19 || a == 20;
        case merge_rule::adjacent_count:
            return a >= 15 && a <= 18;
        case merge_rule::variance:
            return a == 24;
    }
    return false;
}

// These two rules join the last value of one range to the first of the next, so neighbouring
// ranges have to meet. Folding ranges 1, 3, 2 would count a step from 1 to 3 and another from 3 to
// 2, neither of which exists in the rows.
bool depends_on_row_order(merge_rule rule) noexcept {
    return rule == merge_rule::sum_of_abs_changes || rule == merge_rule::adjacent_count;
}

// Does not sort: the caller supplies the order. An empty span gives the empty state, and once a
// step turns invalid the result stays invalid to the end.
aggregation_state merge_in_order(merge_rule rule, std::span<const aggregation_state> states) {
    aggregation_state out;
    for (const aggregation_state& s : states) out = merge_aggregation_states(rule, out, s);
    return out;
}

aggregation_state merge_aggregation_states(merge_rule rule, const aggregation_state& left,
                                           const aggregation_state& right) {
    const std::size_t l = left.index();
    const std::size_t r = right.index();
    if (l == r) {
        if (rule_combines(rule, l)) return combine(rule, left, right);
        if (l >= 3 && l <= 8) {
            // Points the rule cannot combine are still accepted if both sides report the same
            // value; the left one is kept with its own timestamp and count. Differing values are
            // logged and make the result invalid.
            if (point_values_equal(left, right)) return left;
            log::log(log::level::error, "different data point values while aggregating");
            return invalid();
        }
    }
    // Empty is neutral, but the other side must still suit the rule: a lone point state under sum
    // comes out invalid. Two empty states stay empty under any rule.
    if (l == empty_index && rule_combines(rule, r)) return right;
    if ((r == empty_index && rule_combines(rule, l)) || (l == empty_index && r == empty_index)) return left;
    // Reached by mixed alternatives too: under sum, 10 and 11 are each accepted with their own
    // kind but not with each other.
    return invalid();
}

}  // namespace mvl::query
