// sample_variance and sample_stddev over several FROM tables (no WHERE: the nodes fold each
// table's rows, the client merges the tables), without GROUP BY and with GROUP BY a duration, over
// stand-in rings of one and three nodes: each value is the one over all the tables' rows together,
// as the test computes it from the rows it wrote; also where each table holds one value (alone no
// sample moment, together one).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/api.h"
#include "tests/road/random_tables.h"
#include "tests/road/statement_results.h"
#include "tests/road/written_ring.h"

namespace mvl::road_testing::sample_moments_over_tables_cluster_test {
namespace {

namespace rt = random_tables;
namespace results = statement_results;

constexpr std::int64_t base_s = 1'609'459'200;  // 2021-01-01T00:00:00
constexpr std::int64_t range_s = 30;            // three shards of ten seconds
constexpr std::int64_t bucket_s = 10;
constexpr std::size_t table_count = 3;

// How each table's rows lie in the range.
struct layout {
    const char* name;
    std::int64_t every_s;  // a row every so many seconds from the range's begin
    std::size_t rows;      // per table
};

// Table n's row i at begin + i * every + (n + 1) * 100 ms; d differs from table to table and row
// to row, so that no table's moments are those of all.
rt::tables written_tables(const layout& l) {
    rt::tables out;
    for (std::size_t n = 0; n < table_count; ++n) {
        rt::table t{fmt::format("t{}", n), {}};
        for (std::size_t i = 0; i < l.rows; ++i) {
            rt::row r;
            r.t = {base_s + static_cast<std::int64_t>(i) * l.every_s,
                   static_cast<std::int64_t>(n + 1) * 100'000'000};
            r.k = static_cast<std::int64_t>(i);
            r.d = static_cast<double>((i * 7 + n * 13) % 17) * 1.5 - 6 + static_cast<double>(n) * 4.25;
            t.rows.push_back(std::move(r));
        }
        out.all.push_back(std::move(t));
    }
    return out;
}

// The sample variance (or its root) of the d of the first `tables` tables' rows from `from_s` to
// `to_s` (seconds after the base); null for fewer than two values.
results::cell expected(const rt::tables& written, std::size_t tables, bool root, std::int64_t from_s,
                       std::int64_t to_s) {
    std::vector<double> values;
    for (std::size_t n = 0; n < tables; ++n)
        for (const rt::row& r : written.all[n].rows)
            if (r.d && r.t.s >= base_s + from_s && r.t.s < base_s + to_s) values.push_back(*r.d);
    if (values.size() < 2) return results::null_cell();
    double mean = 0;
    for (const double v : values) mean += v;
    mean /= static_cast<double>(values.size());
    double squares = 0;
    for (const double v : values) squares += (v - mean) * (v - mean);
    const double variance = squares / static_cast<double>(values.size() - 1);
    const double value = root ? std::sqrt(variance) : variance;
    return {MVL_QUERY_CELL_DOUBLE, fmt::format("{}", value), value};
}

std::string from_list(std::size_t tables) {
    std::string out;
    for (std::size_t n = 0; n < tables; ++n) out += fmt::format("{}t{}", n == 0 ? "" : ", ", n);
    return out;
}

// The statement's rows: one without GROUP BY, else one a bucket at its begin; each the sample
// moment over the tables' rows of its time.
void check(const written_ring& ring, const rt::tables& written, const std::string& function,
           std::size_t tables, bool grouped) {
    const bool root = function == "sample_stddev";
    const std::string text = fmt::format("SELECT {}{}(d) FROM {} IN RANGE(2021-01-01, +{}s){}",
                                         grouped ? "$timestamp, " : "", function, from_list(tables), range_s,
                                         grouped ? fmt::format(" GROUP BY {}s", bucket_s) : "");
    SCOPED_TRACE(text);
    const results::outcome got = results::run(ring.h, text);
    ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
    const std::int64_t buckets = grouped ? range_s / bucket_s : 1;
    ASSERT_EQ(got.rows.size(), static_cast<std::size_t>(buckets));
    const std::int64_t length_s = range_s / buckets;
    for (std::size_t b = 0; b < got.rows.size(); ++b) {
        SCOPED_TRACE(fmt::format("row {}", b));
        const std::int64_t from_s = static_cast<std::int64_t>(b) * length_s;
        ASSERT_EQ(got.rows[b].size(), grouped ? 2u : 1u);
        if (grouped) {
            mvl_query_cell_t begin{};
            begin.type = MVL_QUERY_CELL_TIMESTAMP;
            begin.value.timestamp.tv_sec = base_s + from_s;
            EXPECT_EQ(got.rows[b][0], results::cell_of(begin)) << got.rows[b][0].text;
        }
        const results::cell& value = got.rows[b].back();
        EXPECT_EQ(value, expected(written, tables, root, from_s, from_s + length_s)) << value.text;
    }
}

TEST(SampleMomentsOverTables, AreThoseOfAllTheTablesRows) {
    const layout layouts[] = {
        {"several rows per table in each bucket", 1, range_s},
        {"one row per table in each bucket", bucket_s, range_s / bucket_s},
        {"one row per table", 1, 1},
    };
    for (const layout& l : layouts) {
        SCOPED_TRACE(l.name);
        const rt::tables written = written_tables(l);
        for (const std::size_t nodes : {1u, 3u}) {
            SCOPED_TRACE(fmt::format("{} nodes", nodes));
            written_ring ring(nodes, written);
            for (const std::size_t tables : {2u, 3u})
                for (const char* function : {"sample_variance", "sample_stddev"})
                    // A bucket no table has a row in is not this test's: grouped only where each has.
                    for (const bool grouped : {false, true})
                        if (!grouped || l.rows * l.every_s == range_s)
                            check(ring, written, function, tables, grouped);
        }
    }
}

}  // namespace
}  // namespace mvl::road_testing::sample_moments_over_tables_cluster_test
