// GROUP BY a column over two and three FROM tables with an aggregation the client folds from the
// rows (of a computed value, or of the changes between rows) and a WHERE that names tables'
// columns: each group of the kept rows is a row, its aggregation folded over the kept rows of the
// tables it reads in time order, as the test computes it from the rows it wrote, over stand-in
// rings of one and three nodes.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/road/random_tables.h"
#include "tests/road/statement_results.h"
#include "tests/road/written_ring.h"

namespace mvl::road_testing::grouped_restricted_folds_cluster_test {
namespace {

namespace rt = random_tables;
namespace results = statement_results;

constexpr std::int64_t base_s = 1'609'459'200;  // 2021-01-01T00:00:00
constexpr std::size_t table_count = 3;
constexpr std::size_t rows_per_table = 40;  // a row a second: four shards of ten seconds

// Table n's row j at base + j s + n quarter seconds, so that the tables' rows never share a time;
// k from 0 to 4, d a multiple of a quarter (every sum exact), i the GROUP BY column. t2 alone
// holds rows with i = 3.
rt::tables written_tables() {
    rt::tables out;
    for (std::size_t n = 0; n < table_count; ++n) {
        rt::table t{fmt::format("t{}", n), {}};
        for (std::size_t j = 0; j < rows_per_table; ++j) {
            rt::row r;
            r.t = {base_s + static_cast<std::int64_t>(j), static_cast<std::int64_t>(n) * 250'000'000};
            r.k = static_cast<std::int64_t>((j * 3 + n) % 5);
            r.d = static_cast<double>((j * 7 + n * 2) % 11) * 0.25 - 1.0;
            r.i = static_cast<std::int64_t>((j + n) % (n == 2 ? 4 : 3));
            r.whole = false;
            t.rows.push_back(std::move(r));
        }
        out.all.push_back(std::move(t));
    }
    return out;
}

enum class fold { twice_sum, abs_changes };

struct item {
    const char* text;
    fold f;
    int table = -1;  // -1: unqualified, every FROM table
};

struct condition {
    const char* where;
    std::size_t tables;  // the FROM tables it needs at least
    std::function<bool(std::size_t n, const rt::row&)> keeps;
};

results::cell double_cell(double v) {
    return {MVL_QUERY_CELL_DOUBLE, fmt::format("d:{}", v), v};
}

results::cell int_cell(std::int64_t v) {
    return {MVL_QUERY_CELL_INT64, std::to_string(v), 0};
}

// The fold of the values in time order; null without a value.
results::cell folded(fold f, const std::vector<double>& values) {
    if (values.empty()) return results::null_cell();
    double out = 0;
    for (std::size_t n = 0; n < values.size(); ++n)
        out += f == fold::twice_sum ? values[n] * 2 : (n == 0 ? 0 : std::fabs(values[n] - values[n - 1]));
    return double_cell(out);
}

// A row per value of i among the kept rows of the FROM tables: i, then the item folded over the
// kept rows of the tables it reads. The tables' rows never share a time, so ordering by time
// merges them.
std::vector<results::row> expected(const rt::tables& written, std::size_t from, const item& it,
                                   const condition& c) {
    std::map<std::int64_t, std::map<rt::point, double>> groups;  // i: time: d of the item's rows
    for (std::size_t n = 0; n < from; ++n)
        for (const rt::row& r : written.all[n].rows) {
            if (!c.keeps(n, r)) continue;
            auto& group = groups[*r.i];
            if (it.table < 0 || static_cast<std::size_t>(it.table) == n) group.emplace(r.t, *r.d);
        }
    std::vector<results::row> out;
    for (const auto& [key, rows] : groups) {
        std::vector<double> values;
        for (const auto& [t, d] : rows) values.push_back(d);
        out.push_back({int_cell(key), folded(it.f, values)});
    }
    return out;
}

std::string from_text(std::size_t tables) {
    std::string out;
    for (std::size_t n = 0; n < tables; ++n) out += fmt::format("{}t{}", n == 0 ? "" : ", ", n);
    return out;
}

TEST(GroupedRestrictedFolds, EveryGroupOfTheKeptRowsHoldsTheFoldOfItsRows) {
    const rt::tables written = written_tables();
    const item items[] = {
        {"sum(d * 2)", fold::twice_sum},
        {"sum(t0.d * 2)", fold::twice_sum, 0},
        {"sum(t1.d * 2)", fold::twice_sum, 1},
        {"sum_of_abs_changes(d)", fold::abs_changes},
        {"sum_of_abs_changes(t1.d)", fold::abs_changes, 1},
        {"sum_of_abs_changes(t0.d)", fold::abs_changes, 0},
    };
    const auto all = [](std::size_t, const rt::row&) { return true; };
    const condition conditions[] = {
        {"t0.k >= 0", 2, all},
        {"t0.k >= 0 AND t1.k >= 0", 2, all},
        {"t0.k >= 0 AND t1.k >= 0 AND t2.k >= 0", 3, all},
        {"t0.k > 1 AND t1.k < 3", 2,
         [](std::size_t n, const rt::row& r) { return n == 0   ? r.k > 1
                                                      : n == 1 ? r.k < 3
                                                               : true; }},
        {"t0.k = 1 OR t1.k = 4", 2,
         [](std::size_t n, const rt::row& r) { return n == 0   ? r.k == 1
                                                      : n == 1 ? r.k == 4
                                                               : true; }},
        {"t2.k > 2", 3, [](std::size_t n, const rt::row& r) { return n != 2 || r.k > 2; }},
        {"t1.d > 0 AND t2.k < 2", 3,
         [](std::size_t n, const rt::row& r) { return n == 0 || (n == 1 ? *r.d > 0 : r.k < 2); }},
        // No table named: the same groups by the road of unqualified terms.
        {"k > 1", 2, [](std::size_t, const rt::row& r) { return r.k > 1; }},
    };
    for (const std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(fmt::format("{} nodes", nodes));
        written_ring ring(nodes, written);
        for (const std::size_t from : {2u, 3u})
            for (const condition& c : conditions) {
                if (c.tables > from) continue;
                for (const item& it : items) {
                    const std::string text =
                        fmt::format("SELECT i, {} FROM {} IN RANGE(2021-01-01, +1h) WHERE {} GROUP BY i",
                                    it.text, from_text(from), c.where);
                    SCOPED_TRACE(text);
                    const results::outcome got = results::run(ring.h, text);
                    ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
                    results::outcome want;
                    want.rows = expected(written, from, it, c);
                    ASSERT_FALSE(want.rows.empty());
                    EXPECT_EQ(results::difference(want, got, false, false), "") << results::outcome_text(got);
                }
            }
    }
}

}  // namespace
}  // namespace mvl::road_testing::grouped_restricted_folds_cluster_test
