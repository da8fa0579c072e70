/*
 * Checks the finalizers through finalize_aggregation with a table of hand-computed rows, then with
 * a grid of codes against default-valued state alternatives. The table pins down numbers and edge
 * cases, while the grid pins down which combinations succeed and which error the others return.
 * Both put a marker timestamp into the record first, so that a finalizer that leaves it alone can
 * be told from one that nulls it. Smaller tests cover buffer sharing, the check on the record's
 * code, and the covariance and correlation functions. Results are compared through same and close,
 * which allow for rounding and treat two NaNs as equal.
 */
#include "client/wire/aggregation_finalization.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "client/wire/aggregation_state_testing.h"

namespace mvl::query {
namespace {

using boost::system::error_code;
namespace errc = boost::system::errc;
using A = aggregation_type;

// Comparing two error_code objects looks at the category as well as the number, so these constants
// also require the errors to be in the generic category.
const error_code ok{};
const error_code enotsup = errc::make_error_code(errc::not_supported);
const error_code edom = errc::make_error_code(errc::argument_out_of_domain);

constexpr double inf = std::numeric_limits<double>::infinity();
// Used both as an extreme number, in the mean and spread rows, and as the null key in the distinct
// int64 row, where it is not counted.
constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
// As a count this lies beyond INT64_MAX and would read as -1 if it were converted to a signed
// divisor.
constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

// What the runner puts into the record before finalizing: a timestamp that tells "left as the
// caller initialised it" apart from "made null".
constexpr mvl::timespec untouched{7, 7};
constexpr mvl::timespec null_ts = mvl::timespec::null();

// The length excludes the terminating NUL, so "ab" makes a buffer of two bytes.
state_buffer bytes_of(const char* text) {
    return mvl::make_shared_buffer(text, std::char_traits<char>::length(text));
}

// Names the alternative as well as its content, so that a count of 5 and a double of 5 give
// different texts. It serves failure messages and also the comparison in same, so two values that
// must differ need different texts here. A variant without a value matches no case and gives "?".
std::string describe(const aggregation_value& v) {
    switch (v.index()) {
        case 0:
            return "none";
        case 1:
            return fmt::format("count {}", std::get<1>(v));
        case 2:
            return "blob " + testing::text(std::get<2>(v).buffer);
        case 3:
            return "double " + testing::text(std::get<3>(v));
        case 4:
            return fmt::format("integer {} / {}", std::get<4>(v).integer, testing::text(std::get<4>(v).real));
        case 5:
            return "timestamp " + testing::text(std::get<5>(v));
        case 6:
            return "string " + testing::text(std::get<6>(v).buffer);
        case 7:
            return "symbol " + testing::text(std::get<7>(v).buffer);
    }
    return "?";
}

// NaN and infinity are handled first because the subtraction cannot serve them: inf - inf is NaN,
// and no comparison with NaN holds. The tolerance is scaled by b, the expected value, but never
// drops below 1e-12: for an expected 25 it is 2.5e-11, for 0.5 it stays 1e-12.
bool close(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    if (std::isinf(a) || std::isinf(b)) return a == b;
    return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b));
}

// Values of different alternatives are never the same, whatever they hold. Doubles are compared
// with a tolerance, but the integer member of alternative 4 must match exactly, since truncation
// and wrap-around are what those rows test. The remaining alternatives are compared by their text,
// so byte strings match by content and not by buffer.
bool same(const aggregation_value& a, const aggregation_value& b) {
    if (a.index() != b.index()) return false;
    if (a.index() == 3) return close(std::get<3>(a), std::get<3>(b));
    if (a.index() == 4) {
        return std::get<4>(a).integer == std::get<4>(b).integer &&
               close(std::get<4>(a).real, std::get<4>(b).real);
    }
    return describe(a) == describe(b);
}

// The braced list in the loop needs keys of one single type and at least one key, which is why
// callers write std::int64_t{3} next to an int64 constant. Each key is mapped to 1, a number that
// the distinct count does not read.
template <class Distinct, class... Keys>
aggregation_state distinct(Keys... keys) {
    Distinct d;
    for (const auto& k : {keys...}) d.values.emplace(k, 1);
    return d;
}

// Fills the map with three keys: a null buffer, "a" and "b". The null one is not counted, so the
// row using this expects 2. The distinct template cannot build it, because nullptr and a buffer
// are different types in one braced list.
aggregation_state blob_distinct_of_null_empty_a_b() {
    blob_distinct d;
    d.values.emplace(nullptr, 1);
    d.values.emplace(bytes_of("a"), 1);
    d.values.emplace(bytes_of("b"), 1);
    return d;
}

