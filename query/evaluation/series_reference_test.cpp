// Every arithmetic operator over every shape and numeric or time-point storage pair, on seeded
// random columns (ascending times with repeats; NaN, infinities, -0.0, int64 extremes and nulls;
// empty and one-row columns), against a plain loop for the single shapes and a map-based
// alignment model for two series. Integer rules are modelled in unsigned arithmetic, so a
// kernel that overflows signed arithmetic or divides MIN by -1 shows under the sanitizers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "query/evaluation/column_arithmetic_testing.h"
#include "query/evaluation/operator_dispatch.h"

namespace mvl::query {
namespace {

using testing::imax;
using testing::imin;

// A series in row order. The times may repeat, so the rows stay in a vector; a map keyed by time
// would lose the duplicates.
template <class V>
using rows = std::vector<std::pair<mvl::timespec, V>>;

// Brings a modular unsigned result back to signed storage, keeping the bit pattern. A result can
// therefore land on the null: imax + 1 wraps to imin, and the model then expects a null.
std::int64_t wrap(std::uint64_t v) {
    return static_cast<std::int64_t>(v);
}

// The element of one pair, nulls included (null in, null out).
template <class Op>
std::int64_t model(std::int64_t a, std::int64_t b) {
    // Nulls leave before any arithmetic, so from here on neither operand is imin.
    if (a == imin || b == imin) return imin;
    const auto ua = static_cast<std::uint64_t>(a);
    const auto ub = static_cast<std::uint64_t>(b);
    if constexpr (std::is_same_v<Op, plus>) return wrap(ua + ub);
    if constexpr (std::is_same_v<Op, minus>) return wrap(ua - ub);
    if constexpr (std::is_same_v<Op, times>) return wrap(ua * ub);
    if constexpr (std::is_same_v<Op, bitwise_and>) return wrap(ua & ub);
    // Only divide and modulus get this far; the other operators have returned above. A zero
    // divisor gives the null, not a trap.
    if (b == 0) return imin;
    // Negation stands in for dividing by -1. Since a is not imin here, 0 - ua is exact: 7 gives -7
    // and imax gives imin + 1. The remainder by -1 is 0.
    if (b == -1) return std::is_same_v<Op, divide> ? wrap(0 - ua) : 0;
    if constexpr (std::is_same_v<Op, divide>) return a / b;
    // The sign follows the dividend, because integer division truncates toward zero: -7 % 2 is -1,
    // with a quotient of -3.
    return a % b;
}
// An int64 null turns into NaN, so it passes through the real arithmetic as the null of a double.
double as_real(std::int64_t v) {
    return v == imin ? std::nan("") : static_cast<double>(v);
}
double as_real(double v) {
    return v;
}
template <class Op, class A, class B>
double real_model(A a, B b) {
    const double x = as_real(a);
    const double y = as_real(b);
    if constexpr (std::is_same_v<Op, plus>) return x + y;
    if constexpr (std::is_same_v<Op, minus>) return x - y;
    if constexpr (std::is_same_v<Op, times>) return x * y;
    // Catches -0.0 too, since it compares equal to 0.0. Division by zero is the null here, so 1.0
    // / 0.0 is expected as NaN and not as infinity.
    if (y == 0.0) return std::nan("");
    if constexpr (std::is_same_v<Op, divide>) return x / y;
    // The remainder of the quotient rounded to nearest, unlike the truncating integer rule: 5.0
    // and 3.0 give -1.0, where the int64 pair 5 and 3 gives 2.
    return std::remainder(x, y);
}
bool is_null(std::int64_t v) {
    return v == imin;
}
// NaN is the one double that differs from itself, and it serves as the null of real columns.
bool is_null(double v) {
    return v != v;
}
bool is_null(const mvl::timespec& v) {
    return v.is_null();
}
// The value a missing row counts as in arithmetic: a row present only on the right of a minus is
// computed as 0 - v.
template <class V>
V zero() {
    return V{};
}
// In a concatenation an int64's zero is its null: no text.
template <class V>
V concat_zero() {
    // With a plain 0 here, the text "a" with no partner at its time would become "a0"; the null
    // adds no text and leaves "a".
    if constexpr (std::is_same_v<V, std::int64_t>)
        return imin;
    else
        return V{};
}

bool same(std::int64_t a, std::int64_t b) {
    return a == b;
}
// A plain == would fail each row whose expected value is NaN, so the comparison goes through the
// helper.
bool same(double a, double b) {
    return testing::same_number(a, b);
}
bool same(const mvl::timespec& a, const mvl::timespec& b) {
    return a == b;
}
// A missing buffer and an empty one are both null. A buffer holding just a zero byte is not,
// although side_text() gives nothing for it.
bool is_null(const mvl::shared_buffer& v) {
    return !v || v->empty();
}
bool same(const mvl::shared_buffer& a, const mvl::shared_buffer& b) {
    return testing::text_of(a) == testing::text_of(b);
}

// Concatenation: an empty text gives the other value as stored; otherwise each side's text, a
// stored text without one trailing zero byte, an int64 in decimal and its null as nothing.
std::string side_text(const mvl::shared_buffer& v) {
    std::string t = testing::text_of(v);
    // Drops at most one zero byte, so "x\0" joined with "a" gives "xa". The empty test comes first
    // because back() needs a character.
    if (!t.empty() && t.back() == '\0') t.pop_back();
    return t;
}
std::string side_text(std::int64_t v) {
    return v == imin ? std::string() : std::to_string(v);
}
template <class A, class B>
mvl::shared_buffer concat_model(const A& a, const B& b) {
    // Only two texts can hand an operand back untouched, trailing zero byte included: "x\0" beside
    // a null stays "x\0". Beside a null int64 the same text goes through side_text() and becomes
    // "x".
    if constexpr (std::is_same_v<A, mvl::shared_buffer> && std::is_same_v<B, mvl::shared_buffer>) {
        if (is_null(a)) return b;
        if (is_null(b)) return a;
    }
    return testing::text(side_text(a) + side_text(b));
}

// Alignment model: rows grouped by time, the k-th rows of both sides at a time paired; a row one
// side lacks is computed against that side's zero unless it is null.
template <class Out, class A, class B, class Element>
rows<Out> align_model(const rows<A>& l, const rows<B>& r, Element element, A zero_a, B zero_b,
                      bool zero_replaces_null) {
    // The map yields the times in ascending order, and the vectors keep rows of equal time in
    // their stored order, which is what pairs the k-th with the k-th.
    std::map<mvl::timespec, std::pair<std::vector<A>, std::vector<B>>> by_time;
    for (const auto& [t, v] : l) by_time[t].first.push_back(v);
    for (const auto& [t, v] : r) by_time[t].second.push_back(v);
    rows<Out> out;
    for (const auto& [t, sides] : by_time) {
        const auto& [ls, rs] = sides;
        // Runs to the longer side. With two left rows and one right row at a time, the first left
        // row meets the right one and the second is computed against zero_b.
        for (std::size_t k = 0; k < std::max(ls.size(), rs.size()); ++k) {
            const bool has_l = k < ls.size();
            const bool has_r = k < rs.size();
            if (has_l && has_r) {
                const bool nl = is_null(ls[k]);
                const bool nr = is_null(rs[k]);
                // Both sides hold the time: numbers pair as stored (a null stays a null); time
                // points and texts compute a null side as its zero unless both are null.
                if (!zero_replaces_null || (nl && nr))
                    out.emplace_back(t, element(ls[k], rs[k]));
                else
                    out.emplace_back(t, element(nl ? zero_a : ls[k], nr ? zero_b : rs[k]));
            } else if (has_l) {
                // A lone null gives no row at all, so the output can be shorter than the inputs. A
                // lone number does give one, even if its result is null: 7 divided by the missing
                // side's 0 is a null row.
                if (!is_null(ls[k])) out.emplace_back(t, element(ls[k], zero_b));
            } else if (!is_null(rs[k])) {
                // The zero stays on the left, so the operand order holds: a lone right 7 under
                // minus gives -7.
                out.emplace_back(t, element(zero_a, rs[k]));
            }
        }
    }
    return out;
}

// One engine feeds all the draws, so a fixed seed repeats the same columns. Adding, removing or
// reordering a draw, or resizing a table of special values, changes what follows it.
struct generator {
    std::mt19937_64 rng;

