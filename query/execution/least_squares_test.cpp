/*
 * Checks the line fit and the population variance against hand-worked numbers. The case tables run
 * through all four pairings of double and int64 samples: samples() builds the records, fit_of()
 * fits them, and for_each_pairing() hands the check one function per pairing. Nulls are written as
 * NaN in the tables and become the null of the record's type.
 */
#include "query/execution/least_squares.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/requests/range_reads.h"
#include "query/execution/execution_testing.h"

namespace mvl::query {
namespace {

using execution_testing::nan;
using execution_testing::null64;

constexpr const char* too_few_samples = "At least 2 samples are required to perform a linear regression.";
constexpr const char* no_variance = "Independent variable has no variance; this breaks linear regression.";

// Samples at 1 s, 2 s, ... unless times (in seconds) are given; a null entry is the column's null.
template <class Record>
std::vector<Record> samples(const std::vector<double>& values,
                            const std::vector<std::int64_t>& seconds = {}) {
    std::vector<Record> out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        Record r{};
        // When given, seconds needs one entry per value. Left empty, value i gets second i + 1.
        r.timestamp = {seconds.empty() ? std::int64_t(i + 1) : seconds[i], 0};
        // An int64 has no NaN, so a NaN entry is turned into null64 there; for double it already
        // is the null.
        if constexpr (std::is_same_v<decltype(r.value), double>)
            r.value = values[i];
        else
            r.value = std::isnan(values[i]) ? null64 : static_cast<std::int64_t>(values[i]);
        out.push_back(r);
    }
    return out;
}

template <class X, class Y>
linear_fit fit_of(const std::vector<double>& x, const std::vector<double>& y,
                  const std::vector<std::int64_t>& xt = {}, const std::vector<std::int64_t>& yt = {}) {
    // The vectors are named because the spans only point into them, so they must live until the
    // fit is done.
    const auto xs = samples<X>(x, xt);
    const auto ys = samples<Y>(y, yt);
    return least_squares_fit(std::span<const X>(xs), std::span<const Y>(ys));
}

// Every pairing of value types, called with the same numbers.
template <class Check>
void for_each_pairing(Check check) {
    using client::double_point;
    using client::int64_point;
    // A function pointer carries no default arguments, so a check must pass both time lists, empty
    // ones included.
    check("double, double", fit_of<double_point, double_point>);
    check("double, int64", fit_of<double_point, int64_point>);
    check("int64, int64", fit_of<int64_point, int64_point>);
    check("int64, double", fit_of<int64_point, double_point>);
}

using fit_function = linear_fit (*)(const std::vector<double>&, const std::vector<double>&,
                                    const std::vector<std::int64_t>&, const std::vector<std::int64_t>&);

// In "pairs by time, not by place", x = 2, 3 at 2 and 3 s meet y = 4, 6, while x = 1 at 1 s and y
// = 10 at 4 s stay alone, which gives slope 2 and intercept 0.
TEST(LeastSquares, FitsOfEveryPairing) {
    struct fit_case {
        const char* name;
        std::vector<double> x, y;
        std::vector<std::int64_t> x_times, y_times;
        double intercept, slope;
    };
    const fit_case cases[] = {
        {"two samples", {0, 1}, {1, 3}, {}, {}, 1, 2},
        {"a line", {-2, 0, 4, 6}, {-7, -1, 11, 17}, {}, {}, -1, 3},
        {"constant y", {1, 5, 9}, {4, 4, 4}, {}, {}, 4, 0},
        {"a null y is no pair", {1, 2, 3}, {2, nan, 6}, {}, {}, 0, 2},
        {"a null x is no pair", {1, nan, 3, 4}, {2, 100, 6, 8}, {}, {}, 0, 2},
        {"pairs by time, not by place", {1, 2, 3}, {4, 6, 10}, {1, 2, 3}, {2, 3, 4}, 0, 2},
        {"records out of time order", {3, 1, 2}, {6, 2, 4}, {3, 1, 2}, {3, 1, 2}, 0, 2},
        {"x without a y at one time", {0, 7, 1, 2}, {1, 3, 5}, {1, 2, 3, 4}, {1, 3, 4}, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The NaN slope marks that no pairing has run yet. The first fit is kept and the later
        // ones must equal it exactly, as int64 values are converted to double before they are
        // summed.
        linear_fit first{nan, nan};
        for_each_pairing([&](const char* pairing, fit_function fit) {
            SCOPED_TRACE(pairing);
            const linear_fit f = fit(c.x, c.y, c.x_times, c.y_times);
            EXPECT_NEAR(f.intercept, c.intercept, 1e-12);
            EXPECT_NEAR(f.slope, c.slope, 1e-12);
            if (std::isnan(first.slope)) first = f;
            EXPECT_EQ(f.intercept, first.intercept);
            EXPECT_EQ(f.slope, first.slope);
        });
    }
}

// In the last case the null y drops x = 5 and leaves x = 2 twice: two pairs are enough samples,
// but their variance is 0.
TEST(LeastSquares, RefusedSamples) {
    struct refusal {
        const char* name;
        std::vector<double> x, y;
        std::vector<std::int64_t> x_times, y_times;
        const char* message;
    };
    const refusal refusals[] = {
        {"no sample", {}, {}, {}, {}, too_few_samples},
        {"one sample", {1}, {2}, {}, {}, too_few_samples},
        {"one sample before a longer y", {1}, {2, 3, 4}, {}, {}, too_few_samples},
        {"one pair left after the nulls", {1, 2, 3}, {nan, 5, nan}, {}, {}, too_few_samples},
        {"no common time", {1, 2}, {1, 2}, {1, 2}, {3, 4}, too_few_samples},
        {"all x equal", {2, 2, 2}, {1, 2, 3}, {}, {}, no_variance},
        {"x equal once the nulls are skipped", {2, 5, 2}, {1, nan, 3}, {}, {}, no_variance},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        for_each_pairing([&](const char* pairing, fit_function fit) {
            SCOPED_TRACE(pairing);
            try {
                fit(r.x, r.y, r.x_times, r.y_times);
                ADD_FAILURE() << "no error";
            } catch (const std::domain_error& e) {
                EXPECT_STREQ(e.what(), r.message);
            }
        });
    }
}

// The step of the mean from infinity to 1 is -inf, so the co-moment becomes -inf and the variance
// +inf. That variance passes the check in fit(), and -inf / inf gives NaN.
TEST(LeastSquares, AnInfiniteSampleGivesANaNSlopeWithoutAnError) {
    const auto x = samples<client::double_point>({std::numeric_limits<double>::infinity(), 1});
    const auto y = samples<client::double_point>({1, 2});
    const linear_fit f =
        least_squares_fit(std::span<const client::double_point>(x), std::span<const client::double_point>(y));
    EXPECT_TRUE(std::isnan(f.slope));
}

TEST(LeastSquares, PopulationVariance) {
    // Without the null the mean is 2.5 and the squared deviations sum to 5, so 5 / 4 = 1.25;
    // counting the null would change the divisor.
    const auto real = samples<client::double_point>({1, 2, nan, 3, 4});
    EXPECT_DOUBLE_EQ(population_variance(std::span<const client::double_point>(real)), 1.25);
    const auto integer = samples<client::int64_point>({1, nan, 3});
    EXPECT_DOUBLE_EQ(population_variance(std::span<const client::int64_point>(integer)), 1.0);
    const auto one = samples<client::int64_point>({7});
    EXPECT_EQ(population_variance(std::span<const client::int64_point>(one)), 0.0);
    // No valid value leaves the count at 0, which gives NaN, unlike the single value above with 0
    // / 1 = 0.
    const auto none = samples<client::int64_point>({nan});
    EXPECT_TRUE(std::isnan(population_variance(std::span<const client::int64_point>(none))));
}

}  // namespace
}  // namespace mvl::query