// One row of the table: the code and state go in, and the other members are what the record must
// hold afterwards. An empty value means that no value was set. Rows that expect an error also
// expect count 0, the marker timestamp and no value, which is how they check that a refused call
// leaves the record unchanged.
struct finalize_case {
    const char* name;
    A code;
    aggregation_state state;
    error_code error;
    std::uint64_t count;
    mvl::timespec timestamp;
    aggregation_value value;
};

// The timestamp column follows the finalizer. Counts, sums, arithmetic and quadratic means, and
// changes null the timestamp; selected points bring their own; harmonic and geometric means,
// spread, variance, skewness and kurtosis leave the marker in place. A state of nothing also keeps
// the marker, except under count. Changing which finalizers write the timestamp therefore means
// changing this column.
std::vector<finalize_case> finalize_cases() {
    // Differs from both the marker {7, 7} and the null timestamp, so a selected point's row passes
    // only if the time was really copied from the point.
    const mvl::timespec t12{1, 2};
    // Several rows sit on the borders of the integer range. A sum of INT64_MIN over a count of
    // 2^63 is exactly -1, and over the largest count it truncates to 0. In the quadratic mean an
    // accumulator of -1 is read as 2^64 - 1, which rounds to 2^64 as a double and has the root
    // 4294967296. The int64 sums often carry different numbers in their two accumulators, such as
    // 7.5 and 7, so that mixing them up would show.
    return {
        // count
        {"count of count 5", A::count, count_state{5}, ok, 5, null_ts, std::uint64_t{5}},
        {"count of nothing is 0", A::count, no_partial_result{}, ok, 0, null_ts, std::uint64_t{0}},
        {"count on a counted buffer", A::count, counted_buffer<9>{3, nullptr}, edom, 0, untouched, {}},
        {"count on alternative 12", A::count, counted_buffer<12>{3, nullptr}, edom, 0, untouched, {}},
        {"count on alternative 13", A::count, counted_buffer<13>{3, nullptr}, edom, 0, untouched, {}},
        {"count on a counted timestamp", A::count, counted_timestamp{3, {}}, edom, 0, untouched, {}},
        {"count on a point", A::count, double_point{}, enotsup, 0, untouched, {}},
        // selected points
        {"first of a blob point", A::first, blob_point{t12, bytes_of("ab"), 3}, ok, 3, t12,
         blob_value{bytes_of("ab")}},
        {"last of a string point", A::last, string_point{t12, bytes_of("s"), 4}, ok, 4, t12,
         string_value{bytes_of("s")}},
        {"abs_max of a symbol point", A::abs_max, symbol_point{t12, bytes_of("y"), 1}, ok, 1, t12,
         symbol_value{bytes_of("y")}},
        {"first of a blob point without value", A::first, blob_point{t12, nullptr, 2}, ok, 2, t12,
         blob_value{nullptr}},
        {"min of a double point", A::min, double_point{t12, -2.5, 6}, ok, 6, t12, -2.5},
        {"max of an int64 point", A::max, int64_point{t12, -7, 2}, ok, 2, t12, integer_value{-7, -7.0}},
        {"selection (21) of an int64 point", A::none, int64_point{t12, 9, 1}, ok, 1, t12,
         integer_value{9, 9.0}},
        {"abs_min of a timestamp point", A::abs_min, timestamp_point{t12, {5, 6}, 1}, ok, 1, t12,
         mvl::timespec{5, 6}},
        {"first of nothing leaves no value", A::first, no_partial_result{}, ok, 0, untouched, {}},
        {"first of a count", A::first, count_state{1}, enotsup, 0, untouched, {}},
        {"first on the unaggregable value", A::first, unaggregable_value{}, edom, 0, untouched, {}},
        // arithmetic mean
        {"mean of a double sum", A::arithmetic_mean, double_sum{4, 10.0}, ok, 4, null_ts, 2.5},
        {"mean of an empty double sum", A::arithmetic_mean, double_sum{0, 0.0}, ok, 0, null_ts, {}},
        {"mean of an int64 sum truncates the integer", A::arithmetic_mean, int64_sum{2, -3.0, -3}, ok, 2,
         null_ts, integer_value{-1, -1.5}},
        {"mean of an int64 sum with an empty count",
         A::arithmetic_mean,
         int64_sum{0, 1.0, 1},
         ok,
         0,
         null_ts,
         {}},
        {"mean with a count of 2^63", A::arithmetic_mean,
         int64_sum{std::uint64_t{1} << 63, -9223372036854775808.0, i64_min}, ok, std::uint64_t{1} << 63,
         null_ts, integer_value{-1, -1.0}},
        {"mean with the largest count", A::arithmetic_mean, int64_sum{u64_max, 0.0, i64_min}, ok, u64_max,
         null_ts, integer_value{0, 0.0}},
        // harmonic and geometric means
        {"harmonic mean", A::harmonic_mean, double_sum{3, 1.5}, ok, 3, untouched, 2.0},
        {"harmonic mean of a zero sum", A::harmonic_mean, double_sum{3, 0.0}, ok, 3, untouched, {}},
        {"harmonic mean of an int64 sum", A::harmonic_mean, int64_sum{3, 1.0, 1}, enotsup, 0, untouched, {}},
        {"geometric mean from mantissa and exponent", A::geometric_mean, geometric_state{2, 0.25, 4}, ok, 2,
         untouched, 2.0},
        {"geometric mean of nothing counted",
         A::geometric_mean,
         geometric_state{0, 1.0, 0},
         ok,
         0,
         untouched,
         {}},
        // quadratic mean
        {"quadratic mean of a double sum", A::quadratic_mean, double_sum{2, 8.0}, ok, 2, null_ts, 2.0},
        {"quadratic mean of an int64 sum", A::quadratic_mean, int64_sum{2, 10.0, 10}, ok, 2, null_ts,
         integer_value{2, std::sqrt(5.0)}},
        {"quadratic mean divides the integer as unsigned", A::quadratic_mean, int64_sum{1, 1.0, -1}, ok, 1,
         null_ts, integer_value{4294967296, 1.0}},
        {"quadratic mean of an empty count", A::quadratic_mean, double_sum{0, 0.0}, ok, 0, null_ts, {}},
        // sums
        {"sum of an empty double sum is 0", A::sum, double_sum{0, 0.0}, ok, 0, null_ts, 0.0},
        {"sum_of_squares of a double sum", A::sum_of_squares, double_sum{2, 13.0}, ok, 2, null_ts, 13.0},
        {"product of a double sum", A::product, double_sum{3, 24.0}, ok, 3, null_ts, 24.0},
        {"sum_of_abs of a double sum", A::sum_of_abs, double_sum{2, 6.5}, ok, 2, null_ts, 6.5},
        {"sum_of_squares of an int64 sum", A::sum_of_squares, int64_sum{2, 13.5, 13}, ok, 2, null_ts,
         integer_value{13, 13.5}},
        {"product of an int64 sum", A::product, int64_sum{3, 24.0, 24}, ok, 3, null_ts,
         integer_value{24, 24.0}},
        {"sum_of_abs of an int64 sum keeps each accumulator", A::sum_of_abs, int64_sum{2, 7.5, 7}, ok, 2,
         null_ts, integer_value{7, 7.5}},
        {"sum of an int64 sum", A::sum, int64_sum{3, -1.0, -2}, ok, 3, null_ts, integer_value{-2, -1.0}},
        {"sum of nothing", A::sum, no_partial_result{}, ok, 0, untouched, {}},
        {"sum on the unaggregable value", A::sum, unaggregable_value{}, edom, 0, untouched, {}},
        // spread
        {"spread of doubles", A::spread, double_spread{2, {{}, 1.5, 1}, {{}, 4.0, 1}}, ok, 2, untouched, 2.5},
        {"spread of int64", A::spread, int64_spread{2, {{}, -5, 1}, {{}, 10, 1}}, ok, 2, untouched,
         integer_value{15, 15.0}},
        {"spread of int64 wraps around", A::spread, int64_spread{2, {{}, i64_min, 1}, {{}, i64_max, 1}}, ok,
         2, untouched, integer_value{-1, -1.0}},
        {"spread of nothing counted", A::spread, int64_spread{0, {}, {}}, ok, 0, untouched, {}},
        {"spread on the unaggregable value", A::spread, unaggregable_value{}, edom, 0, untouched, {}},
        // variance and standard deviation of (0, 4)
        {"population variance", A::population_variance, second_moments{2, {4.0, 16.0}}, ok, 2, untouched,
         4.0},
        {"population stddev", A::population_stddev, second_moments{2, {4.0, 16.0}}, ok, 2, untouched, 2.0},
        {"sample variance", A::sample_variance, second_moments{2, {4.0, 16.0}}, ok, 2, untouched, 8.0},
        {"sample stddev", A::sample_stddev, second_moments{2, {4.0, 16.0}}, ok, 2, untouched, std::sqrt(8.0)},
        {"sample variance of one value",
         A::sample_variance,
         second_moments{1, {5.0, 25.0}},
         ok,
         1,
         untouched,
         {}},
        {"sample stddev of one value",
         A::sample_stddev,
         second_moments{1, {5.0, 25.0}},
         ok,
         1,
         untouched,
         {}},
        {"population variance of one value", A::population_variance, second_moments{1, {5.0, 25.0}}, ok, 1,
         untouched, 0.0},
        // Seven times 1e8 + 0.1, and three times 1.7: the power sums round so that the mean of
        // squares falls below the squared mean (by 4.0 and by 4.4e-16); no variance is negative.
        {"population variance below 0 from rounding", A::population_variance,
         second_moments{7, {700000000.7, 7.000000013999999e+16}}, ok, 7, untouched, 0.0},
        {"sample variance below 0 from rounding", A::sample_variance,
         second_moments{7, {700000000.7, 7.000000013999999e+16}}, ok, 7, untouched, 0.0},
        {"population stddev below 0 from rounding", A::population_stddev,
         second_moments{3, {5.1, 8.669999999999998}}, ok, 3, untouched, 0.0},
        {"sample stddev below 0 from rounding", A::sample_stddev, second_moments{3, {5.1, 8.669999999999998}},
         ok, 3, untouched, 0.0},
        {"population variance of infinities stays NaN", A::population_variance,
         second_moments{2, {INFINITY, INFINITY}}, ok, 2, untouched, std::numeric_limits<double>::quiet_NaN()},
        {"population stddev of nothing counted",
         A::population_stddev,
         second_moments{0, {}},
         ok,
         0,
         untouched,
         {}},
        // skewness and kurtosis: (0, 0, 3) and all-equal (2, 2, 2)
        {"skewness", A::skewness, third_moments{3, {3.0, 9.0, 27.0}}, ok, 3, untouched, 1 / std::sqrt(2.0)},
        {"skewness of equal values", A::skewness, third_moments{3, {6.0, 12.0, 24.0}}, ok, 3, untouched,
         std::nan("")},
        {"kurtosis", A::kurtosis, fourth_moments{3, {3.0, 9.0, 27.0, 81.0}}, ok, 3, untouched, -1.5},
        {"kurtosis of equal values", A::kurtosis, fourth_moments{3, {6.0, 12.0, 24.0, 48.0}}, ok, 3,
         untouched, inf},
        {"kurtosis of nothing counted", A::kurtosis, fourth_moments{0, {}}, ok, 0, untouched, {}},
        {"skewness from second moments", A::skewness, second_moments{3, {}}, enotsup, 0, untouched, {}},
        // distinct count: null values do not count
        {"distinct byte strings", A::distinct_count, blob_distinct_of_null_empty_a_b(), ok, 2, null_ts,
         std::uint64_t{2}},
        {"distinct doubles", A::distinct_count, distinct<double_distinct>(1.0, std::nan(""), 2.0), ok, 2,
         null_ts, std::uint64_t{2}},
        {"distinct int64", A::distinct_count, distinct<int64_distinct>(i64_min, std::int64_t{3}), ok, 1,
         null_ts, std::uint64_t{1}},
        {"distinct timestamps", A::distinct_count, distinct<timestamp_distinct>(null_ts, mvl::timespec{1, 0}),
         ok, 1, null_ts, std::uint64_t{1}},
        {"distinct of nothing", A::distinct_count, no_partial_result{}, ok, 0, untouched, {}},
        {"distinct on the unaggregable value",
         A::distinct_count,
         unaggregable_value{},
         edom,
         0,
         untouched,
         {}},
        {"min of a byte-string distinct map",
         A::min,
         distinct<blob_distinct>(bytes_of("a")),
         enotsup,
         0,
         untouched,
         {}},
        {"min of a double distinct map", A::min, distinct<double_distinct>(1.0), enotsup, 0, untouched, {}},
        {"min of an int64 distinct map",
         A::min,
         distinct<int64_distinct>(std::int64_t{1}),
         enotsup,
         0,
         untouched,
         {}},
        {"min of a timestamp distinct map",
         A::min,
         distinct<timestamp_distinct>(mvl::timespec{1, 1}),
         enotsup,
         0,
         untouched,
         {}},
        // adjacent count reports the state's last field
        {"adjacent byte strings", A::adjacent_count, blob_adjacency{9, nullptr, nullptr, {}, 4}, ok, 4,
         null_ts, std::uint64_t{4}},
        {"adjacent doubles", A::adjacent_count, double_adjacency{9, 1.0, 1.0, {}, 5}, ok, 5, null_ts,
         std::uint64_t{5}},
        {"adjacent int64", A::adjacent_count, int64_adjacency{9, 1, 1, {}, 6}, ok, 6, null_ts,
         std::uint64_t{6}},
        {"adjacent timestamps", A::adjacent_count, timestamp_adjacency{9, {}, {}, {}, 7}, ok, 7, null_ts,
         std::uint64_t{7}},
        {"adjacent count on the unaggregable value",
         A::adjacent_count,
         unaggregable_value{},
         edom,
         0,
         untouched,
         {}},
        // sum of absolute changes
        {"changes of doubles", A::sum_of_abs_changes, double_changes{3, 0, 0, {}, 2.5}, ok, 3, null_ts, 2.5},
        {"changes of int64", A::sum_of_abs_changes, int64_changes{3, 0, 0, {}, 7}, ok, 3, null_ts,
         integer_value{7, 7.0}},
        {"changes of nothing", A::sum_of_abs_changes, no_partial_result{}, ok, 0, untouched, {}},
        // codes without a finalizer
        {"moving_average of nothing", A::moving_average, no_partial_result{}, enotsup, 0, untouched, {}},
        {"cumulative_sum of nothing", A::cumulative_sum, no_partial_result{}, enotsup, 0, untouched, {}},
        {"covariance of nothing", A::covariance, no_partial_result{}, enotsup, 0, untouched, {}},
        {"correlation of nothing", A::correlation, no_partial_result{}, enotsup, 0, untouched, {}},
        {"slope of nothing", A::slope, no_partial_result{}, enotsup, 0, untouched, {}},
        {"rsi on the unaggregable value", A::rsi, unaggregable_value{}, enotsup, 0, untouched, {}},
    };
}