    std::vector<mvl::timespec> times(std::size_t n) {
        std::vector<mvl::timespec> out;
        // Both series start within the same few seconds, so that many of their times coincide and
        // the pairing is exercised along with the lone rows.
        std::int64_t s = static_cast<std::int64_t>(rng() % 4);
        for (std::size_t i = 0; i < n; ++i) {
            if (rng() % 3 != 0) s += 1 + static_cast<std::int64_t>(rng() % 2);  // else a repeat
            out.push_back({s, 0});
        }
        return out;
    }
    std::size_t length() {
        // Zero and one row are each picked on purpose one time in six; otherwise the length is 0
        // to 23.
        const std::uint64_t pick = rng() % 6;
        return pick == 0 ? 0 : pick == 1 ? 1 : static_cast<std::size_t>(rng() % 24);
    }
    std::int64_t int64() {
        static constexpr std::int64_t specials[] = {0, 1, -1, 2, -7, imin, imax, imin + 1, 3};
        if (rng() % 2) return specials[rng() % std::size(specials)];
        // An unshifted 64-bit draw is nearly always huge. The signed shift by 0 to 62 bits spreads
        // the magnitudes, down to the range -2 to 1 at 62.
        return static_cast<std::int64_t>(rng()) >> (rng() % 63);
    }
    double real() {
        static const double specials[] = {0.0,           -0.0, 1.0,  -3.5, testing::dinf, -testing::dinf,
                                          testing::dnan, 4.0,  1e300};
        if (rng() % 2) return specials[rng() % std::size(specials)];
        // A 32-bit integer over 64 is exact in a double, so these inputs are fractions in steps of
        // 1/64 without rounding.
        return static_cast<double>(static_cast<std::int32_t>(rng())) / 64.0;
    }
    mvl::shared_buffer text() {
        // The texts with a zero byte are built with an explicit length; from the bare literal the
        // string would end before that byte.
        static const std::string specials[] = {"",  "a", "bc", std::string("x\0", 2), std::string("\0", 1),
                                               "-9"};
        // A missing buffer is drawn separately from the empty text in the table, so both forms of
        // null occur.
        if (rng() % 8 == 0) return nullptr;
        return testing::text(specials[rng() % std::size(specials)]);
    }
    mvl::timespec point() {
        if (rng() % 6 == 0) return mvl::timespec::null();
        // Braces evaluate left to right, so the seconds are drawn first. They run from -100 to
        // 1899, small enough for the time minus model to multiply them by 1'000'000'000 within an
        // int64.
        return {static_cast<std::int64_t>(rng() % 2000) - 100,
                static_cast<std::int64_t>(rng() % 1'000'000'000)};
    }
    template <class V>
    V value() {
        if constexpr (std::is_same_v<V, std::int64_t>)
            return int64();
        else if constexpr (std::is_same_v<V, double>)
            return real();
        else if constexpr (std::is_same_v<V, mvl::shared_buffer>)
            return text();
        else
            return point();
    }
    template <class V>
    rows<V> series(std::size_t n) {
        rows<V> out;
        // All the times are drawn before the first value.
        for (const auto& t : times(n)) out.emplace_back(t, value<V>());
        return out;
    }
};

// The type code given to column_of() together with rows of V; the last branch serves timespec.
template <class V>
constexpr std::int32_t type_of() {
    if constexpr (std::is_same_v<V, std::int64_t>)
        return 2;
    else if constexpr (std::is_same_v<V, double>)
        return 0;
    else if constexpr (std::is_same_v<V, mvl::shared_buffer>)
        return 5;
    else
        return 3;
}

// Runs one operator on one storage pair through four shapes: two series, a single on either side,
// and two singles. The element function is the expected rule for one pair of values, and its
// return type decides how the result column is read.
template <class Op, class A, class B, class Element>
void check_pair(generator& gen, const char* what, Element element) {
    using Out = std::decay_t<decltype(element(A{}, B{}))>;
    for (int round = 0; round < 150; ++round) {
        const rows<A> l = gen.template series<A>(gen.length());
        const rows<B> r = gen.template series<B>(gen.length());
        const auto lc = testing::column_of<A>(type_of<A>(), l);
        const auto rc = testing::column_of<B>(type_of<B>(), r);
        const auto expect_rows = [&](const std::shared_ptr<timestamped_column>& out,
                                     const rows<Out>& expected, const char* shape) {
            const rows<Out> got = testing::rows_of<Out>(*out);
            // Ends only this lambda when the sizes differ, which keeps the loop below inside both
            // vectors; the remaining shapes of the round are still checked.
            ASSERT_EQ(got.size(), expected.size()) << what << " " << shape << " round " << round;
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].first, expected[i].first) << what << " " << shape << " row " << i;
                EXPECT_TRUE(same(got[i].second, expected[i].second)) << what << " " << shape << " row " << i;
            }
        };
        const bool joins = std::is_same_v<Op, concat>;
        // Only texts and time points replace a null by the side's zero at a time both sides hold.
        // For numbers a null paired with 5 stays null.
        expect_rows(
            apply_binary_operator<Op>(lc, rc),
            align_model<Out>(l, r, element, joins ? concat_zero<A>() : zero<A>(),
                             joins ? concat_zero<B>() : zero<B>(), joins || std::is_same_v<A, mvl::timespec>),
            "series-series");
        // The singles are taken from the first rows, so both series need one.
        if (!l.empty() && !r.empty()) {
            const auto ls = testing::column_of<A>(type_of<A>(), {l.front()}, 1);
            const auto rs = testing::column_of<B>(type_of<B>(), {r.front()}, 3);
            rows<Out> single_series;
            // No alignment here: the single's time plays no part, each series row keeps its own
            // time, and a null row stays in the output with whatever the element gives for it.
            for (const auto& [t, v] : r) single_series.emplace_back(t, element(l.front().second, v));
            expect_rows(apply_binary_operator<Op>(ls, rc), single_series, "single-series");
            rows<Out> series_single;
            // The single is now the right operand, which matters for minus, divide, modulus and
            // concatenation.
            for (const auto& [t, v] : l) series_single.emplace_back(t, element(v, r.front().second));
            expect_rows(apply_binary_operator<Op>(lc, rs), series_single, "series-single");
            const auto both = apply_binary_operator<Op>(ls, rs);
            const mvl::timespec lt = l.front().first;
            const mvl::timespec rt = r.front().first;
            // Two singles keep a time they agree on, or the one that is not null. Times of 2 s and
            // 3 s agree on nothing, so the result's time is null.
            const mvl::timespec shared = lt == rt || rt.is_null() ? lt
                                         : lt.is_null()           ? rt
                                                                  : mvl::timespec::null();
            expect_rows(both, {{shared, element(l.front().second, r.front().second)}}, "single-single");
            EXPECT_EQ(both->kind_word(), 3);
        }
    }
}

// Int64 pairs follow the wrapping integer model; a double on either side moves the whole
// computation to doubles.
template <class Op>
void check_numeric(generator& gen, const char* what) {
    check_pair<Op, std::int64_t, std::int64_t>(
        gen, what, [](std::int64_t a, std::int64_t b) { return model<Op>(a, b); });
    check_pair<Op, double, double>(gen, what, [](double a, double b) { return real_model<Op>(a, b); });
    check_pair<Op, double, std::int64_t>(gen, what,
                                         [](double a, std::int64_t b) { return real_model<Op>(a, b); });
    check_pair<Op, std::int64_t, double>(gen, what,
                                         [](std::int64_t a, double b) { return real_model<Op>(a, b); });
}

TEST(SeriesReference, NumericOperatorsShapesAndStorages) {
    // The checks share this generator, so leaving one out changes the columns the later ones see.
    generator gen{std::mt19937_64(20261228)};
    check_numeric<plus>(gen, "plus");
    check_numeric<minus>(gen, "minus");
    check_numeric<times>(gen, "times");
    check_numeric<divide>(gen, "divide");
    check_numeric<modulus>(gen, "modulus");
    // Int64 only: real_model() has no branch for this operator and would fall through to its
    // remainder.
    check_pair<bitwise_and, std::int64_t, std::int64_t>(
        gen, "bitwise_and", [](std::int64_t a, std::int64_t b) { return model<bitwise_and>(a, b); });
}

// Time points: the element is the time arithmetic itself (null in, null out); what is checked
// here is the shapes and null handling around it.
TEST(SeriesReference, TimePointShapes) {
    generator gen{std::mt19937_64(7)};
    // The argument carries only its type. Taken by value, it has no const or reference, so the
    // is_same_v test below can select the branch at compile time.
    const auto element = [](auto op) {
        return [](const mvl::timespec& a, const mvl::timespec& b) {
            if (a.is_null() || b.is_null()) return mvl::timespec::null();
            mvl::timespec r = a;
            if constexpr (std::is_same_v<decltype(op), plus>) {
                // Added as unsigned so that the model itself cannot overflow a signed integer.
                r.seconds =
                    wrap(static_cast<std::uint64_t>(a.seconds) + static_cast<std::uint64_t>(b.seconds));
                r.add_nanoseconds(b.nanoseconds);
            } else {
                r.subtract_nanoseconds(b.nanoseconds);
                // The product is signed and fits because point() keeps the seconds below 1900,
                // about 1.9e12 nanoseconds.
                r.subtract_nanoseconds(b.seconds * 1'000'000'000);
            }
            return r;
        };
    };
    check_pair<plus, mvl::timespec, mvl::timespec>(gen, "time plus", element(plus{}));
    check_pair<minus, mvl::timespec, mvl::timespec>(gen, "time minus", element(minus{}));
}

TEST(SeriesReference, ConcatenationShapesAndStorages) {
    generator gen{std::mt19937_64(11)};
    using buffer = mvl::shared_buffer;
    check_pair<concat, buffer, buffer>(gen, "text || text", concat_model<buffer, buffer>);
    check_pair<concat, buffer, std::int64_t>(gen, "text || int64", concat_model<buffer, std::int64_t>);
    check_pair<concat, std::int64_t, buffer>(gen, "int64 || text", concat_model<std::int64_t, buffer>);
    // The result is a text even for two int64 values: 1 and -7 give "1-7", and a null beside 3
    // gives "3".
    check_pair<concat, std::int64_t, std::int64_t>(gen, "int64 || int64",
                                                   concat_model<std::int64_t, std::int64_t>);
}

}  // namespace
}  // namespace mvl::query
