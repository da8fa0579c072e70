// GROUP BY a duration, arithmetic over a sample moment and another aggregation of its column
// (sum(i) * sample_variance(i)): a bucket of one value has no sample moment, so the item is NULL
// there, neither the other aggregation against zero nor against another bucket's moment. Over one
// FROM table and, written with their table, over two; stand-in rings of one and three nodes; each
// value computed by the test from the rows it wrote.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/api.h"
#include "tests/road/random_tables.h"
#include "tests/road/row_values.h"
#include "tests/road/statement_results.h"
#include "tests/road/written_ring.h"

namespace mvl::road_testing::grouped_sample_moment_arithmetic_cluster_test {
namespace {

namespace rt = random_tables;
namespace results = statement_results;
using row_model::cell_of;

constexpr std::int64_t base_s = 1'609'459'200;  // 2021-01-01T00:00:00
constexpr std::int64_t bucket_s = 10;

// How many rows t0 holds in each bucket; t1 holds two in each.
struct layout {
    const char* name;
    std::vector<std::size_t> rows;
};

rt::row row_at(std::int64_t bucket, std::size_t n, std::int64_t salt) {
    rt::row r;
    r.t = {base_s + bucket * bucket_s + static_cast<std::int64_t>(n) * 2 + 1, salt * 100'000'000};
    r.i = static_cast<std::int64_t>((n * 7 + static_cast<std::size_t>(bucket) * 5) % 11) * 3 - 14 + salt;
    r.d = static_cast<double>(*r.i) * 0.75 + 0.25;
    return r;
}

rt::tables written_tables(const layout& l) {
    rt::tables out;
    out.all = {{"t0", {}}, {"t1", {}}};
    for (std::size_t b = 0; b < l.rows.size(); ++b) {
        for (std::size_t n = 0; n < l.rows[b]; ++n)
            out.all[0].rows.push_back(row_at(static_cast<std::int64_t>(b), n, 0));
        for (std::size_t n = 0; n < 2; ++n)
            out.all[1].rows.push_back(row_at(static_cast<std::int64_t>(b), n, 3));
    }
    return out;
}

double sample_variance(const std::vector<double>& v) {
    double mean = 0;
    for (const double x : v) mean += x;
    mean /= static_cast<double>(v.size());
    double squares = 0;
    for (const double x : v) squares += (x - mean) * (x - mean);
    return squares / static_cast<double>(v.size() - 1);
}

// An item over one bucket's values of t0, the null of no sample moment below two values.
struct item_case {
    const char* item;  // with "{}" where the column's table goes
    char column;
    std::function<double(const std::vector<double>&)> value;
};

const item_case items[] = {
    {"sum({}i) * sample_variance({}i)", 'i',
     [](const std::vector<double>& v) {
         double sum = 0;
         for (const double x : v) sum += x;
         return sum * sample_variance(v);
     }},
    {"abs_max({}d) + sample_variance({}d)", 'd',
     [](const std::vector<double>& v) {
         const auto m = std::max_element(v.begin(), v.end(),
                                         [](double a, double b) { return std::fabs(a) < std::fabs(b); });
         return *m + sample_variance(v);
     }},
    {"spread({}i) - sample_stddev({}i)", 'i',
     [](const std::vector<double>& v) {
         const auto [low, high] = std::minmax_element(v.begin(), v.end());
         return (*high - *low) - std::sqrt(sample_variance(v));
     }},
};

TEST(GroupedSampleMomentArithmetic, IsNullInABucketOfOneValue) {
    const layout layouts[] = {
        {"one bucket of one value after one of three", {3, 1}},
        {"a bucket of one value between two of several", {3, 1, 2}},
        {"buckets of one value around one of three", {1, 3, 1}},
    };
    for (const layout& l : layouts) {
        SCOPED_TRACE(l.name);
        const rt::tables written = written_tables(l);
        for (const std::size_t nodes : {1u, 3u}) {
            SCOPED_TRACE(fmt::format("{} nodes", nodes));
            written_ring ring(nodes, written);
            for (const item_case& c : items)
                for (const char* from : {"t0", "t0, t1"}) {
                    const std::string table = std::string(from) == "t0" ? "" : "t0.";
                    const std::string text =
                        fmt::format("SELECT {} FROM {} IN RANGE(2021-01-01, +{}s) GROUP BY {}s",
                                    fmt::format(fmt::runtime(c.item), table, table), from,
                                    static_cast<std::int64_t>(l.rows.size()) * bucket_s, bucket_s);
                    SCOPED_TRACE(text);
                    const results::outcome got = results::run(ring.h, text);
                    EXPECT_EQ(got.status, MVL_SUCCESS) << got.message;
                    // Every bucket holds a value of t0, so each is a row.
                    EXPECT_EQ(got.rows.size(), l.rows.size()) << results::outcome_text(got);
                    if (got.rows.size() != l.rows.size()) continue;
                    for (std::size_t b = 0; b < l.rows.size(); ++b) {
                        std::vector<double> v;
                        for (const rt::row& r : written.all[0].rows)
                            if (r.t.s >= base_s + static_cast<std::int64_t>(b) * bucket_s &&
                                r.t.s < base_s + static_cast<std::int64_t>(b + 1) * bucket_s)
                                v.push_back(c.column == 'd' ? *r.d : static_cast<double>(*r.i));
                        const results::cell expected =
                            v.size() < 2 ? results::null_cell() : cell_of(c.value(v));
                        EXPECT_TRUE(got.rows[b].size() == 1 && got.rows[b][0] == expected)
                            << "bucket " << b << ": " << results::row_text(got.rows[b]) << " against "
                            << expected.text;
                    }
                }
        }
    }
}

}  // namespace
}  // namespace mvl::road_testing::grouped_sample_moment_arithmetic_cluster_test