TEST(FinalizeAggregation, EveryCodeAndStateRow) {
    for (const auto& c : finalize_cases()) {
        // Adds the row's name to any failure below, which would otherwise not tell which row was
        // running.
        SCOPED_TRACE(c.name);
        aggregation_result record(c.code);
        // Has to be set before the call: a new record starts with a null timestamp, which would
        // hide whether the finalizer wrote one.
        record.timestamp = untouched;
        // Two different values, so that overwriting one of them or swapping them would fail the
        // checks at the end of the loop.
        record.caller_timestamps = {mvl::timespec{1, 1}, mvl::timespec{2, 2}};
        EXPECT_EQ(finalize_aggregation(c.state, c.code, record), c.error);
        EXPECT_EQ(record.code, c.code);
        EXPECT_EQ(record.count, c.count);
        EXPECT_EQ(testing::text(record.timestamp), testing::text(c.timestamp));
        // The order of the arguments counts, since the tolerance is taken from the second one, the
        // expected value. Both texts are printed because the comparison alone reports only true or
        // false.
        EXPECT_TRUE(same(record.value, c.value)) << describe(record.value) << " vs " << describe(c.value);
        EXPECT_EQ(record.caller_timestamps[0], (mvl::timespec{1, 1}));
        EXPECT_EQ(record.caller_timestamps[1], (mvl::timespec{2, 2}));
    }
}

