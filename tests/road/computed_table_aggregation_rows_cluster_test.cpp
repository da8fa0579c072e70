// Without GROUP BY over two FROM tables, an item computed from aggregations written with one table
// (spread(t0.i) - sample_stddev(t0.i), count(t0.ts) % 0.5) is a row of that table's aggregations,
// as the same aggregation uncomputed is: beside aggregations read unqualified (over both tables'
// rows) it makes a row apart, never sharing the merged ones' row. Over stand-in rings of one and
// three nodes; each value computed by the test from the rows it wrote.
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

namespace mvl::road_testing::computed_table_aggregation_rows_cluster_test {
namespace {

namespace rt = random_tables;
namespace results = statement_results;
using row_model::cell_of;

constexpr std::int64_t base_s = 1'609'459'200;  // 2021-01-01T00:00:00

// t0: three rows, t1: two, interleaved in time; every cell set.
rt::tables written_tables() {
    rt::tables out;
    const double d[] = {-11.5, 4.25, 7.0, -5.75, 2.5};
    const std::int64_t i[] = {-27, -12, 9, -29, 14};
    const std::int64_t at_ms[] = {1'100, 2'300, 4'700, 1'900, 3'400};
    for (std::size_t n = 0; n < 2; ++n) {
        rt::table t{fmt::format("t{}", n), {}};
        for (std::size_t r = n == 0 ? 0 : 3; r < (n == 0 ? 3u : 5u); ++r) {
            rt::row row;
            row.t = {base_s + at_ms[r] / 1000, at_ms[r] % 1000 * 1'000'000};
            row.d = d[r];
            row.i = i[r];
            row.ts = rt::point{base_s - 100 + static_cast<std::int64_t>(r), 0};
            t.rows.push_back(std::move(row));
        }
        out.all.push_back(std::move(t));
    }
    return out;
}

// The d or i values of the named table's rows, or of both tables' for an empty name.
std::vector<double> values(const rt::tables& written, const std::string& table, char column) {
    std::vector<double> out;
    for (const rt::table& t : written.all)
        if (table.empty() || t.name == table)
            for (const rt::row& r : t.rows) out.push_back(column == 'd' ? *r.d : static_cast<double>(*r.i));
    return out;
}

double spread(const std::vector<double>& v) {
    const auto [low, high] = std::minmax_element(v.begin(), v.end());
    return *high - *low;
}
double mean(const std::vector<double>& v) {
    double sum = 0;
    for (const double x : v) sum += x;
    return sum / static_cast<double>(v.size());
}
double sample_stddev(const std::vector<double>& v) {
    const double m = mean(v);
    double squares = 0;
    for (const double x : v) squares += (x - m) * (x - m);
    return std::sqrt(squares / static_cast<double>(v.size() - 1));
}

struct item {
    std::string text;
    std::string table;  // the one its aggregations are written with; empty: unqualified
    std::function<results::cell(const rt::tables&)> value;
};

struct statement_case {
    const char* name;
    std::vector<item> items;
};

const std::vector<statement_case> cases = {
    {"a table's spread less its sample deviation beside a merged spread",
     {{"spread(t0.i) - sample_stddev(t0.i)", "t0",
       [](const rt::tables& w) {
           return cell_of(spread(values(w, "t0", 'i')) - sample_stddev(values(w, "t0", 'i')));
       }},
      {"3 * spread(d)", "", [](const rt::tables& w) { return cell_of(3 * spread(values(w, "", 'd'))); }}}},
    {"a table's count modulo a double beside a mean of a computed value",
     {{"count(t0.ts) % 0.5", "t0",
       [](const rt::tables& w) {
           return cell_of(std::remainder(static_cast<double>(w.all[0].rows.size()), 0.5));
       }},
      {"avg(d + 1)", "", [](const rt::tables& w) { return cell_of(mean(values(w, "", 'd')) + 1); }}}},
    {"the merged item first, the other table's computed one after",
     {{"max(i) - min(i)", "",
       [](const rt::tables& w) {
           const std::vector<double> v = values(w, "", 'i');
           return cell_of(static_cast<std::int64_t>(spread(v)));
       }},
      {"spread(t1.d) * 2", "t1",
       [](const rt::tables& w) { return cell_of(spread(values(w, "t1", 'd')) * 2); }}}},
    {"a table's aggregation uncomputed beside a merged one",
     {{"spread(t0.i)", "t0",
       [](const rt::tables& w) { return cell_of(static_cast<std::int64_t>(spread(values(w, "t0", 'i')))); }},
      {"spread(d)", "", [](const rt::tables& w) { return cell_of(spread(values(w, "", 'd'))); }}}},
};

// One row for the unqualified items and one for the table's, the unqualified first (their rows
// are filed under "$multitables", which sorts before a table's name); each null in the other's
// columns.
std::vector<results::row> expected_rows(const statement_case& c, const rt::tables& written) {
    std::vector<results::row> out;
    for (const bool merged : {true, false}) {
        results::row cells;
        for (const item& i : c.items)
            cells.push_back(i.table.empty() == merged ? i.value(written) : results::null_cell());
        out.push_back(std::move(cells));
    }
    return out;
}

TEST(ComputedTableAggregationRows, StandApartFromTheMergedAggregations) {
    const rt::tables written = written_tables();
    for (const std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(fmt::format("{} nodes", nodes));
        written_ring ring(nodes, written);
        for (const statement_case& c : cases) {
            std::string items;
            for (const item& i : c.items) items += (items.empty() ? "" : ", ") + i.text;
            const std::string text = fmt::format(
                "SELECT {} FROM t0, t1 IN RANGE(2021-01-01T00:00:01, 2021-01-01T00:00:05)", items);
            SCOPED_TRACE(fmt::format("{}: {}", c.name, text));
            const results::outcome got = results::run(ring.h, text);
            EXPECT_EQ(got.status, MVL_SUCCESS) << got.message;
            const std::vector<results::row> expected = expected_rows(c, written);
            EXPECT_EQ(got.rows.size(), expected.size()) << results::outcome_text(got);
            if (got.rows.size() != expected.size()) continue;
            for (std::size_t r = 0; r < expected.size(); ++r)
                EXPECT_TRUE(got.rows[r] == expected[r])
                    << "row " << r << ": " << results::row_text(got.rows[r]) << " against "
                    << results::row_text(expected[r]);
        }
    }
}

}  // namespace
}  // namespace mvl::road_testing::computed_table_aggregation_rows_cluster_test
