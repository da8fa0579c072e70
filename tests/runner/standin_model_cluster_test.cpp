// SELECT through mvl_query on three stand-in nodes against a model of the rows the test wrote:
// days of rows of every column type, with nulls, shared times and shard boundaries. Each read
// runs twice: as written (the nodes' own reads and aggregations) and with a WHERE that keeps
// every row (the per-shard fetch); both must give what the model computes.
#include <cmath>
#include <functional>
#include <map>

#include "tests/runner/standin_model.h"

namespace standin_model_cluster_test {

using namespace mvl::testing::standin_model;

// Folds the fixture's rows in plain C++ and compares the outcome with what SELECT returns for the
// same range. Each test picks the rows with from <= t < to, sorts them into hours, days or values
// of k, and computes what the statement should show. Results that can be compared as exact text go
// through expect_both_roads; the last test runs its own loop, because many of its doubles need a
// tolerance. The rows are walked in stored order throughout, which first, last and the change
// counts depend on.
class StandinModel : public standin_model_test {};

TEST_F(StandinModel, PlainReadsGiveEveryRowOfTheRange) {
    std::vector<std::string> expected;
    // The end of the range is exclusive. The expected rows stay in stored order and are compared
    // without sorting, so the order of the result is tested too, including rows that share a time.
    for (const model_row& m : rows)
        if (m.t >= from && m.t < to) expected.push_back(row_text(m));
    // Guards against a range that has become too small to prove much: it spans 358,427 s, which at
    // 43 s a row is about 8,300 rows.
    ASSERT_GT(expected.size(), 7000u);
    expect_both_roads("SELECT $timestamp, k, d, i, s, y, b, ts, p FROM m" + range, "", expected);
}

// The aggregations of one group of rows, as the result shows them.
struct folded {
    // Counts start at zero and are shown even for a group without values; the optionals below stay
    // empty in that case and are shown as NULL.
    std::uint64_t count_d = 0, count_i = 0, count_s = 0, count_b = 0, count_ts = 0;
    std::optional<double> sum_d, min_d, max_d, first_d, last_d;
    std::optional<std::int64_t> sum_i, min_i, max_i, first_i, last_i, min_ts, max_ts;