// Every code against every alternative in its default value: which combinations finalize, which
// are refused as unsupported and which reach a finalizer that cannot handle the alternative.
TEST(FinalizeAggregation, EveryCodeAgainstEveryAlternative) {
    // These codes are refused for every alternative, even for a state of nothing, so the loop
    // looks at this list before anything else.
    const std::vector<int> without_finalizer = {23, 24, 25, 26, 27, 28, 30, 31, 34, 35, 36, 37};
    // Alternatives that count is allowed to work on but that its finalizer does not handle: these
    // pass the acceptance check and then fail with the domain error.
    const std::vector<std::size_t> counts_out_of_domain = {9, 12, 13, 14};
    // Takes both lists, one of int and one of size_t, and is called with a value of the matching
    // type, so no signed number is compared with an unsigned one.
    auto listed = [](const auto& list, auto value) {
        return std::find(list.begin(), list.end(), value) != list.end();
    };
    // The grid runs over the numeric codes 0 to 37, so a code given a finalizer, or one losing it,
    // fails here until the list above is updated.
    for (int code = 0; code <= 37; ++code) {
        for (std::size_t index = 0; index < aggregation_state_alternatives; ++index) {
            SCOPED_TRACE(fmt::format("code {} on alternative {}", code, index));
            // Starts from a refusal and relaxes it step by step. Alternative 0 succeeds and
            // alternative 2 gives the domain error for each code that has a finalizer; the others
            // succeed only if testing::serves says that the alternative serves the code. The
            // exception is code 8 with the four alternatives listed above, which gives the domain
            // error.
            error_code expected = enotsup;
            if (!listed(without_finalizer, code)) {
                if (index == 0)
                    expected = ok;
                else if (index == 2)
                    expected = edom;
                else if (testing::serves(index, code))
                    expected = code == 8 && listed(counts_out_of_domain, index) ? edom : ok;
            }

            aggregation_state state;
            // Switches the state to the alternative with this index, so the inner loop can reach
            // alternatives by number without naming their types.
            reset_state(state, index);
            aggregation_result record(static_cast<A>(code));
            record.timestamp = untouched;
            EXPECT_EQ(finalize_aggregation(state, static_cast<A>(code), record), expected);
            // Successful combinations are checked for the error code alone, since their numbers
            // are the table's business. For refused ones the record must be exactly as it was
            // before the call.
            if (expected != ok) {
                EXPECT_EQ(record.count, 0u);
                EXPECT_EQ(record.timestamp, untouched);
                EXPECT_EQ(record.value.index(), 0u);
            }
        }
    }
}

TEST(FinalizeAggregation, ByteStringValuesAreSharedNotCopied) {
    const state_buffer value = bytes_of("shared");
    aggregation_result record(A::first);
    // The state passed in is a temporary that is gone by the time the record is read below, so the
    // record must hold its own share of the buffer.
    ASSERT_EQ(finalize_aggregation(blob_point{{}, value, 1}, A::first, record), ok);
    // Compares the buffers themselves and not their text, which same would do; a copy with equal
    // bytes would pass there.
    EXPECT_EQ(std::get<blob_value>(record.value).buffer, value);
}

// A count state under the code count would succeed if the record also said count, so the differing
// code in the record is the only reason for the refusal. The value staying at alternative 0 shows
// that the finalizer did not run.
TEST(FinalizeAggregation, TheRecordMustCarryTheCodeAskedFor) {
    aggregation_result record(A::sum);
    EXPECT_EQ(finalize_aggregation(count_state{1}, A::count, record),
              errc::make_error_code(errc::invalid_argument));
    EXPECT_EQ(record.value.index(), 0u);
}

// One pair of columns with both expected statistics; NaN marks a statistic that has no value for
// that pair.
struct pair_case {
    const char* name;
    std::vector<double> a;
    std::vector<double> b;
    double covariance;
    double correlation;
};