    // Expects rows in stored order, since first and last are simply the earliest and latest values
    // seen. A null field leaves its aggregations untouched.
    void add(const model_row& m) {
        if (m.d) {
            ++count_d;
            // The first value turns an empty sum into a number, so a group holding nothing but
            // nulls sums to NULL and not to 0.
            sum_d = sum_d.value_or(0) + *m.d;
            min_d = min_d ? std::min(*min_d, *m.d) : *m.d;
            max_d = max_d ? std::max(*max_d, *m.d) : *m.d;
            if (!first_d) first_d = m.d;
            last_d = m.d;
        }
        if (m.i) {
            ++count_i;
            sum_i = sum_i.value_or(0) + *m.i;
            min_i = min_i ? std::min(*min_i, *m.i) : *m.i;
            max_i = max_i ? std::max(*max_i, *m.i) : *m.i;
            if (!first_i) first_i = m.i;
            last_i = m.i;
        }
        count_s += m.s ? 1 : 0;
        count_b += m.b ? 1 : 0;
        if (m.ts) {
            ++count_ts;
            min_ts = min_ts ? std::min(*min_ts, *m.ts) : *m.ts;
            max_ts = max_ts ? std::max(*max_ts, *m.ts) : *m.ts;
        }
    }
};

TEST_F(StandinModel, AggregationsPerHourFromTheRangesBegin) {
    // Rounds up to whole hours: 99 h 33 min 47 s gives 100 groups, the last one partial. Groups
    // start at the range's begin, 01:37:13, and not on the clock hour.
    std::vector<folded> hours(
        static_cast<std::size_t>((to - from + 3600 * ns_per_s - 1) / (3600 * ns_per_s)));
    // The range check must come first: it keeps the index between 0 and 99.
    for (const model_row& m : rows)
        if (m.t >= from && m.t < to) hours[static_cast<std::size_t>((m.t - from) / (3600 * ns_per_s))].add(m);
    std::vector<std::string> expected;
    // Exact text works for the sums because each d is a multiple of 0.25 and small, so adding them
    // loses nothing in whatever order the nodes and the client fold. The average is then a single
    // division of equal numbers.
    for (const folded& f : hours)
        expected.push_back(fmt::format(
            "#{} | {} | {} | {} | {} | {} | {} | #{} | {} | {} | {} | {} | {} | #{} | #{} | #{} | {} | {}",
            f.count_d, cell(f.sum_d), cell(f.min_d), cell(f.max_d), cell(f.first_d), cell(f.last_d),
            f.count_d == 0 ? "NULL" : fmt::format("d:{}", *f.sum_d / static_cast<double>(f.count_d)),
            f.count_i, cell(f.sum_i), cell(f.min_i), cell(f.max_i), cell(f.first_i), cell(f.last_i),
            f.count_s, f.count_b, f.count_ts, f.min_ts ? time_text(*f.min_ts) : "NULL",
            f.max_ts ? time_text(*f.max_ts) : "NULL"));
    // The select text ends with the range and GROUP BY is passed separately, because the second
    // road inserts its WHERE between the two.
    expect_both_roads(
        "SELECT count(d), sum(d), min(d), max(d), first(d), last(d), avg(d), count(i), sum(i), min(i), "
        "max(i), first(i), last(i), count(s), count(b), count(ts), min(ts), max(ts) FROM m" +
            range,
        " GROUP BY 1h", expected);
}

// first and last of a STRING and of a SYMBOL column come back as texts on both roads.
TEST_F(StandinModel, FirstAndLastOfTextColumnsPerHourAreTexts) {
    struct texts {
        std::optional<std::string> first_s, last_s, first_y, last_y;
    };
    std::vector<texts> hours(static_cast<std::size_t>((to - from + 3600 * ns_per_s - 1) / (3600 * ns_per_s)));
    for (const model_row& m : rows) {
        if (m.t < from || m.t >= to) continue;
        texts& h = hours[static_cast<std::size_t>((m.t - from) / (3600 * ns_per_s))];
        // Null texts are skipped, so first and last mean the first and last text that is present,
        // not the first and last row.
        if (m.s) {
            if (!h.first_s) h.first_s = m.s;
            h.last_s = m.s;
        }
        // y is never null in the model, so each row of the hour counts.
        if (!h.first_y) h.first_y = m.y;
        h.last_y = m.y;
    }
    std::vector<std::string> expected;
    for (const texts& h : hours)
        expected.push_back(fmt::format("{} | {} | {} | {}", text_cell(h.first_s), text_cell(h.last_s),
                                       text_cell(h.first_y), text_cell(h.last_y)));
    expect_both_roads("SELECT first(s), last(s), first(y), last(y) FROM m" + range, " GROUP BY 1h", expected);
}

TEST_F(StandinModel, GroupByAColumnAloneAndWithADuration) {
    std::map<std::int64_t, folded> by_k;
    // The first key is the number of whole days since the range's begin. The range gives days 0 to
    // 4, the last one partial, and with four values of k that makes 20 groups.
    std::map<std::pair<std::int64_t, std::int64_t>, folded> by_day_and_k;
    for (const model_row& m : rows) {
        if (m.t < from || m.t >= to) continue;
        // A group comes into being with its first row, so unlike the hour vectors these maps hold
        // no empty groups.
        by_k[m.k].add(m);
        by_day_and_k[{(m.t - from) / (24 * 3600 * ns_per_s), m.k}].add(m);
    }
    std::vector<std::string> expected;
    for (const auto& [k, f] : by_k)
        expected.push_back(fmt::format("{} | #{} | {} | {}", k, f.count_d, cell(f.sum_i), cell(f.max_d)));
    // The final true sorts both sides before comparing: the order in which groups come back is not
    // checked.
    expect_both_roads("SELECT k, count(d), sum(i), max(d) FROM m" + range, " GROUP BY k", expected, true);
    expected.clear();
    // The day is not among the selected columns, so one k appears once per day and the groups
    // differ by their aggregates alone.
    for (const auto& [at, f] : by_day_and_k)
        expected.push_back(fmt::format("{} | #{} | {}", at.second, f.count_d, cell(f.max_i)));
    expect_both_roads("SELECT k, count(d), max(i) FROM m" + range, " GROUP BY k, 1d", expected, true);
}

// What one aggregation of one hour's rows must show: a count, an integer, a double (compared
// to a relative 1e-9: the nodes and the client fold in their own order) or NULL.
struct expected_cell {
    enum { null, count, integer, real } kind = null;
    // Carries counts and integers as well. A double is exact for whole numbers up to 2^53; the
    // largest here, an hour's sum of squares of i, stays below 10^12.
    double value = 0;
};

expected_cell counted(std::uint64_t n) {
    return {expected_cell::count, static_cast<double>(n)};
}
expected_cell integral(std::int64_t v) {
    return {expected_cell::integer, static_cast<double>(v)};
}
expected_cell real(double v) {
    return {expected_cell::real, v};
}

// Counts and integers must match as exact text, type mark included; doubles get a tolerance.
bool matches(const std::string& got, const expected_cell& e) {
    switch (e.kind) {
        case expected_cell::null:
            return got == "NULL";
        case expected_cell::count:
            return got == fmt::format("#{}", static_cast<std::uint64_t>(e.value));
        case expected_cell::integer:
            return got == fmt::format("{}", static_cast<std::int64_t>(e.value));
        case expected_cell::real: {
            // Checked before std::stod, which throws on text such as "NULL". It also rejects a
            // result that came back as a count or an integer.
            if (got.rfind("d:", 0) != 0) return false;
            const double v = std::stod(got.substr(2));
            // NaN equals nothing, not even itself, and the difference of two infinities is NaN, so
            // these values are compared by their text.
            if (std::isnan(e.value) || std::isinf(e.value))
                return fmt::format("{}", v) == fmt::format("{}", e.value);
            // The floor of 1.0 makes the tolerance absolute for small values: 2e-7 is allowed
            // around 200, but 1e-9 around 0.001.
            return std::fabs(v - e.value) <= 1e-9 * std::max(1.0, std::fabs(e.value));
        }
    }
    return false;
}

// Collects one nullable field of the rows without its nulls, in row order. The member pointer
// decides the value type: &model_row::d gives doubles.
template <class Value>
std::vector<Value> present(const std::vector<const model_row*>& rows,
                           std::optional<Value> model_row::*field) {
    std::vector<Value> out;
    for (const model_row* m : rows)
        if (m->*field) out.push_back(*(m->*field));
    return out;
}

double sum_of_powers(const std::vector<double>& v, int power) {
    double s = 0;
    for (const double x : v) s += std::pow(x, power);
    return s;
}

// Counts the places where a value differs from the one before it: s1, s1, s2, s1 gives 2. Starting
// at 1 yields 0 for an empty or one-element list without a special case.
std::uint64_t changes_of(const auto& v) {
    std::uint64_t n = 0;
    for (std::size_t k = 1; k < v.size(); ++k) n += v[k] == v[k - 1] ? 0 : 1;
    return n;
}

// Takes its vector by value because it reorders it. The sort is needed since std::unique only
// drops neighbouring repeats: 3, 1, 3 becomes 1, 3, 3 and gives 2.
template <class Value>
std::uint64_t distinct_of(std::vector<Value> v) {
    std::sort(v.begin(), v.end());
    return static_cast<std::uint64_t>(std::unique(v.begin(), v.end()) - v.begin());
}

TEST_F(StandinModel, EveryNodeAggregationOfEachColumnTypePerHour) {
    using rows_of_hour = std::vector<const model_row*>;
    struct aggregation {
        const char* text;
        std::function<expected_cell(const rows_of_hour&)> expect;
    };
    const auto of_d = [](const rows_of_hour& h) { return present(h, &model_row::d); };
    // Mean and population variance, the latter as the mean of squares less the squared mean: for 1
    // and 3 that is 5 - 4 = 1. An empty list would divide by zero and give NaN.
    const auto moments = [](const std::vector<double>& v) {
        const double n = static_cast<double>(v.size());
        const double m = sum_of_powers(v, 1) / n, q = sum_of_powers(v, 2) / n;
        return std::pair{m, q - m * m};
    };
    // The functions assume at least one value per hour, as the division by n and the dereferenced
    // min_element and max_element need it. A full hour holds about 83 rows and the last partial
    // one about 47, with at most one in seven null in the columns used that way.
    const aggregation aggregations[] = {
        {"quadratic_mean(d)",
         [&](const rows_of_hour& h) {
             const auto v = of_d(h);
             return real(std::sqrt(sum_of_powers(v, 2) / static_cast<double>(v.size())));
         }},
        {"sum_of_squares(d)", [&](const rows_of_hour& h) { return real(sum_of_powers(of_d(h), 2)); }},
        {"sum_of_squares(i)",
         [&](const rows_of_hour& h) {
             std::int64_t s = 0;
             for (const std::int64_t x : present(h, &model_row::i)) s += x * x;
             return integral(s);
         }},
        {"spread(d)",
         [&](const rows_of_hour& h) {
             const auto v = of_d(h);
             return real(*std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end()));
         }},
        {"spread(i)",
         [&](const rows_of_hour& h) {
             const auto v = present(h, &model_row::i);
             return integral(*std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end()));
         }},
        {"population_variance(d)", [&](const rows_of_hour& h) { return real(moments(of_d(h)).second); }},
        {"population_stddev(d)",
         [&](const rows_of_hour& h) { return real(std::sqrt(moments(of_d(h)).second)); }},
        {"sample_variance(d)",
         [&](const rows_of_hour& h) {
             const double n = static_cast<double>(of_d(h).size());
             // Rescales the population variance to the sample one: for 1 and 3 it turns 1 into 1 *
             // 2 / 1 = 2.
             return real(moments(of_d(h)).second * n / (n - 1));
         }},
        {"sample_stddev(d)",
         [&](const rows_of_hour& h) {
             const double n = static_cast<double>(of_d(h).size());
             return real(std::sqrt(moments(of_d(h)).second * n / (n - 1)));
         }},
        {"skewness(d)",
         [&](const rows_of_hour& h) {
             const auto v = of_d(h);
             const double n = static_cast<double>(v.size());
             const double m = sum_of_powers(v, 1) / n, q = sum_of_powers(v, 2) / n;
             // The third central moment written in raw moments, over the variance to the power
             // 1.5. For 0, 0, 3 the mean is 1, q is 3 and the mean cube 9: (2 - 9 + 9) / 2^1.5,
             // about 0.707.
             return real((2 * m * m * m - 3 * m * q + sum_of_powers(v, 3) / n) / std::pow(q - m * m, 1.5));
         }},
        {"kurtosis(d)",
         [&](const rows_of_hour& h) {
             const auto v = of_d(h);
             const double n = static_cast<double>(v.size());
             const double m = sum_of_powers(v, 1) / n, q = sum_of_powers(v, 2) / n, var = q - m * m;
             // The fourth central moment in raw moments over the squared variance, less 3 so that
             // a normal distribution gives 0. For 1 and 3: (120 - 48 - 112 + 41) / 1 - 3 = -2.
             return real((6 * m * m * q - 3 * m * m * m * m - 4 * m * (sum_of_powers(v, 3) / n) +
                          sum_of_powers(v, 4) / n) /
                             (var * var) -
                         3);
         }},
        {"abs_min(d)",
         [&](const rows_of_hour& h) {
             const auto v = of_d(h);
             // Compares by magnitude but returns the value with its sign: -3, 2, -1 gives -1.
             return real(*std::min_element(v.begin(), v.end(),
                                           [](double a, double b) { return std::fabs(a) < std::fabs(b); }));
         }},
        {"abs_max(i)",
         [&](const rows_of_hour& h) {
             const auto v = present(h, &model_row::i);
             return integral(*std::max_element(v.begin(), v.end(), [](std::int64_t a, std::int64_t b) {
                 return std::abs(a) < std::abs(b);
             }));
         }},
        {"product(p)",
         [&](const rows_of_hour& h) {
             double x = 1;
             for (const double v : present(h, &model_row::p)) x *= v;
             return real(x);
         }},
        {"geometric_mean(p)",
         [&](const rows_of_hour& h) {
             const auto v = present(h, &model_row::p);
             double log_sum = 0;
             // Averages logarithms instead of taking a root of the product. p lies between 1 and
             // 1.04, so the logarithms here and the reciprocals of the harmonic mean are finite.
             for (const double x : v) log_sum += std::log(x);
             return real(std::exp(log_sum / static_cast<double>(v.size())));
         }},
        {"harmonic_mean(p)",
         [&](const rows_of_hour& h) {
             const auto v = present(h, &model_row::p);
             double s = 0;
             for (const double x : v) s += 1 / x;
             return real(static_cast<double>(v.size()) / s);
         }},
        {"sum_of_abs(d)",
         [&](const rows_of_hour& h) {
             double s = 0;
             for (const double x : of_d(h)) s += std::fabs(x);
             return real(s);
         }},
        {"sum_of_abs_changes(i)",
         [&](const rows_of_hour& h) {
             const auto v = present(h, &model_row::i);
             std::int64_t s = 0;
             // Neighbours are taken after the nulls are dropped: 5, NULL, 2, 9 gives 3 + 7 = 10.
             for (std::size_t k = 1; k < v.size(); ++k) s += std::abs(v[k] - v[k - 1]);
             return integral(s);
         }},
        {"distinct_count(i)",
         [&](const rows_of_hour& h) { return counted(distinct_of(present(h, &model_row::i))); }},
        {"distinct_count(s)",
         [&](const rows_of_hour& h) { return counted(distinct_of(present(h, &model_row::s))); }},
        {"distinct_count(b)",
         [&](const rows_of_hour& h) { return counted(distinct_of(present(h, &model_row::b))); }},
        {"distinct_count(ts)",
         [&](const rows_of_hour& h) { return counted(distinct_of(present(h, &model_row::ts))); }},
        {"adjacent_count(s)",
         [&](const rows_of_hour& h) { return counted(changes_of(present(h, &model_row::s))); }},
        {"adjacent_count(d)", [&](const rows_of_hour& h) { return counted(changes_of(of_d(h))); }},
        {"adjacent_count(ts)",
         [&](const rows_of_hour& h) { return counted(changes_of(present(h, &model_row::ts))); }},
    };
    // Holds pointers into the fixture's rows, which must therefore not be changed or resized while
    // the hours are in use.
    std::vector<rows_of_hour> hours(
        static_cast<std::size_t>((to - from + 3600 * ns_per_s - 1) / (3600 * ns_per_s)));
    for (const model_row& m : rows)
        if (m.t >= from && m.t < to)
            hours[static_cast<std::size_t>((m.t - from) / (3600 * ns_per_s))].push_back(&m);
    // Repeats the two roads of expect_both_roads by hand, since that helper compares exact text
    // and would reject doubles that differ in their last digits.
    for (const aggregation& a : aggregations)
        for (const std::string& where : {std::string(), std::string(" WHERE k >= 0")}) {
            const std::string text = fmt::format("SELECT {} FROM m{}{} GROUP BY 1h", a.text, range, where);
            SCOPED_TRACE(text);
            const ran got = mvl::query::testing::query(ring, text);
            ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
            // Ends the test on a wrong number of groups, because the loop below indexes got.rows
            // by hour.
            ASSERT_EQ(got.rows.size(), hours.size());
            for (std::size_t h = 0; h < hours.size(); ++h) {
                const expected_cell e = a.expect(hours[h]);
                if (!matches(got.rows[h], e)) {
                    ADD_FAILURE() << "hour " << h << ": got " << got.rows[h] << ", expected " << e.value;
                    // One report per statement is enough; the other road and the remaining
                    // aggregations still run.
                    break;
                }
            }
        }
}

}  // namespace standin_model_cluster_test