TEST(PairwiseStatistics, CovarianceAndCorrelation) {
    const double nan = std::nan("");
    // For the scaled pair the deviations are -1.5, -0.5, 0.5, 1.5 and -30, -10, 10, 30: the
    // products add up to 100, and over 4 rows the covariance is 25. It is divided by the number of
    // rows, not by one less, hence also 2 / 3 for 1, 2, 3 with itself. A constant column has
    // covariance 0 but no correlation, as its deviation of 0 is a divisor there.
    const pair_case cases[] = {
        {"a column with itself", {1, 2, 3}, {1, 2, 3}, 2.0 / 3.0, 1.0},
        {"opposite columns", {1, 2, 3}, {3, 2, 1}, -2.0 / 3.0, -1.0},
        {"shifted and scaled", {1, 2, 3, 4}, {10, 30, 50, 70}, 25.0, 1.0},
        {"different lengths", {1, 2}, {1, 2, 3}, nan, nan},
        {"empty", {}, {}, 0.0, 0.0},
        {"a constant column has no correlation", {1, 2, 3}, {5, 5, 5}, 0.0, nan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The results come from running updates and may be off in the last digits, so they are
        // compared through close, which also accepts the expected NaNs that a plain equality would
        // reject.
        EXPECT_TRUE(close(compute_covariance(c.a, c.b), c.covariance)) << compute_covariance(c.a, c.b);
        EXPECT_TRUE(close(compute_correlation(c.a, c.b), c.correlation)) << compute_correlation(c.a, c.b);
    }
}

}  // namespace
}  // namespace mvl::query
